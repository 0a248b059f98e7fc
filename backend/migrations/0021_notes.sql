-- Notes. Whole records as the client keeps them (less `synced`); title, content and the
-- block document are sealed at rest and read back through notes_decrypted.
CREATE TABLE IF NOT EXISTS public.notes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  title text NOT NULL DEFAULT '',
  content text NOT NULL DEFAULT '',
  content_blocks jsonb,
  content_format text NOT NULL DEFAULT 'blocks',
  template_type text,
  tags jsonb NOT NULL DEFAULT '[]'::jsonb,
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz,
  CHECK (jsonb_typeof(tags) = 'array')
);
CREATE INDEX IF NOT EXISTS notes_user_updated_idx ON public.notes (user_id, updated_at DESC);

CREATE OR REPLACE FUNCTION brindle_internal.notes_before_write() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  NEW.tags := coalesce(nullif(NEW.tags, 'null'::jsonb), '[]'::jsonb);
  NEW.title := coalesce(NEW.title, '');
  NEW.content := coalesce(NEW.content, '');
  NEW.content_format := coalesce(NEW.content_format, 'blocks');
  IF TG_OP = 'INSERT' THEN
    NEW.title := brindle_internal.seal_text(NEW.title, NULL);
    NEW.content := brindle_internal.seal_text(NEW.content, NULL);
    NEW.content_blocks := brindle_internal.seal_jsonb(NEW.content_blocks, NULL);
  ELSE
    NEW.title := brindle_internal.seal_text(NEW.title, OLD.title);
    NEW.content := brindle_internal.seal_text(NEW.content, OLD.content);
    NEW.content_blocks := brindle_internal.seal_jsonb(NEW.content_blocks, OLD.content_blocks);
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS notes_before_write ON public.notes;
CREATE TRIGGER notes_before_write BEFORE INSERT OR UPDATE ON public.notes
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.notes_before_write();
DROP TRIGGER IF EXISTS notes_keep_owner ON public.notes;
CREATE TRIGGER notes_keep_owner BEFORE UPDATE ON public.notes
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.keep_owner();

SELECT brindle_internal.fill_nulls_on('public.notes');
ALTER TABLE public.notes ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS notes_select ON public.notes;
CREATE POLICY notes_select ON public.notes FOR SELECT TO authenticated
  USING (user_id = (SELECT auth.uid()) OR id IN (SELECT brindle_internal.shared_ids('note', 'read')));
DROP POLICY IF EXISTS notes_insert ON public.notes;
CREATE POLICY notes_insert ON public.notes FOR INSERT TO authenticated
  WITH CHECK (user_id = (SELECT auth.uid()));
DROP POLICY IF EXISTS notes_update ON public.notes;
CREATE POLICY notes_update ON public.notes FOR UPDATE TO authenticated
  USING (user_id = (SELECT auth.uid()) OR id IN (SELECT brindle_internal.shared_ids('note', 'write')))
  WITH CHECK (user_id = (SELECT auth.uid()) OR id IN (SELECT brindle_internal.shared_ids('note', 'write')));
DROP POLICY IF EXISTS notes_delete ON public.notes;
CREATE POLICY notes_delete ON public.notes FOR DELETE TO authenticated
  USING (user_id = (SELECT auth.uid()) OR id IN (SELECT brindle_internal.shared_ids('note', 'admin')));

REVOKE ALL ON public.notes FROM PUBLIC, anon;
GRANT SELECT, INSERT, UPDATE, DELETE ON public.notes TO authenticated;
GRANT ALL ON public.notes TO service_role;

CREATE OR REPLACE VIEW public.notes_decrypted WITH (security_invoker = true) AS
SELECT n.id, n.user_id,
       brindle_internal.decrypt_text(n.title) AS title,
       brindle_internal.decrypt_text(n.content) AS content,
       brindle_internal.decrypt_jsonb(n.content_blocks) AS content_blocks,
       n.content_format, n.template_type, n.tags, n.version,
       n.created_at, n.updated_at, n.deleted_at
FROM public.notes n;
REVOKE ALL ON public.notes_decrypted FROM PUBLIC, anon;
GRANT SELECT ON public.notes_decrypted TO authenticated, service_role;
