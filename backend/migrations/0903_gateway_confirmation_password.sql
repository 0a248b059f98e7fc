-- A confirmation link carries the password hash of the sign-up that sent it, and confirming
-- applies that password. Whoever reads the mail is the one whose password the account keeps,
-- even when someone else signed up with the same address first.
ALTER TABLE auth.confirmation_tokens ADD COLUMN IF NOT EXISTS password_hash text;
