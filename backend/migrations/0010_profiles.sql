-- One profile per user, made by the backend when the user is created.
CREATE TABLE IF NOT EXISTS public.profiles (
  id uuid PRIMARY KEY REFERENCES auth.users (id) ON DELETE CASCADE,
  -- Same value as id, kept so that rows can be addressed by user_id like every other table.
  user_id uuid NOT NULL UNIQUE,
  email text,
  full_name text,
  avatar_url text,
  preferences jsonb NOT NULL DEFAULT '{}'::jsonb,
  ai_credits integer NOT NULL DEFAULT 10 CHECK (ai_credits >= 0),
  -- Whether a provider key is stored: '********' when one is, NULL when none. The key
  -- itself goes to brindle_internal.profile_api_keys, encrypted, and is never returned.
  custom_api_key text,
  google_api_key text,
  anthropic_api_key text,
  api_key_updated_at timestamptz,
  ai_model_preference text NOT NULL DEFAULT 'gpt-4-turbo',
  ai_fallback_enabled boolean NOT NULL DEFAULT true,
  failed_login_count integer NOT NULL DEFAULT 0,
  last_failed_login_at timestamptz,
  account_locked boolean NOT NULL DEFAULT false,
  is_admin boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS profiles_email_idx ON public.profiles (lower(email));

CREATE TABLE IF NOT EXISTS brindle_internal.profile_api_keys (
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  provider text NOT NULL CHECK (provider IN ('openai', 'google', 'anthropic')),
  key_encrypted bytea NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (user_id, provider)
);
REVOKE ALL ON brindle_internal.profile_api_keys FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION brindle_internal.api_key_stored_marker() RETURNS text
LANGUAGE sql IMMUTABLE
AS $$ SELECT '********' $$;
GRANT EXECUTE ON FUNCTION brindle_internal.api_key_stored_marker() TO anon, authenticated, service_role;

-- Moves a key written into one of the three key columns into the encrypted store and
-- leaves the marker in its place; an empty or NULL value removes the stored key;
-- writing the marker back (a whole-row update) keeps the stored key.
CREATE OR REPLACE FUNCTION brindle_internal.stash_api_key(p_user uuid, p_provider text, p_new text, p_old text)
RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, extensions
AS $$
BEGIN
  IF coalesce(current_setting('role', true), 'none') IN ('anon', 'authenticated')
     AND p_user IS DISTINCT FROM auth.uid() THEN
    RAISE EXCEPTION 'a key can only be stored for oneself' USING ERRCODE = '42501';
  END IF;
  IF p_new IS NOT DISTINCT FROM p_old THEN
    RETURN p_new;
  END IF;
  IF p_new IS NULL OR btrim(p_new) = '' THEN
    DELETE FROM brindle_internal.profile_api_keys WHERE user_id = p_user AND provider = p_provider;
    RETURN NULL;
  END IF;
  IF p_new = brindle_internal.api_key_stored_marker() THEN
    RETURN CASE WHEN EXISTS (SELECT 1 FROM brindle_internal.profile_api_keys
                             WHERE user_id = p_user AND provider = p_provider)
                THEN p_new END;
  END IF;
  INSERT INTO brindle_internal.profile_api_keys (user_id, provider, key_encrypted, updated_at)
  VALUES (p_user, p_provider,
          extensions.pgp_sym_encrypt(btrim(p_new), brindle_internal.encryption_key(), 'cipher-algo=aes256'), now())
  ON CONFLICT (user_id, provider) DO UPDATE
    SET key_encrypted = EXCLUDED.key_encrypted, updated_at = EXCLUDED.updated_at;
  RETURN brindle_internal.api_key_stored_marker();
END
$$;
REVOKE ALL ON FUNCTION brindle_internal.stash_api_key(uuid, text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.stash_api_key(uuid, text, text, text) TO authenticated, service_role;

-- A provider key in clear, for the server code that calls the AI provider on the
-- user's behalf. Trusted server code only.
CREATE OR REPLACE FUNCTION brindle_internal.user_api_key(p_user uuid, p_provider text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, extensions
AS $$
  SELECT extensions.pgp_sym_decrypt(key_encrypted, brindle_internal.encryption_key())
  FROM brindle_internal.profile_api_keys WHERE user_id = p_user AND provider = p_provider
$$;
REVOKE ALL ON FUNCTION brindle_internal.user_api_key(uuid, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.user_api_key(uuid, text) TO service_role;

-- Guards the columns a user must not set for themselves (credits, the sign-in lock,
-- the administrator flag) and keeps user_id equal to id. REST callers may insert their
-- own missing profile, which then starts from the defaults whatever they sent, and may
-- reset their own failed-attempt counter (a successful sign-in does so) but not clear
-- the lock.
CREATE OR REPLACE FUNCTION brindle_internal.profiles_before_write() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'profiles.id cannot change' USING ERRCODE = '42501';
  END IF;
  NEW.user_id := NEW.id;
  IF brindle_internal.is_rest_caller() THEN
    IF TG_OP = 'INSERT' THEN
      NEW.ai_credits := 10;
      NEW.failed_login_count := 0;
      NEW.last_failed_login_at := NULL;
      NEW.account_locked := false;
      NEW.is_admin := false;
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
      IF (NEW.failed_login_count IS DISTINCT FROM OLD.failed_login_count AND NEW.failed_login_count <> 0)
         OR (NEW.last_failed_login_at IS DISTINCT FROM OLD.last_failed_login_at AND NEW.last_failed_login_at IS NOT NULL) THEN
        RAISE EXCEPTION 'the failed sign-in counter can only be reset by the user' USING ERRCODE = '42501';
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

DROP TRIGGER IF EXISTS profiles_before_write ON public.profiles;
CREATE TRIGGER profiles_before_write BEFORE INSERT OR UPDATE ON public.profiles
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.profiles_before_write();

-- Every new user gets a profile with 10 credits and empty preferences.
CREATE OR REPLACE FUNCTION brindle_internal.create_profile_for_user() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  INSERT INTO public.profiles (id, email, full_name, preferences, ai_credits)
  VALUES (NEW.id, NEW.email, NULLIF(NEW.raw_user_meta_data ->> 'full_name', ''), '{}'::jsonb, 10)
  ON CONFLICT (id) DO NOTHING;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS on_auth_user_created ON auth.users;
CREATE TRIGGER on_auth_user_created AFTER INSERT ON auth.users
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.create_profile_for_user();

-- A changed e-mail address follows into the profile (the share dialog searches it).
CREATE OR REPLACE FUNCTION brindle_internal.sync_profile_email() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  UPDATE public.profiles SET email = NEW.email WHERE id = NEW.id;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS on_auth_user_email_changed ON auth.users;
CREATE TRIGGER on_auth_user_email_changed AFTER UPDATE OF email ON auth.users
  FOR EACH ROW WHEN (NEW.email IS DISTINCT FROM OLD.email)
  EXECUTE FUNCTION brindle_internal.sync_profile_email();

SELECT brindle_internal.fill_nulls_on('public.profiles');
ALTER TABLE public.profiles ENABLE ROW LEVEL SECURITY;
-- Any signed-in user can find another by e-mail or name (sharing, mentions); only
-- the owner writes their row.
DROP POLICY IF EXISTS profiles_select ON public.profiles;
CREATE POLICY profiles_select ON public.profiles FOR SELECT TO authenticated USING (true);
DROP POLICY IF EXISTS profiles_insert ON public.profiles;
CREATE POLICY profiles_insert ON public.profiles FOR INSERT TO authenticated WITH CHECK (id = (SELECT auth.uid()));
DROP POLICY IF EXISTS profiles_update ON public.profiles;
CREATE POLICY profiles_update ON public.profiles FOR UPDATE TO authenticated
  USING (id = (SELECT auth.uid())) WITH CHECK (id = (SELECT auth.uid()));

REVOKE ALL ON public.profiles FROM PUBLIC, anon;
GRANT SELECT, INSERT, UPDATE ON public.profiles TO authenticated;
GRANT ALL ON public.profiles TO service_role;
