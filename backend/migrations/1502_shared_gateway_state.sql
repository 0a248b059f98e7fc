-- What the gateway used to keep in its own memory, kept here instead, so that any number of
-- gateways over this database act as one: the per-minute allowance of AI calls and the
-- development mailbox. Only the gateway (the cluster owner) reaches these tables.

-- AI calls per user in the last minute: one row per user holding the times of their recent
-- calls. take_ai_call counts a call and answers true while the user made fewer than
-- p_per_minute calls in the 60 seconds before p_at (the database's clock, the same for every
-- gateway); otherwise it answers false and counts nothing. The user's row is locked while it is
-- read and written, so two gateways taking the last call at once cannot both get it.
-- p_per_minute <= 0 means no limit. A caller whose account does not exist is refused.
CREATE TABLE IF NOT EXISTS brindle_internal.ai_call_windows (
  user_id uuid PRIMARY KEY REFERENCES auth.users (id) ON DELETE CASCADE,
  calls timestamptz[] NOT NULL DEFAULT '{}'
);

CREATE OR REPLACE FUNCTION brindle_internal.take_ai_call(p_user uuid, p_per_minute integer,
                                                         p_at timestamptz DEFAULT clock_timestamp())
RETURNS boolean
LANGUAGE plpgsql
SET search_path = pg_catalog
AS $$
DECLARE
  kept timestamptz[];
BEGIN
  IF p_per_minute <= 0 THEN
    RETURN true;
  END IF;
  INSERT INTO brindle_internal.ai_call_windows (user_id)
    SELECT u.id FROM auth.users u WHERE u.id = p_user
  ON CONFLICT (user_id) DO NOTHING;
  PERFORM 1 FROM brindle_internal.ai_call_windows w WHERE w.user_id = p_user FOR UPDATE;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  SELECT coalesce(array_agg(c ORDER BY c), '{}') INTO kept
  FROM brindle_internal.ai_call_windows w, unnest(w.calls) c
  WHERE w.user_id = p_user AND c > p_at - interval '60 seconds';
  IF cardinality(kept) >= p_per_minute THEN
    UPDATE brindle_internal.ai_call_windows SET calls = kept WHERE user_id = p_user;
    RETURN false;
  END IF;
  UPDATE brindle_internal.ai_call_windows SET calls = kept || p_at WHERE user_id = p_user;
  RETURN true;
END
$$;
REVOKE ALL ON FUNCTION brindle_internal.take_ai_call(uuid, integer, timestamptz) FROM PUBLIC;

-- The development mailbox: mails the gateway "sent" while a development mailbox is on (it sends
-- no real mail). A mail holds a live confirmation link, so its content is sealed by the gateway
-- (a key derived from the gateway's token secret, which every gateway of one backend shares);
-- only the recipient's address, folded to lower case, is kept readable to find a person's mail.
-- The gateway keeps the newest 1000 mails.
CREATE TABLE IF NOT EXISTS brindle_internal.dev_mail (
  id bigserial PRIMARY KEY,
  recipient text NOT NULL,
  sealed bytea NOT NULL,
  sent_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS dev_mail_recipient_idx ON brindle_internal.dev_mail (recipient, id DESC);

REVOKE ALL ON brindle_internal.ai_call_windows, brindle_internal.dev_mail FROM PUBLIC, anon, authenticated, service_role;
REVOKE ALL ON SEQUENCE brindle_internal.dev_mail_id_seq FROM PUBLIC, anon, authenticated, service_role;
