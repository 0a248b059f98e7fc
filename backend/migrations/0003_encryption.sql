-- Encryption at rest of note and task texts. The key is a server setting,
-- brindle.encryption_key (set per database or per connection by whoever runs the
-- server; it is never part of the schema), and texts are sealed with OpenPGP
-- symmetric encryption, AES-256. The key is a random secret, not a password, so the
-- iterated key stretching meant for passwords buys nothing here and would cost about a
-- millisecond per value on every read of a list: sealing uses the salted, non-iterated
-- key derivation (s2k-mode=1).
--
-- A sealed text is stored in the same text column it came in on, as the marker
-- below followed by the base64 of the OpenPGP message. Keeping the ciphertext in the
-- column the client writes (rather than in a side column) makes every write form
-- behave alike: an upsert's conflict path copies only the columns of the payload,
-- so a side column filled by the insert trigger would be lost there.

CREATE OR REPLACE FUNCTION brindle_internal.encryption_key() RETURNS text
LANGUAGE plpgsql STABLE
SET search_path = pg_catalog
AS $$
DECLARE
  k text := current_setting('brindle.encryption_key', true);
BEGIN
  IF k IS NULL OR length(k) < 16 THEN
    RAISE EXCEPTION 'brindle.encryption_key is not set (or shorter than 16 characters)'
      USING ERRCODE = 'BRK01', HINT = 'Set brindle.encryption_key for the database or the session.';
  END IF;
  RETURN k;
END
$$;

CREATE OR REPLACE FUNCTION brindle_internal.sealed_marker() RETURNS text
LANGUAGE sql IMMUTABLE
AS $$ SELECT 'bse1:' $$;

CREATE OR REPLACE FUNCTION brindle_internal.encrypt_text(plain text) RETURNS text
LANGUAGE sql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, extensions
AS $$
  SELECT CASE WHEN plain IS NULL THEN NULL ELSE
    brindle_internal.sealed_marker() || translate(encode(
      extensions.pgp_sym_encrypt(plain, brindle_internal.encryption_key(),
                                 'cipher-algo=aes256, compress-algo=0, s2k-mode=1, s2k-digest-algo=sha256'),
      'base64'), E'\n', '')
  END
$$;

-- Raises (wrong key or damaged data) rather than returning garbage. A value without
-- the marker was never sealed (a row written before encryption existed) and is
-- returned as it is.
CREATE OR REPLACE FUNCTION brindle_internal.decrypt_text(stored text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, extensions
AS $$
  SELECT CASE
    WHEN stored IS NULL THEN NULL
    WHEN starts_with(stored, brindle_internal.sealed_marker()) THEN
      extensions.pgp_sym_decrypt(
        decode(substr(stored, length(brindle_internal.sealed_marker()) + 1), 'base64'),
        brindle_internal.encryption_key())
    ELSE stored
  END
$$;

-- The value to store for a column that may have changed: an unchanged value stays; a
-- value already sealed under the current key stays (the update half of an upsert sees
-- what the insert trigger sealed); anything else is plaintext and gets sealed.
CREATE OR REPLACE FUNCTION brindle_internal.seal_text(new_value text, old_value text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, extensions
AS $$
BEGIN
  IF new_value IS NULL THEN
    RETURN NULL;
  END IF;
  IF new_value IS NOT DISTINCT FROM old_value AND starts_with(new_value, brindle_internal.sealed_marker()) THEN
    RETURN new_value;
  END IF;
  IF starts_with(new_value, brindle_internal.sealed_marker()) THEN
    BEGIN
      PERFORM brindle_internal.decrypt_text(new_value);
      RETURN new_value;
    EXCEPTION WHEN OTHERS THEN
      IF SQLSTATE = 'BRK01' THEN
        RAISE;
      END IF;
      -- Looks sealed but is not ours: it is the user's text, seal it.
    END;
  END IF;
  RETURN brindle_internal.encrypt_text(new_value);
END
$$;

-- jsonb documents (a note's block document) are sealed as a JSON string holding the
-- sealed text of the document.
CREATE OR REPLACE FUNCTION brindle_internal.seal_jsonb(new_value jsonb, old_value jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog
AS $$
DECLARE
  kept text;
BEGIN
  IF new_value IS NULL OR jsonb_typeof(new_value) = 'null' THEN
    RETURN new_value;
  END IF;
  IF jsonb_typeof(new_value) = 'string' AND starts_with(new_value #>> '{}', brindle_internal.sealed_marker()) THEN
    kept := brindle_internal.seal_text(new_value #>> '{}',
      CASE WHEN jsonb_typeof(old_value) = 'string' THEN old_value #>> '{}' END);
    IF kept = new_value #>> '{}' THEN
      RETURN new_value;
    END IF;
  END IF;
  RETURN to_jsonb(brindle_internal.encrypt_text(new_value::text));
END
$$;

CREATE OR REPLACE FUNCTION brindle_internal.decrypt_jsonb(stored jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog
AS $$
DECLARE
  s text;
BEGIN
  IF stored IS NULL OR jsonb_typeof(stored) <> 'string' THEN
    RETURN stored;
  END IF;
  s := stored #>> '{}';
  IF NOT starts_with(s, brindle_internal.sealed_marker()) THEN
    RETURN stored;
  END IF;
  RETURN brindle_internal.decrypt_text(s)::jsonb;
END
$$;

REVOKE ALL ON FUNCTION brindle_internal.encryption_key(), brindle_internal.encrypt_text(text),
  brindle_internal.decrypt_text(text), brindle_internal.seal_text(text, text),
  brindle_internal.seal_jsonb(jsonb, jsonb), brindle_internal.decrypt_jsonb(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.encrypt_text(text), brindle_internal.decrypt_text(text),
  brindle_internal.seal_text(text, text), brindle_internal.seal_jsonb(jsonb, jsonb),
  brindle_internal.decrypt_jsonb(jsonb), brindle_internal.sealed_marker()
  TO authenticated, service_role;
