-- Small helpers shared by the tables.

-- True when the statement runs for a REST caller (signed in or not) rather than for
-- trusted server code (service_role, the cluster owner, SECURITY DEFINER functions).
CREATE OR REPLACE FUNCTION brindle_internal.is_rest_caller() RETURNS boolean
LANGUAGE sql STABLE
AS $$
  SELECT current_user IN ('anon', 'authenticated')
$$;

-- An administrator: app_metadata role "admin" in the caller's token, or the profile
-- flag is_admin (which only trusted server code can set). Trusted server code counts
-- as administrator too.
CREATE OR REPLACE FUNCTION brindle_internal.is_admin() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  -- Inside SECURITY DEFINER current_user is the owner; the role switched to by the
  -- gateway is visible through the claims and the outer role setting.
  IF coalesce(current_setting('role', true), 'none') NOT IN ('anon', 'authenticated') THEN
    RETURN true;
  END IF;
  IF coalesce(auth.jwt() -> 'app_metadata' ->> 'role', '') = 'admin' THEN
    RETURN true;
  END IF;
  RETURN EXISTS (SELECT 1 FROM public.profiles p WHERE p.id = auth.uid() AND p.is_admin);
END
$$;
GRANT EXECUTE ON FUNCTION brindle_internal.is_rest_caller(), brindle_internal.is_admin()
  TO anon, authenticated, service_role;

-- Keeps updated_at current on every change made without an explicit new value.
CREATE OR REPLACE FUNCTION brindle_internal.touch_updated_at() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.updated_at IS NOT DISTINCT FROM OLD.updated_at THEN
    NEW.updated_at := now();
  END IF;
  RETURN NEW;
END
$$;

-- Ownership never moves through an update made by a REST caller: a user editing a
-- row shared with them (whose client may send its own id as user_id) leaves the row
-- with its owner.
CREATE OR REPLACE FUNCTION brindle_internal.keep_owner() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF brindle_internal.is_rest_caller() AND NEW.user_id IS DISTINCT FROM OLD.user_id THEN
    NEW.user_id := OLD.user_id;
  END IF;
  RETURN NEW;
END
$$;
