-- Every task and note row carries the moment the backend last stored it: changed_at, set here on each
-- insert and on each update that changes something, never by a client. A device asks for the rows
-- changed since its last completed pull by this column. updated_at cannot serve: it is the time of
-- the edit a row carries, which a device that was offline sends long after the edit was made, so a
-- pull by updated_at would never see it.
--
-- The stamp is the clock at the moment of the write (clock_timestamp), so rows written by one
-- transaction keep their order; a transaction that commits later than it stamped is covered by
-- the overlap a device reads again at each pull.
CREATE OR REPLACE FUNCTION brindle_internal.stamp_changed_at() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  -- A write that leaves the row as it was (a late copy kept out by zz_keep_newest_edit) is no change.
  IF TG_OP = 'UPDATE' AND NEW IS NOT DISTINCT FROM OLD THEN
    RETURN NEW;
  END IF;
  NEW.changed_at := clock_timestamp();
  RETURN NEW;
END
$$;

DO $$
DECLARE
  t text;
BEGIN
  -- The tables that grow with a user's years of use; the others stay small and are read whole.
  FOREACH t IN ARRAY ARRAY['tasks', 'notes'] LOOP
    EXECUTE format('ALTER TABLE public.%I ADD COLUMN IF NOT EXISTS changed_at timestamptz NOT NULL '
                   'DEFAULT clock_timestamp()', t);
    EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON public.%I (user_id, changed_at, id)', t || '_changes_idx', t);
    -- Named to run after every other BEFORE trigger of the table, on the row they produced.
    EXECUTE format('DROP TRIGGER IF EXISTS zzz_stamp_changed_at ON public.%I', t);
    EXECUTE format('CREATE TRIGGER zzz_stamp_changed_at BEFORE INSERT OR UPDATE ON public.%I FOR EACH ROW '
                   'EXECUTE FUNCTION brindle_internal.stamp_changed_at()', t);
  END LOOP;
END
$$;

-- The readable views carry the stamp too (a column added at the end keeps the views' order).
CREATE OR REPLACE VIEW public.tasks_decrypted WITH (security_invoker = true) AS
SELECT t.id, t.user_id,
       brindle_internal.decrypt_text(t.title) AS title,
       brindle_internal.decrypt_text(t.description) AS description,
       t.status, t.priority, t.parent_task_id, t.due_date, t.start_time, t.end_time, t.all_day,
       t.completed_at, t.recurrence_rule, t.recurrence_end_date, t.recurrence_exceptions,
       t.github_url, t.ai_generated, t.ai_prompts, t.tags, t.board_id, t.column_id,
       t.board_position, t.estimated_hours, t.moved_to_column_at, t.color, t.version,
       t.created_at, t.updated_at, t.deleted_at, t.changed_at
FROM public.tasks t;

CREATE OR REPLACE VIEW public.notes_decrypted WITH (security_invoker = true) AS
SELECT n.id, n.user_id,
       brindle_internal.decrypt_text(n.title) AS title,
       brindle_internal.decrypt_text(n.content) AS content,
       brindle_internal.decrypt_jsonb(n.content_blocks) AS content_blocks,
       n.content_format, n.template_type, n.tags, n.version,
       n.created_at, n.updated_at, n.deleted_at, n.changed_at
FROM public.notes n;
