-- What the owner may not write in their own profile, beyond credits, the lock flag and the
-- administrator flag: the failed sign-in fields (the backend keeps them as the sign-in window
-- holds; a successful sign-in already resets them, so a client writing the same values is left
-- alone) and the e-mail address, which follows the account's e-mail and nothing else (sharing
-- and mentions find people by it, so a user must not claim someone else's).
CREATE OR REPLACE FUNCTION brindle_internal.profiles_before_write() RETURNS trigger
LANGUAGE plpgsql
AS $$
DECLARE
  account_email text;
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'profiles.id cannot change' USING ERRCODE = '42501';
  END IF;
  NEW.user_id := NEW.id;
  IF brindle_internal.is_rest_caller() THEN
    account_email := brindle_internal.account_email(NEW.id);
    IF TG_OP = 'INSERT' THEN
      NEW.ai_credits := 10;
      NEW.failed_login_count := 0;
      NEW.last_failed_login_at := NULL;
      NEW.account_locked := false;
      NEW.is_admin := false;
      NEW.email := account_email;
    ELSE
      IF NEW.ai_credits IS DISTINCT FROM OLD.ai_credits THEN
        RAISE EXCEPTION 'ai_credits can only be changed by the server' USING ERRCODE = '42501';
      END IF;
      IF NEW.account_locked IS DISTINCT FROM OLD.account_locked THEN
        RAISE EXCEPTION 'account_locked can only be changed by the server' USING ERRCODE = '42501';
      END IF;
      IF NEW.is_admin IS DISTINCT FROM OLD.is_admin THEN
        RAISE EXCEPTION 'is_admin can only be changed by the server' USING ERRCODE = '42501';
      END IF;
      IF NEW.failed_login_count IS DISTINCT FROM OLD.failed_login_count
         OR NEW.last_failed_login_at IS DISTINCT FROM OLD.last_failed_login_at THEN
        RAISE EXCEPTION 'the failed sign-in fields can only be changed by the server' USING ERRCODE = '42501';
      END IF;
      IF NEW.email IS DISTINCT FROM OLD.email AND NEW.email IS DISTINCT FROM account_email THEN
        RAISE EXCEPTION 'profiles.email follows the account''s e-mail address' USING ERRCODE = '42501';
      END IF;
    END IF;
  END IF;
  NEW.custom_api_key := brindle_internal.stash_api_key(NEW.id, 'openai', NEW.custom_api_key,
    CASE WHEN TG_OP = 'UPDATE' THEN OLD.custom_api_key END);
  NEW.google_api_key := brindle_internal.stash_api_key(NEW.id, 'google', NEW.google_api_key,
    CASE WHEN TG_OP = 'UPDATE' THEN OLD.google_api_key END);
  NEW.anthropic_api_key := brindle_internal.stash_api_key(NEW.id, 'anthropic', NEW.anthropic_api_key,
    CASE WHEN TG_OP = 'UPDATE' THEN OLD.anthropic_api_key END);
  IF TG_OP = 'UPDATE' AND NEW.updated_at IS NOT DISTINCT FROM OLD.updated_at THEN
    NEW.updated_at := now();
  END IF;
  RETURN NEW;
END
$$;

-- The account's e-mail address, for the profile guard (which runs as the caller, who cannot
-- read auth.users). A signed-in caller gets only their own.
CREATE OR REPLACE FUNCTION brindle_internal.account_email(p_user_id uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog
AS $$
  SELECT email FROM auth.users
  WHERE id = p_user_id
    AND (coalesce(current_setting('role', true), 'none') NOT IN ('anon', 'authenticated') OR id = auth.uid())
$$;
REVOKE ALL ON FUNCTION brindle_internal.account_email(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.account_email(uuid) TO authenticated, service_role;
