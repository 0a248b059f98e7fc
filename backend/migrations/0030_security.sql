-- Sign-in history, security events, the audit trail and the user-visible activity log,
-- with the functions that judge sign-ins and lock accounts.

CREATE TABLE IF NOT EXISTS public.login_history (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid REFERENCES auth.users (id) ON DELETE CASCADE,
  email text,
  status text NOT NULL CHECK (status IN ('success', 'failed')),
  failure_reason text,
  ip_address text,
  country text,
  city text,
  device_name text,
  device_type text,
  browser text,
  os text,
  is_suspicious boolean NOT NULL DEFAULT false,
  suspicious_flags jsonb,
  mfa_verified boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS login_history_user_idx ON public.login_history (user_id, created_at DESC);
CREATE INDEX IF NOT EXISTS login_history_email_idx ON public.login_history (lower(email), created_at DESC);
SELECT brindle_internal.own_rows('public.login_history', writable => false);
SELECT brindle_internal.fill_nulls_on('public.login_history');

CREATE TABLE IF NOT EXISTS public.security_events (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid REFERENCES auth.users (id) ON DELETE CASCADE,
  event_type text NOT NULL,
  description text,
  severity text NOT NULL DEFAULT 'medium',
  metadata jsonb NOT NULL DEFAULT '{}'::jsonb,
  ip_address text,
  user_agent text,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS security_events_user_idx ON public.security_events (user_id, created_at DESC);
SELECT brindle_internal.own_rows('public.security_events', writable => false);
SELECT brindle_internal.fill_nulls_on('public.security_events');

CREATE TABLE IF NOT EXISTS public.audit_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid REFERENCES auth.users (id) ON DELETE CASCADE,
  action text NOT NULL CHECK (action IN ('create', 'update', 'delete', 'restore', 'export', 'share')),
  entity_type text NOT NULL,
  entity_id text,
  old_values jsonb,
  new_values jsonb,
  changed_fields jsonb NOT NULL DEFAULT '[]'::jsonb,
  ip_address text,
  user_agent text,
  metadata jsonb NOT NULL DEFAULT '{}'::jsonb,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS audit_logs_user_idx ON public.audit_logs (user_id, created_at DESC);
CREATE INDEX IF NOT EXISTS audit_logs_created_idx ON public.audit_logs (created_at);
CREATE INDEX IF NOT EXISTS audit_logs_entity_idx ON public.audit_logs (entity_type, entity_id);
SELECT brindle_internal.own_rows('public.audit_logs', writable => false);
SELECT brindle_internal.fill_nulls_on('public.audit_logs');

-- The audit trail's time is the server's, whatever the client sent.
CREATE OR REPLACE FUNCTION brindle_internal.audit_logs_before_insert() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF brindle_internal.is_rest_caller() THEN
    NEW.created_at := now();
  END IF;
  NEW.changed_fields := coalesce(nullif(NEW.changed_fields, 'null'::jsonb), '[]'::jsonb);
  NEW.metadata := coalesce(nullif(NEW.metadata, 'null'::jsonb), '{}'::jsonb);
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS audit_logs_before_insert ON public.audit_logs;
CREATE TRIGGER audit_logs_before_insert BEFORE INSERT ON public.audit_logs
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.audit_logs_before_insert();

CREATE TABLE IF NOT EXISTS public.user_activities (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  activity_type text NOT NULL,
  description text,
  metadata jsonb NOT NULL DEFAULT '{}'::jsonb,
  ip_address text,
  user_agent text,
  is_suspicious boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS user_activities_user_idx ON public.user_activities (user_id, created_at DESC);
CREATE INDEX IF NOT EXISTS user_activities_type_idx ON public.user_activities (user_id, activity_type);
SELECT brindle_internal.own_rows('public.user_activities', writable => false);
SELECT brindle_internal.fill_nulls_on('public.user_activities');

-- Devices (fingerprints) and addresses a user has signed in from, remembered by
-- detect_suspicious_login. Internal, so that a client cannot pre-approve a device.
CREATE TABLE IF NOT EXISTS brindle_internal.known_sign_in_sources (
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  kind text NOT NULL CHECK (kind IN ('device', 'ip')),
  value text NOT NULL,
  first_seen_at timestamptz NOT NULL DEFAULT now(),
  last_seen_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (user_id, kind, value)
);
REVOKE ALL ON brindle_internal.known_sign_in_sources FROM PUBLIC, anon, authenticated;

-- Flags of a sign-in that looks unusual, or an empty list:
--   "new_device"               a device fingerprint not seen before for this user (once the
--                              user has signed in from at least one device);
--   "new_ip_address"           likewise for the address;
--   "multiple_failed_attempts" three or more failed sign-ins in the last hour.
-- The device and address are remembered for next time. A signed-in caller may only ask
-- about themselves.
CREATE OR REPLACE FUNCTION public.detect_suspicious_login(p_user_id uuid, p_ip_address text,
                                                          p_device_fingerprint text)
RETURNS text[]
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  flags text[] := ARRAY[]::text[];
  fp text := nullif(btrim(coalesce(p_device_fingerprint, '')), '');
  ip text := nullif(btrim(coalesce(p_ip_address, '')), '');
BEGIN
  IF coalesce(current_setting('role', true), 'none') IN ('anon', 'authenticated')
     AND p_user_id IS DISTINCT FROM auth.uid() THEN
    RAISE EXCEPTION 'detect_suspicious_login: only for the signed-in user' USING ERRCODE = '42501';
  END IF;
  IF p_user_id IS NULL OR NOT EXISTS (SELECT 1 FROM auth.users WHERE id = p_user_id) THEN
    RETURN flags;
  END IF;
  IF fp IS NOT NULL AND fp <> 'unknown'
     AND EXISTS (SELECT 1 FROM brindle_internal.known_sign_in_sources WHERE user_id = p_user_id AND kind = 'device')
     AND NOT EXISTS (SELECT 1 FROM brindle_internal.known_sign_in_sources
                     WHERE user_id = p_user_id AND kind = 'device' AND value = fp) THEN
    flags := array_append(flags, 'new_device');
  END IF;
  IF ip IS NOT NULL
     AND EXISTS (SELECT 1 FROM brindle_internal.known_sign_in_sources WHERE user_id = p_user_id AND kind = 'ip')
     AND NOT EXISTS (SELECT 1 FROM brindle_internal.known_sign_in_sources
                     WHERE user_id = p_user_id AND kind = 'ip' AND value = ip) THEN
    flags := array_append(flags, 'new_ip_address');
  END IF;
  IF (SELECT count(*) FROM public.login_history
      WHERE user_id = p_user_id AND status = 'failed' AND created_at > now() - interval '1 hour') >= 3 THEN
    flags := array_append(flags, 'multiple_failed_attempts');
  END IF;
  IF fp IS NOT NULL AND fp <> 'unknown' THEN
    INSERT INTO brindle_internal.known_sign_in_sources (user_id, kind, value) VALUES (p_user_id, 'device', fp)
    ON CONFLICT (user_id, kind, value) DO UPDATE SET last_seen_at = now();
  END IF;
  IF ip IS NOT NULL THEN
    INSERT INTO brindle_internal.known_sign_in_sources (user_id, kind, value) VALUES (p_user_id, 'ip', ip)
    ON CONFLICT (user_id, kind, value) DO UPDATE SET last_seen_at = now();
  END IF;
  RETURN flags;
END
$$;
REVOKE ALL ON FUNCTION public.detect_suspicious_login(uuid, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.detect_suspicious_login(uuid, text, text) TO authenticated, service_role;

-- Account lock. Five failed password sign-ins in a row lock the account; a locked account
-- is refused until 15 minutes after its last failed attempt, after which a correct
-- password opens it again. These run for the authentication server (as the cluster
-- owner or service_role), never for REST callers.
CREATE OR REPLACE FUNCTION brindle_internal.sign_in_lock_threshold() RETURNS integer
LANGUAGE sql IMMUTABLE AS $$ SELECT 5 $$;
CREATE OR REPLACE FUNCTION brindle_internal.sign_in_lock_duration() RETURNS interval
LANGUAGE sql IMMUTABLE AS $$ SELECT interval '15 minutes' $$;

-- Whether a password sign-in of this user must be refused now.
CREATE OR REPLACE FUNCTION brindle_internal.sign_in_locked(p_user_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  SELECT coalesce((
    SELECT p.account_locked
           AND coalesce(p.last_failed_login_at, '-infinity'::timestamptz)
               > now() - brindle_internal.sign_in_lock_duration()
    FROM public.profiles p WHERE p.id = p_user_id), false)
$$;

-- Records a failed password attempt (wrong password for an existing user). Returns
-- whether the account is locked afterwards. Each failure at or past the threshold
-- writes an "account_locked" security event.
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
  UPDATE public.profiles
     SET failed_login_count = failed_login_count + 1,
         last_failed_login_at = now(),
         account_locked = account_locked OR failed_login_count + 1 >= brindle_internal.sign_in_lock_threshold(),
         updated_at = now()
   WHERE id = p_user_id
  RETURNING failed_login_count, account_locked INTO n, locked;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  INSERT INTO public.login_history (user_id, email, status, failure_reason, ip_address)
  SELECT p_user_id, u.email, 'failed', 'Invalid login credentials', p_ip_address FROM auth.users u WHERE u.id = p_user_id;
  IF n >= brindle_internal.sign_in_lock_threshold() THEN
    INSERT INTO public.security_events (user_id, event_type, description, severity, metadata, ip_address, user_agent)
    VALUES (p_user_id, 'account_locked', 'Too many failed login attempts', 'high',
            jsonb_build_object('failed_login_count', n), p_ip_address, p_user_agent);
  END IF;
  RETURN locked;
END
$$;

-- Records a successful sign-in: clears the counter and the lock, stamps
-- auth.users.last_sign_in_at and adds a "login" activity.
CREATE OR REPLACE FUNCTION brindle_internal.record_sign_in_success(p_user_id uuid, p_ip_address text DEFAULT NULL,
                                                                   p_user_agent text DEFAULT NULL)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  UPDATE public.profiles
     SET failed_login_count = 0, last_failed_login_at = NULL, account_locked = false, updated_at = now()
   WHERE id = p_user_id AND (failed_login_count <> 0 OR account_locked OR last_failed_login_at IS NOT NULL);
  UPDATE auth.users SET last_sign_in_at = now() WHERE id = p_user_id;
  INSERT INTO public.user_activities (user_id, activity_type, description, ip_address, user_agent)
  SELECT p_user_id, 'login', 'User signed in', p_ip_address, p_user_agent
  WHERE EXISTS (SELECT 1 FROM auth.users WHERE id = p_user_id);
END
$$;

REVOKE ALL ON FUNCTION brindle_internal.sign_in_locked(uuid),
  brindle_internal.record_sign_in_failure(uuid, text, text),
  brindle_internal.record_sign_in_success(uuid, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.sign_in_locked(uuid),
  brindle_internal.record_sign_in_failure(uuid, text, text),
  brindle_internal.record_sign_in_success(uuid, text, text) TO service_role;

-- Removes audit entries older than the retention period (days, default 90) and returns
-- how many were removed. Administrators only.
CREATE OR REPLACE FUNCTION public.cleanup_old_audit_logs(retention_days integer DEFAULT 90) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  n integer;
BEGIN
  IF NOT brindle_internal.is_admin() THEN
    RAISE EXCEPTION 'cleanup_old_audit_logs: administrators only' USING ERRCODE = '42501';
  END IF;
  IF retention_days IS NULL OR retention_days < 1 THEN
    RAISE EXCEPTION 'cleanup_old_audit_logs: retention_days must be at least 1' USING ERRCODE = '22023';
  END IF;
  DELETE FROM public.audit_logs WHERE created_at < now() - make_interval(days => retention_days);
  GET DIAGNOSTICS n = ROW_COUNT;
  RETURN n;
END
$$;
REVOKE ALL ON FUNCTION public.cleanup_old_audit_logs(integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.cleanup_old_audit_logs(integer) TO authenticated, service_role;
