-- A synced record's updated_at is the time of the edit it carries. A write whose updated_at
-- is older than the stored row's is a late copy: a request held up on the network (and
-- given up on by its client) that lands after a newer edit did. It leaves the stored row as
-- it is, instead of bringing back the older text; the caller gets the stored row back. A
-- write that sends no time, or the stored one, is unaffected (touch_updated_at stamps it).
-- The trigger is named to run after the other BEFORE UPDATE triggers of each table, so it
-- compares the row they produced and returns the stored one untouched.
CREATE OR REPLACE FUNCTION brindle_internal.keep_newest_edit() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF NEW.updated_at < OLD.updated_at THEN
    RETURN OLD;
  END IF;
  RETURN NEW;
END
$$;

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['tasks', 'notes', 'folders', 'tags', 'project_templates', 'boards', 'board_columns',
                           'timeblocks', 'voice_notes'] LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS zz_keep_newest_edit ON public.%I', t);
    EXECUTE format('CREATE TRIGGER zz_keep_newest_edit BEFORE UPDATE ON public.%I FOR EACH ROW '
                   'EXECUTE FUNCTION brindle_internal.keep_newest_edit()', t);
  END LOOP;
END
$$;
