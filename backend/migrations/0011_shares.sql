-- Shares give another user access to one note or task. They come before the tables
-- they protect because the access rules of notes, tasks and comments consult them.
CREATE TABLE IF NOT EXISTS public.shares (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  resource_type text NOT NULL CHECK (resource_type IN ('note', 'task')),
  resource_id uuid NOT NULL,
  owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  shared_with_user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  permission text NOT NULL DEFAULT 'read' CHECK (permission IN ('read', 'write', 'admin')),
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (resource_type, resource_id, shared_with_user_id)
);
CREATE INDEX IF NOT EXISTS shares_recipient_idx ON public.shares (shared_with_user_id, resource_type, resource_id);
CREATE INDEX IF NOT EXISTS shares_owner_idx ON public.shares (owner_id);

-- The best permission the caller holds on a resource through shares: 'read', 'write',
-- 'admin', or NULL. SECURITY DEFINER so that the access rules of notes and tasks can
-- consult shares without going through the access rules of shares again.
CREATE OR REPLACE FUNCTION brindle_internal.shared_permission(p_type text, p_id uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  SELECT s.permission FROM public.shares s
  WHERE s.resource_type = p_type AND s.resource_id = p_id AND s.shared_with_user_id = auth.uid()
  ORDER BY CASE s.permission WHEN 'admin' THEN 3 WHEN 'write' THEN 2 ELSE 1 END DESC
  LIMIT 1
$$;

-- Ids of the notes or tasks shared with the caller with at least the given permission
-- ('read' < 'write' < 'admin'). Used by the access rules as `id IN (SELECT ...)`, which
-- the planner runs once per statement instead of once per row.
CREATE OR REPLACE FUNCTION brindle_internal.shared_ids(p_type text, p_min_permission text) RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  SELECT s.resource_id FROM public.shares s
  WHERE s.resource_type = p_type AND s.shared_with_user_id = auth.uid()
    AND CASE s.permission WHEN 'admin' THEN 3 WHEN 'write' THEN 2 ELSE 1 END
        >= CASE p_min_permission WHEN 'admin' THEN 3 WHEN 'write' THEN 2 ELSE 1 END
$$;

-- The owner of a note or task, whoever may see it (NULL when there is none).
CREATE OR REPLACE FUNCTION brindle_internal.resource_owner(p_type text, p_id uuid) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  IF p_type = 'note' THEN
    RETURN (SELECT n.user_id FROM public.notes n WHERE n.id = p_id);
  ELSIF p_type = 'task' THEN
    RETURN (SELECT t.user_id FROM public.tasks t WHERE t.id = p_id);
  END IF;
  RETURN NULL;
END
$$;

-- Whether the caller may see a note or task: owns it or holds any share of it.
CREATE OR REPLACE FUNCTION brindle_internal.can_read_resource(p_type text, p_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  SELECT auth.uid() IS NOT NULL AND (
    brindle_internal.resource_owner(p_type, p_id) = auth.uid()
    OR brindle_internal.shared_permission(p_type, p_id) IS NOT NULL)
$$;

REVOKE ALL ON FUNCTION brindle_internal.shared_ids(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.shared_ids(text, text) TO authenticated, service_role;
REVOKE ALL ON FUNCTION brindle_internal.shared_permission(text, uuid),
  brindle_internal.resource_owner(text, uuid), brindle_internal.can_read_resource(text, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.shared_permission(text, uuid),
  brindle_internal.resource_owner(text, uuid), brindle_internal.can_read_resource(text, uuid)
  TO authenticated, service_role;

DROP TRIGGER IF EXISTS shares_touch ON public.shares;
CREATE TRIGGER shares_touch BEFORE UPDATE ON public.shares
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.touch_updated_at();

SELECT brindle_internal.fill_nulls_on('public.shares');
ALTER TABLE public.shares ENABLE ROW LEVEL SECURITY;
-- Both ends of a share see it. Sharing is for the resource's owner and for holders of
-- an 'admin' share, always in their own name; nobody shares with themselves.
DROP POLICY IF EXISTS shares_select ON public.shares;
CREATE POLICY shares_select ON public.shares FOR SELECT TO authenticated
  USING (owner_id = (SELECT auth.uid()) OR shared_with_user_id = (SELECT auth.uid())
         OR brindle_internal.shared_permission(resource_type, resource_id) = 'admin');
DROP POLICY IF EXISTS shares_insert ON public.shares;
CREATE POLICY shares_insert ON public.shares FOR INSERT TO authenticated
  WITH CHECK (owner_id = (SELECT auth.uid()) AND shared_with_user_id <> (SELECT auth.uid())
              AND (brindle_internal.resource_owner(resource_type, resource_id) = (SELECT auth.uid())
                   OR brindle_internal.shared_permission(resource_type, resource_id) = 'admin'));
DROP POLICY IF EXISTS shares_update ON public.shares;
CREATE POLICY shares_update ON public.shares FOR UPDATE TO authenticated
  USING (owner_id = (SELECT auth.uid())
         OR brindle_internal.resource_owner(resource_type, resource_id) = (SELECT auth.uid())
         OR brindle_internal.shared_permission(resource_type, resource_id) = 'admin')
  WITH CHECK (shared_with_user_id <> (SELECT auth.uid())
              AND (brindle_internal.resource_owner(resource_type, resource_id) = (SELECT auth.uid())
                   OR brindle_internal.shared_permission(resource_type, resource_id) = 'admin'));
-- The recipient may also give a share up.
DROP POLICY IF EXISTS shares_delete ON public.shares;
CREATE POLICY shares_delete ON public.shares FOR DELETE TO authenticated
  USING (owner_id = (SELECT auth.uid()) OR shared_with_user_id = (SELECT auth.uid())
         OR brindle_internal.resource_owner(resource_type, resource_id) = (SELECT auth.uid())
         OR brindle_internal.shared_permission(resource_type, resource_id) = 'admin');

REVOKE ALL ON public.shares FROM PUBLIC, anon;
GRANT SELECT, INSERT, UPDATE, DELETE ON public.shares TO authenticated;
GRANT ALL ON public.shares TO service_role;
