-- Deleting one's own account: every row and stored file of the caller, and the account itself,
-- in the single transaction of this call. Either everything goes or, on any failure, nothing
-- does and the caller gets the error, so a half-deleted account never exists.
--
-- Most rows hang on auth.users with ON DELETE CASCADE; they are still removed by name first,
-- in the order the profile page promises (tasks, notes, the AI cache), so a table added later
-- without the cascade is noticed here rather than silently kept. Stored files are rows of
-- storage.objects: those the caller owns and those under the caller's folder.
CREATE OR REPLACE FUNCTION public.delete_user_account()
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  uid uuid := auth.uid();
  n_tasks integer;
  n_notes integer;
  n_objects integer;
  t record;
BEGIN
  IF uid IS NULL THEN
    RAISE EXCEPTION 'User not authenticated' USING ERRCODE = '42501';
  END IF;

  DELETE FROM public.tasks WHERE user_id = uid;
  GET DIAGNOSTICS n_tasks = ROW_COUNT;
  DELETE FROM public.notes WHERE user_id = uid;
  GET DIAGNOSTICS n_notes = ROW_COUNT;
  DELETE FROM public.ai_cache WHERE user_id = uid;

  DELETE FROM storage.objects WHERE owner = uid OR split_part(name, '/', 1) = uid::text;
  GET DIAGNOSTICS n_objects = ROW_COUNT;

  -- Every other table of the public schema that names its owner in user_id.
  FOR t IN
    SELECT c.table_name FROM information_schema.columns c
    JOIN information_schema.tables tb ON tb.table_schema = c.table_schema AND tb.table_name = c.table_name
    WHERE c.table_schema = 'public' AND c.column_name = 'user_id' AND tb.table_type = 'BASE TABLE'
      AND c.table_name NOT IN ('tasks', 'notes', 'ai_cache', 'profiles')
  LOOP
    EXECUTE format('DELETE FROM public.%I WHERE user_id = $1', t.table_name) USING uid;
  END LOOP;
  -- What the user shared, and what was shared with them.
  DELETE FROM public.shares WHERE owner_id = uid OR shared_with_user_id = uid;

  DELETE FROM public.profiles WHERE id = uid;
  -- The account last: its sessions, identities and anything still hanging on it cascade.
  DELETE FROM auth.users WHERE id = uid;

  RETURN jsonb_build_object('tasks', n_tasks, 'notes', n_notes, 'objects', n_objects);
END
$$;
REVOKE ALL ON FUNCTION public.delete_user_account() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.delete_user_account() TO authenticated;
