-- Roles the REST layer switches to for each request, following the hosted platform's
-- conventions: `anon` (signed out), `authenticated` (a signed-in user, identified by the
-- request's JWT claims) and `service_role` (trusted server code, bypasses row security).
-- None of them can log in: the gateway connects as the cluster owner and does
-- SET LOCAL ROLE inside each request's transaction.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'anon') THEN
    CREATE ROLE anon NOLOGIN NOINHERIT;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'authenticated') THEN
    CREATE ROLE authenticated NOLOGIN NOINHERIT;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'service_role') THEN
    CREATE ROLE service_role NOLOGIN NOINHERIT BYPASSRLS;
  END IF;
END
$$;

-- Extensions live in their own schema, out of reach of the REST layer (which exposes
-- `public` only); the few helpers that need them are SECURITY DEFINER functions.
CREATE SCHEMA IF NOT EXISTS extensions;
REVOKE ALL ON SCHEMA extensions FROM PUBLIC;
CREATE EXTENSION IF NOT EXISTS pgcrypto WITH SCHEMA extensions;
CREATE EXTENSION IF NOT EXISTS "uuid-ossp" WITH SCHEMA extensions;

-- Nothing is reachable by default: each table grants what its callers need.
REVOKE ALL ON SCHEMA public FROM PUBLIC;
GRANT USAGE ON SCHEMA public TO anon, authenticated, service_role;

-- Internal helpers (encryption, bookkeeping) live outside the REST-exposed schema.
CREATE SCHEMA IF NOT EXISTS brindle_internal;
REVOKE ALL ON SCHEMA brindle_internal FROM PUBLIC;
GRANT USAGE ON SCHEMA brindle_internal TO authenticated, service_role;
REVOKE ALL ON ALL TABLES IN SCHEMA brindle_internal FROM PUBLIC;
