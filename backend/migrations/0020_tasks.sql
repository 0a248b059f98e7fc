-- Tasks. The client writes whole records (every field but its local `synced` flag)
-- and reads them back through tasks_decrypted; title and description are sealed at
-- rest by the trigger below.
CREATE TABLE IF NOT EXISTS public.tasks (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  title text NOT NULL,
  description text,
  status text NOT NULL DEFAULT 'todo' CHECK (status IN ('todo', 'in-progress', 'done')),
  priority text DEFAULT 'medium' CHECK (priority IS NULL OR priority IN ('low', 'medium', 'high')),
  parent_task_id uuid,
  due_date timestamptz,
  start_time timestamptz,
  end_time timestamptz,
  all_day boolean,
  completed_at timestamptz,
  recurrence_rule text,
  recurrence_end_date timestamptz,
  recurrence_exceptions jsonb NOT NULL DEFAULT '[]'::jsonb,
  github_url text,
  ai_generated boolean NOT NULL DEFAULT false,
  ai_prompts jsonb NOT NULL DEFAULT '[]'::jsonb,
  tags jsonb NOT NULL DEFAULT '[]'::jsonb,
  board_id uuid,
  column_id uuid,
  board_position integer,
  estimated_hours double precision,
  moved_to_column_at timestamptz,
  color text,
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz,
  CHECK (jsonb_typeof(recurrence_exceptions) = 'array'),
  CHECK (jsonb_typeof(ai_prompts) = 'array'),
  CHECK (jsonb_typeof(tags) = 'array')
);
CREATE INDEX IF NOT EXISTS tasks_user_created_idx ON public.tasks (user_id, created_at DESC);
CREATE INDEX IF NOT EXISTS tasks_user_status_idx ON public.tasks (user_id, status);
CREATE INDEX IF NOT EXISTS tasks_parent_idx ON public.tasks (parent_task_id);
CREATE INDEX IF NOT EXISTS tasks_board_idx ON public.tasks (board_id, column_id);
CREATE INDEX IF NOT EXISTS tasks_due_idx ON public.tasks (user_id, due_date);

-- Absent list fields arrive as JSON null from the client; they mean an empty list.
CREATE OR REPLACE FUNCTION brindle_internal.tasks_before_write() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  NEW.recurrence_exceptions := coalesce(nullif(NEW.recurrence_exceptions, 'null'::jsonb), '[]'::jsonb);
  NEW.ai_prompts := coalesce(nullif(NEW.ai_prompts, 'null'::jsonb), '[]'::jsonb);
  NEW.tags := coalesce(nullif(NEW.tags, 'null'::jsonb), '[]'::jsonb);
  IF TG_OP = 'INSERT' THEN
    NEW.title := brindle_internal.seal_text(NEW.title, NULL);
    NEW.description := brindle_internal.seal_text(NEW.description, NULL);
  ELSE
    NEW.title := brindle_internal.seal_text(NEW.title, OLD.title);
    NEW.description := brindle_internal.seal_text(NEW.description, OLD.description);
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS tasks_before_write ON public.tasks;
CREATE TRIGGER tasks_before_write BEFORE INSERT OR UPDATE ON public.tasks
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.tasks_before_write();
DROP TRIGGER IF EXISTS tasks_keep_owner ON public.tasks;
CREATE TRIGGER tasks_keep_owner BEFORE UPDATE ON public.tasks
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.keep_owner();

SELECT brindle_internal.fill_nulls_on('public.tasks');
ALTER TABLE public.tasks ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS tasks_select ON public.tasks;
CREATE POLICY tasks_select ON public.tasks FOR SELECT TO authenticated
  USING (user_id = (SELECT auth.uid()) OR id IN (SELECT brindle_internal.shared_ids('task', 'read')));
DROP POLICY IF EXISTS tasks_insert ON public.tasks;
CREATE POLICY tasks_insert ON public.tasks FOR INSERT TO authenticated
  WITH CHECK (user_id = (SELECT auth.uid()));
DROP POLICY IF EXISTS tasks_update ON public.tasks;
CREATE POLICY tasks_update ON public.tasks FOR UPDATE TO authenticated
  USING (user_id = (SELECT auth.uid()) OR id IN (SELECT brindle_internal.shared_ids('task', 'write')))
  WITH CHECK (user_id = (SELECT auth.uid()) OR id IN (SELECT brindle_internal.shared_ids('task', 'write')));
DROP POLICY IF EXISTS tasks_delete ON public.tasks;
CREATE POLICY tasks_delete ON public.tasks FOR DELETE TO authenticated
  USING (user_id = (SELECT auth.uid()) OR id IN (SELECT brindle_internal.shared_ids('task', 'admin')));

REVOKE ALL ON public.tasks FROM PUBLIC, anon;
GRANT SELECT, INSERT, UPDATE, DELETE ON public.tasks TO authenticated;
GRANT ALL ON public.tasks TO service_role;

-- The table's columns, in its order, with the sealed texts readable. It runs with the
-- caller's rights, so the table's access rules apply unchanged.
CREATE OR REPLACE VIEW public.tasks_decrypted WITH (security_invoker = true) AS
SELECT t.id, t.user_id,
       brindle_internal.decrypt_text(t.title) AS title,
       brindle_internal.decrypt_text(t.description) AS description,
       t.status, t.priority, t.parent_task_id, t.due_date, t.start_time, t.end_time, t.all_day,
       t.completed_at, t.recurrence_rule, t.recurrence_end_date, t.recurrence_exceptions,
       t.github_url, t.ai_generated, t.ai_prompts, t.tags, t.board_id, t.column_id,
       t.board_position, t.estimated_hours, t.moved_to_column_at, t.color, t.version,
       t.created_at, t.updated_at, t.deleted_at
FROM public.tasks t;
REVOKE ALL ON public.tasks_decrypted FROM PUBLIC, anon;
GRANT SELECT ON public.tasks_decrypted TO authenticated, service_role;
