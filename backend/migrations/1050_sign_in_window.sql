-- The sign-in lock counts failures in a sliding window: an account is locked while it has five
-- failed password attempts within the last 15 minutes. Counting from the last failure instead
-- (as before) let anyone keep an account locked for ever with one wrong attempt every 15
-- minutes, since each one renewed the lock. Attempts refused because of the lock are not
-- counted, so the lock ends 15 minutes after the failures that caused it, whatever happens in
-- between; keeping it locked takes five fresh failures in every window.
--
-- The profile's counter fields stay, as what the window holds: failed_login_count is the
-- number of failures in the window, last_failed_login_at the newest of them, account_locked
-- whether the window is full.
CREATE TABLE IF NOT EXISTS brindle_internal.sign_in_failures (
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  failed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX IF NOT EXISTS sign_in_failures_user_idx ON brindle_internal.sign_in_failures (user_id, failed_at);
REVOKE ALL ON brindle_internal.sign_in_failures FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION brindle_internal.sign_in_failures_in_window(p_user_id uuid) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog
AS $$
  SELECT count(*)::integer FROM brindle_internal.sign_in_failures
  WHERE user_id = p_user_id AND failed_at > now() - brindle_internal.sign_in_lock_duration()
$$;

CREATE OR REPLACE FUNCTION brindle_internal.sign_in_locked(p_user_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  SELECT brindle_internal.sign_in_failures_in_window(p_user_id) >= brindle_internal.sign_in_lock_threshold()
$$;

CREATE OR REPLACE FUNCTION brindle_internal.record_sign_in_failure(p_user_id uuid, p_ip_address text DEFAULT NULL,
                                                                   p_user_agent text DEFAULT NULL)
RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  n integer;
  locked boolean;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM auth.users WHERE id = p_user_id) THEN
    RETURN false;
  END IF;
  DELETE FROM brindle_internal.sign_in_failures
   WHERE user_id = p_user_id AND failed_at <= now() - brindle_internal.sign_in_lock_duration();
  INSERT INTO brindle_internal.sign_in_failures (user_id) VALUES (p_user_id);
  n := brindle_internal.sign_in_failures_in_window(p_user_id);
  locked := n >= brindle_internal.sign_in_lock_threshold();
  UPDATE public.profiles
     SET failed_login_count = n, last_failed_login_at = now(), account_locked = locked, updated_at = now()
   WHERE id = p_user_id;
  INSERT INTO public.login_history (user_id, email, status, failure_reason, ip_address)
  SELECT p_user_id, u.email, 'failed', 'Invalid login credentials', p_ip_address FROM auth.users u WHERE u.id = p_user_id;
  IF locked THEN
    INSERT INTO public.security_events (user_id, event_type, description, severity, metadata, ip_address, user_agent)
    VALUES (p_user_id, 'account_locked', 'Too many failed login attempts', 'high',
            jsonb_build_object('failed_login_count', n), p_ip_address, p_user_agent);
  END IF;
  RETURN locked;
END
$$;

CREATE OR REPLACE FUNCTION brindle_internal.record_sign_in_success(p_user_id uuid, p_ip_address text DEFAULT NULL,
                                                                   p_user_agent text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  DELETE FROM brindle_internal.sign_in_failures WHERE user_id = p_user_id;
  UPDATE public.profiles
     SET failed_login_count = 0, last_failed_login_at = NULL, account_locked = false, updated_at = now()
   WHERE id = p_user_id AND (failed_login_count <> 0 OR account_locked OR last_failed_login_at IS NOT NULL);
  UPDATE auth.users SET last_sign_in_at = now() WHERE id = p_user_id;
  INSERT INTO public.user_activities (user_id, activity_type, description, ip_address, user_agent)
  SELECT p_user_id, 'login', 'User signed in', p_ip_address, p_user_agent
  WHERE EXISTS (SELECT 1 FROM auth.users WHERE id = p_user_id);
END
$$;

REVOKE ALL ON FUNCTION brindle_internal.sign_in_failures_in_window(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.sign_in_failures_in_window(uuid) TO service_role;
