-- A value that looks sealed is taken as sealed only when the server itself sealed it. Until now
-- a client could write any text carrying the sealed marker, and a value that decrypted under
-- the key was stored as it was, so pasting a stolen ciphertext into one's own row and reading
-- the row back through a *_decrypted view decrypted it. Now, for REST callers, such a value is
-- kept only when it was sealed earlier in the same transaction (the update half of an upsert
-- sees what the insert half sealed) or is the row's own unchanged value; anything else from a
-- client is plain text and gets sealed like any text. Server code (service_role, the cluster
-- owner) keeps the previous rule.

-- Values sealed for a REST caller in this transaction, as md5 digests (the setting lives as long
-- as the transaction).
CREATE OR REPLACE FUNCTION brindle_internal.encrypt_text(plain text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, extensions
AS $$
DECLARE
  sealed text;
BEGIN
  IF plain IS NULL THEN
    RETURN NULL;
  END IF;
  sealed := brindle_internal.sealed_marker() || translate(encode(
    extensions.pgp_sym_encrypt(plain, brindle_internal.encryption_key(),
                               'cipher-algo=aes256, compress-algo=0, s2k-mode=1, s2k-digest-algo=sha256'),
    'base64'), E'\n', '');
  IF coalesce(current_setting('role', true), 'none') IN ('anon', 'authenticated') THEN
    PERFORM set_config('brindle.sealed_here',
                       coalesce(current_setting('brindle.sealed_here', true), '') || md5(sealed) || ',', true);
  END IF;
  RETURN sealed;
END
$$;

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
    IF coalesce(current_setting('role', true), 'none') IN ('anon', 'authenticated') THEN
      IF position(md5(new_value) || ',' IN coalesce(current_setting('brindle.sealed_here', true), '')) > 0 THEN
        RETURN new_value;
      END IF;
      -- A client's text that only looks sealed: sealed as text below.
    ELSE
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
  END IF;
  RETURN brindle_internal.encrypt_text(new_value);
END
$$;
