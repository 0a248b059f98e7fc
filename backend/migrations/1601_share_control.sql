-- Who controls a shared note or task.
--
-- Removing belongs to the owner and to 'admin' recipients. The application removes a note or task
-- by setting deleted_at (the row stays until the purge), which the update rule lets every 'write'
-- recipient do; so a change of deleted_at, either way, is refused here to anyone else. Ownership
-- (user_id) already never moves through a REST caller's update (keep_owner).
--
-- The owner sees and controls every share of what they own, including the ones an 'admin'
-- recipient passed on. A share's owner_id is the person who granted it (always the caller, see
-- shares_insert), so the share dialog names the granter from it. Revoking a recipient also ends
-- the shares that recipient granted on the same resource, and theirs in turn, in the same
-- statement: nobody keeps access through someone whose access was taken away.
--
-- A published template its author deleted is private again until the purge removes it.

-- --- Removal of shared notes and tasks ---

CREATE OR REPLACE FUNCTION brindle_internal.guard_shared_removal() RETURNS trigger
LANGUAGE plpgsql
SET search_path = pg_catalog, public
AS $$
DECLARE
  kind text := CASE TG_TABLE_NAME WHEN 'notes' THEN 'note' ELSE 'task' END;
BEGIN
  -- Moments compared to the millisecond: that is what clients send back of a stored one.
  IF brindle_internal.is_rest_caller()
     AND date_trunc('milliseconds', NEW.deleted_at) IS DISTINCT FROM date_trunc('milliseconds', OLD.deleted_at)
     AND OLD.user_id IS DISTINCT FROM auth.uid()
     AND brindle_internal.shared_permission(kind, OLD.id) IS DISTINCT FROM 'admin' THEN
    RAISE EXCEPTION 'only the owner or an admin recipient may delete or restore this %', kind
      USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;
REVOKE ALL ON FUNCTION brindle_internal.guard_shared_removal() FROM PUBLIC;

-- Named to run after zz_keep_newest_edit: a late copy it keeps out changes nothing, so is no
-- removal; and before zzz_stamp_changed_at, which must see the final row.
DROP TRIGGER IF EXISTS zz_shared_removal_guard ON public.notes;
CREATE TRIGGER zz_shared_removal_guard BEFORE UPDATE ON public.notes
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.guard_shared_removal();
DROP TRIGGER IF EXISTS zz_shared_removal_guard ON public.tasks;
CREATE TRIGGER zz_shared_removal_guard BEFORE UPDATE ON public.tasks
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.guard_shared_removal();

-- --- Shares: the owner sees them all, nobody shares with the owner, revocation cascades ---

DROP POLICY IF EXISTS shares_select ON public.shares;
CREATE POLICY shares_select ON public.shares FOR SELECT TO authenticated
  USING (owner_id = (SELECT auth.uid()) OR shared_with_user_id = (SELECT auth.uid())
         OR brindle_internal.resource_owner(resource_type, resource_id) = (SELECT auth.uid())
         OR brindle_internal.shared_permission(resource_type, resource_id) = 'admin');

-- An 'admin' recipient sharing the resource "with" its owner would make the owner a recipient of
-- their own resource, and a granter under somebody else's share.
DROP POLICY IF EXISTS shares_insert ON public.shares;
CREATE POLICY shares_insert ON public.shares FOR INSERT TO authenticated
  WITH CHECK (owner_id = (SELECT auth.uid()) AND shared_with_user_id <> (SELECT auth.uid())
              AND shared_with_user_id IS DISTINCT FROM brindle_internal.resource_owner(resource_type, resource_id)
              AND (brindle_internal.resource_owner(resource_type, resource_id) = (SELECT auth.uid())
                   OR brindle_internal.shared_permission(resource_type, resource_id) = 'admin'));

-- A removed share takes with it the shares its recipient granted on the same resource; each of
-- those removals fires this again, so the whole chain below goes. The owner's own shares are
-- never part of a chain (the owner holds no share of their resource). SECURITY DEFINER: the
-- person revoking may not see, under the rules above, every share further down.
CREATE OR REPLACE FUNCTION brindle_internal.revoke_granted_shares() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  DELETE FROM public.shares s
  WHERE s.resource_type = OLD.resource_type AND s.resource_id = OLD.resource_id
    AND s.owner_id = OLD.shared_with_user_id
    AND s.owner_id IS DISTINCT FROM brindle_internal.resource_owner(OLD.resource_type, OLD.resource_id);
  RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION brindle_internal.revoke_granted_shares() FROM PUBLIC;

DROP TRIGGER IF EXISTS shares_revoke_granted ON public.shares;
CREATE TRIGGER shares_revoke_granted AFTER DELETE ON public.shares
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.revoke_granted_shares();

-- --- Templates ---

DROP POLICY IF EXISTS project_templates_select ON public.project_templates;
CREATE POLICY project_templates_select ON public.project_templates FOR SELECT TO authenticated
  USING (user_id = (SELECT auth.uid())
         OR ((is_public OR is_predefined OR is_community) AND deleted_at IS NULL));
