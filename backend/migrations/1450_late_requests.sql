-- Requests that land late: a write the network held up (and its client gave up on) can reach
-- the backend after a newer write of the same thing. It must not bring older data back.

-- Records: a synced record's updated_at is the time of the edit it carries. A write whose
-- updated_at is older than the stored row's is such a late copy: it leaves the stored row as
-- it is, and the caller gets the stored row back. A write that sends no time, or the stored
-- one, is unaffected (touch_updated_at stamps it). The trigger is named to run after the other
-- BEFORE UPDATE triggers of each table, so it compares the row they produced and returns the
-- stored one untouched.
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

-- Links: a removed link keeps the time its user removed it, so that a request to make that
-- link which lands after the removal does not bring it back.
-- Clients remove links through remove_link(), which records the time and deletes the row
-- if it was made before then; a link made after the removal (a later created_at) is made
-- as usual, and a removal that lands after a later link leaves that link alone. Equal
-- times: whichever arrives last wins, as before. A plain DELETE still works and records
-- nothing.
CREATE TABLE IF NOT EXISTS brindle_internal.link_removals (
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  link_table text NOT NULL,
  owner_id uuid NOT NULL,
  target_id uuid NOT NULL,
  removed_at timestamptz NOT NULL,
  PRIMARY KEY (user_id, link_table, owner_id, target_id)
);

-- The two id columns of each link table; nulls for any other name.
CREATE OR REPLACE FUNCTION brindle_internal.link_columns(p_table text, OUT owner_column text, OUT target_column text)
LANGUAGE sql IMMUTABLE
AS $$
  SELECT c.o, c.t FROM (VALUES ('note_folders', 'note_id', 'folder_id'), ('task_folders', 'task_id', 'folder_id'),
                               ('note_tags', 'note_id', 'tag_id'), ('task_tags', 'task_id', 'tag_id')) AS c(name, o, t)
   WHERE c.name = p_table
$$;

CREATE OR REPLACE FUNCTION public.remove_link(p_table text, p_owner uuid, p_target uuid, p_removed_at timestamptz)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  uid uuid := auth.uid();
  cols record;
BEGIN
  IF uid IS NULL THEN
    RAISE EXCEPTION 'User not authenticated' USING ERRCODE = '42501';
  END IF;
  SELECT * INTO cols FROM brindle_internal.link_columns(p_table);
  IF cols.owner_column IS NULL OR p_owner IS NULL OR p_target IS NULL OR p_removed_at IS NULL THEN
    RAISE EXCEPTION 'remove_link needs a link table, both ids and the removal time' USING ERRCODE = '22023';
  END IF;
  INSERT INTO brindle_internal.link_removals AS r (user_id, link_table, owner_id, target_id, removed_at)
  VALUES (uid, p_table, p_owner, p_target, p_removed_at)
  ON CONFLICT (user_id, link_table, owner_id, target_id)
  DO UPDATE SET removed_at = greatest(r.removed_at, EXCLUDED.removed_at);
  EXECUTE format('DELETE FROM public.%I WHERE user_id = $1 AND %I = $2 AND %I = $3 AND created_at <= $4',
                 p_table, cols.owner_column, cols.target_column)
    USING uid, p_owner, p_target, p_removed_at;
END
$$;
REVOKE ALL ON FUNCTION public.remove_link(text, uuid, uuid, timestamptz) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.remove_link(text, uuid, uuid, timestamptz) TO authenticated;

-- A link made before its latest removal is dropped (the write reports success and changes
-- nothing). Named to run after the triggers that fill created_at.
CREATE OR REPLACE FUNCTION brindle_internal.skip_removed_link() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  row_json jsonb := to_jsonb(NEW);
BEGIN
  IF EXISTS (SELECT 1 FROM brindle_internal.link_removals r
              WHERE r.user_id = NEW.user_id AND r.link_table = TG_TABLE_NAME
                AND r.owner_id = (row_json ->> TG_ARGV[0])::uuid AND r.target_id = (row_json ->> TG_ARGV[1])::uuid
                AND r.removed_at > NEW.created_at) THEN
    RETURN NULL;
  END IF;
  RETURN NEW;
END
$$;

DO $$
DECLARE
  t text;
  cols record;
BEGIN
  FOREACH t IN ARRAY ARRAY['tasks', 'notes', 'folders', 'tags', 'project_templates', 'boards', 'board_columns',
                           'timeblocks', 'voice_notes'] LOOP
    EXECUTE format('DROP TRIGGER IF EXISTS zz_keep_newest_edit ON public.%I', t);
    EXECUTE format('CREATE TRIGGER zz_keep_newest_edit BEFORE UPDATE ON public.%I FOR EACH ROW '
                   'EXECUTE FUNCTION brindle_internal.keep_newest_edit()', t);
  END LOOP;
  FOREACH t IN ARRAY ARRAY['note_folders', 'task_folders', 'note_tags', 'task_tags'] LOOP
    SELECT * INTO cols FROM brindle_internal.link_columns(t);
    EXECUTE format('DROP TRIGGER IF EXISTS zz_skip_removed_link ON public.%I', t);
    EXECUTE format('CREATE TRIGGER zz_skip_removed_link BEFORE INSERT ON public.%I FOR EACH ROW '
                   'EXECUTE FUNCTION brindle_internal.skip_removed_link(%L, %L)', t, cols.owner_column, cols.target_column);
  END LOOP;
END
$$;
