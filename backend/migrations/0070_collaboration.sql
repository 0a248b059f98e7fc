-- Comments on notes and tasks, and the notifications that shares, mentions and comments
-- send to users.
CREATE TABLE IF NOT EXISTS public.comments (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  resource_type text NOT NULL CHECK (resource_type IN ('note', 'task')),
  resource_id uuid NOT NULL,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  content text NOT NULL CHECK (char_length(btrim(content)) > 0),
  parent_comment_id uuid,
  mentions jsonb NOT NULL DEFAULT '[]'::jsonb,
  is_edited boolean NOT NULL DEFAULT false,
  edited_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz
);
CREATE INDEX IF NOT EXISTS comments_resource_idx ON public.comments (resource_type, resource_id, created_at);
SELECT brindle_internal.own_rows('public.comments');
SELECT brindle_internal.fill_nulls_on('public.comments');
-- Everyone who can see a note or task reads its thread and may comment on it (in their
-- own name); authors edit and delete their own comments, and the resource's owner may
-- remove any comment of the thread.
DROP POLICY IF EXISTS comments_select ON public.comments;
CREATE POLICY comments_select ON public.comments FOR SELECT TO authenticated
  USING (user_id = (SELECT auth.uid()) OR brindle_internal.can_read_resource(resource_type, resource_id));
DROP POLICY IF EXISTS comments_insert ON public.comments;
CREATE POLICY comments_insert ON public.comments FOR INSERT TO authenticated
  WITH CHECK (user_id = (SELECT auth.uid()) AND brindle_internal.can_read_resource(resource_type, resource_id));
DROP POLICY IF EXISTS comments_update ON public.comments;
CREATE POLICY comments_update ON public.comments FOR UPDATE TO authenticated
  USING (user_id = (SELECT auth.uid()))
  WITH CHECK (user_id = (SELECT auth.uid()) AND brindle_internal.can_read_resource(resource_type, resource_id));
DROP POLICY IF EXISTS comments_delete ON public.comments;
CREATE POLICY comments_delete ON public.comments FOR DELETE TO authenticated
  USING (user_id = (SELECT auth.uid()) OR brindle_internal.resource_owner(resource_type, resource_id) = (SELECT auth.uid()));

CREATE TABLE IF NOT EXISTS public.resource_notifications (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  resource_type text NOT NULL CHECK (resource_type IN ('note', 'task')),
  resource_id uuid NOT NULL,
  notification_type text NOT NULL CHECK (notification_type IN ('comment', 'share', 'update', 'delete', 'mention')),
  actor_id uuid DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  content text,
  read boolean NOT NULL DEFAULT false,
  read_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS resource_notifications_user_idx
  ON public.resource_notifications (user_id, read, created_at DESC);
SELECT brindle_internal.fill_nulls_on('public.resource_notifications');
ALTER TABLE public.resource_notifications ENABLE ROW LEVEL SECURITY;
-- The recipient reads, marks and removes their notifications. Anyone signed in may send
-- one to another user, but only in their own name (actor_id is the caller).
DROP POLICY IF EXISTS resource_notifications_select ON public.resource_notifications;
CREATE POLICY resource_notifications_select ON public.resource_notifications FOR SELECT TO authenticated
  USING (user_id = (SELECT auth.uid()));
DROP POLICY IF EXISTS resource_notifications_insert ON public.resource_notifications;
CREATE POLICY resource_notifications_insert ON public.resource_notifications FOR INSERT TO authenticated
  WITH CHECK (actor_id = (SELECT auth.uid()));
DROP POLICY IF EXISTS resource_notifications_update ON public.resource_notifications;
CREATE POLICY resource_notifications_update ON public.resource_notifications FOR UPDATE TO authenticated
  USING (user_id = (SELECT auth.uid())) WITH CHECK (user_id = (SELECT auth.uid()));
DROP POLICY IF EXISTS resource_notifications_delete ON public.resource_notifications;
CREATE POLICY resource_notifications_delete ON public.resource_notifications FOR DELETE TO authenticated
  USING (user_id = (SELECT auth.uid()));
-- A recipient may only mark a notification read or unread; what it says and who sent it
-- stay as sent.
CREATE OR REPLACE FUNCTION brindle_internal.resource_notifications_before_update() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF brindle_internal.is_rest_caller() THEN
    NEW.user_id := OLD.user_id;
    NEW.actor_id := OLD.actor_id;
    NEW.resource_type := OLD.resource_type;
    NEW.resource_id := OLD.resource_id;
    NEW.notification_type := OLD.notification_type;
    NEW.content := OLD.content;
    NEW.created_at := OLD.created_at;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS resource_notifications_before_update ON public.resource_notifications;
CREATE TRIGGER resource_notifications_before_update BEFORE UPDATE ON public.resource_notifications
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.resource_notifications_before_update();
REVOKE ALL ON public.resource_notifications FROM PUBLIC, anon;
GRANT SELECT, INSERT, UPDATE, DELETE ON public.resource_notifications TO authenticated;
GRANT ALL ON public.resource_notifications TO service_role;

CREATE TABLE IF NOT EXISTS public.voice_notes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  note_id uuid,
  title text,
  audio_url text,
  audio_file_size bigint,
  duration double precision,
  status text NOT NULL DEFAULT 'uploading',
  tags jsonb NOT NULL DEFAULT '[]'::jsonb,
  transcription text,
  transcription_timestamps jsonb,
  language text,
  ai_summary text,
  extracted_tasks jsonb,
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz
);
CREATE INDEX IF NOT EXISTS voice_notes_user_idx ON public.voice_notes (user_id, created_at DESC);
CREATE INDEX IF NOT EXISTS voice_notes_note_idx ON public.voice_notes (note_id);
SELECT brindle_internal.own_rows('public.voice_notes');
SELECT brindle_internal.fill_nulls_on('public.voice_notes');
