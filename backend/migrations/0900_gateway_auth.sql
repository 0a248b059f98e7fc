-- The authentication service's own bookkeeping, used only by the gateway (which connects as
-- the cluster owner): sessions, rotating refresh tokens, e-mail confirmation tokens and the
-- proof-key code exchange. Every secret is stored as a SHA-256 digest, never in the clear.
-- None of these tables is reachable by the REST roles.
CREATE TABLE IF NOT EXISTS auth.sessions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  created_at timestamptz NOT NULL DEFAULT now(),
  refreshed_at timestamptz,
  revoked_at timestamptz
);
CREATE INDEX IF NOT EXISTS sessions_user_idx ON auth.sessions (user_id);

-- Each refresh hands out a new token and revokes the one presented; presenting a revoked token
-- again (a stolen copy) revokes its whole session.
CREATE TABLE IF NOT EXISTS auth.refresh_tokens (
  token_hash text PRIMARY KEY,
  session_id uuid NOT NULL REFERENCES auth.sessions (id) ON DELETE CASCADE,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  revoked boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS refresh_tokens_session_idx ON auth.refresh_tokens (session_id);

-- Confirmation links sent by mail. The proof-key challenge given at sign-up travels with the
-- token so that confirming hands back an authorisation code for that client.
CREATE TABLE IF NOT EXISTS auth.confirmation_tokens (
  token_hash text PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  redirect_to text,
  code_challenge text,
  code_challenge_method text CHECK (code_challenge_method IN ('s256', 'plain')),
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  used_at timestamptz
);
CREATE INDEX IF NOT EXISTS confirmation_tokens_user_idx ON auth.confirmation_tokens (user_id);

-- Authorisation codes waiting for their exchange (grant_type=pkce); one use each.
CREATE TABLE IF NOT EXISTS auth.flow_state (
  auth_code_hash text PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  code_challenge text NOT NULL,
  code_challenge_method text NOT NULL CHECK (code_challenge_method IN ('s256', 'plain')),
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  used_at timestamptz
);

REVOKE ALL ON auth.sessions, auth.refresh_tokens, auth.confirmation_tokens, auth.flow_state
  FROM PUBLIC, anon, authenticated;
