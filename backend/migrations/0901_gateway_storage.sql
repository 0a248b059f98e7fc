-- File storage: buckets and their objects. Object bytes live in the row, so an upload is one
-- transaction and no outside text ever becomes a file-system path. Row-level security makes
-- every object private to its owner; a bucket marked public is also served, read-only, at its
-- public address by the gateway.
CREATE SCHEMA IF NOT EXISTS storage;
REVOKE ALL ON SCHEMA storage FROM PUBLIC;
GRANT USAGE ON SCHEMA storage TO anon, authenticated, service_role;

CREATE TABLE IF NOT EXISTS storage.buckets (
  id text PRIMARY KEY,
  name text NOT NULL UNIQUE,
  public boolean NOT NULL DEFAULT false,
  file_size_limit bigint,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE IF NOT EXISTS storage.objects (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  bucket_id text NOT NULL REFERENCES storage.buckets (id),
  name text NOT NULL,
  owner uuid REFERENCES auth.users (id) ON DELETE CASCADE,
  content_type text NOT NULL DEFAULT 'application/octet-stream',
  size bigint NOT NULL DEFAULT 0,
  data bytea NOT NULL DEFAULT ''::bytea,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (bucket_id, name)
);

ALTER TABLE storage.objects ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON storage.buckets, storage.objects FROM PUBLIC, anon, authenticated;
GRANT SELECT ON storage.buckets TO anon, authenticated, service_role;
GRANT SELECT, INSERT, UPDATE, DELETE ON storage.objects TO authenticated, service_role;

-- A user writes only under a first folder named after their own id, and reads only what they own.
DROP POLICY IF EXISTS objects_owner_select ON storage.objects;
CREATE POLICY objects_owner_select ON storage.objects FOR SELECT TO authenticated
  USING (owner = auth.uid());
DROP POLICY IF EXISTS objects_owner_insert ON storage.objects;
CREATE POLICY objects_owner_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (owner = auth.uid() AND split_part(name, '/', 1) = auth.uid()::text);
DROP POLICY IF EXISTS objects_owner_update ON storage.objects;
CREATE POLICY objects_owner_update ON storage.objects FOR UPDATE TO authenticated
  USING (owner = auth.uid())
  WITH CHECK (owner = auth.uid() AND split_part(name, '/', 1) = auth.uid()::text);
DROP POLICY IF EXISTS objects_owner_delete ON storage.objects;
CREATE POLICY objects_owner_delete ON storage.objects FOR DELETE TO authenticated
  USING (owner = auth.uid());

-- Voice recordings: the client keeps each recording's public address, so the bucket is public;
-- object names carry a random UUID under the owner's folder.
INSERT INTO storage.buckets (id, name, public) VALUES ('voice-notes', 'voice-notes', true)
ON CONFLICT (id) DO NOTHING;
