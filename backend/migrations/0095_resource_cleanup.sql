-- When a note or task row is removed for good, what hangs on it goes too: its shares
-- (which would otherwise point at nothing), its comment thread, and its embedding and
-- queue entries (derived from its text, which must not outlive it).
CREATE OR REPLACE FUNCTION brindle_internal.forget_resource() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  kind text := CASE TG_TABLE_NAME WHEN 'notes' THEN 'note' ELSE 'task' END;
BEGIN
  DELETE FROM public.shares WHERE resource_type = kind AND resource_id = OLD.id;
  DELETE FROM public.comments WHERE resource_type = kind AND resource_id = OLD.id;
  DELETE FROM public.embeddings WHERE resource_type = kind AND resource_id = OLD.id;
  DELETE FROM public.embedding_queue WHERE resource_type = kind AND resource_id = OLD.id;
  RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION brindle_internal.forget_resource() FROM PUBLIC;

DROP TRIGGER IF EXISTS notes_forget ON public.notes;
CREATE TRIGGER notes_forget AFTER DELETE ON public.notes
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.forget_resource();
DROP TRIGGER IF EXISTS tasks_forget ON public.tasks;
CREATE TRIGGER tasks_forget AFTER DELETE ON public.tasks
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.forget_resource();
