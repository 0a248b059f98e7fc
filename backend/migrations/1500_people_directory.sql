-- Other accounts are not an address book. A signed-in user learns another account's e-mail in
-- two ways only:
--   * search_profiles: the share dialog's search, which needs at least 3 characters of the
--     start of an address (or the whole address) and answers at most 10 accounts;
--   * profiles_public: the people the caller shares something with, i.e. the owner and the
--     recipients of every note or task the caller owns and has shared, or has received. That is
--     who a share row, a comment's author or a mention can name; everyone else stays unlisted.

-- The accounts that take part, with the caller, in a shared note or task (and the caller).
-- SECURITY DEFINER: a recipient does not see the share rows of the other recipients, but does
-- see them in the resource's thread (resource_participants tells them as well).
CREATE OR REPLACE FUNCTION brindle_internal.sharing_circle() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  WITH mine AS (
    SELECT s.resource_type, s.resource_id FROM public.shares s
    WHERE s.owner_id = auth.uid() OR s.shared_with_user_id = auth.uid()
    -- Own resources that someone holding an admin share passed on.
    UNION
    SELECT s.resource_type, s.resource_id FROM public.shares s JOIN public.notes n ON n.id = s.resource_id
    WHERE s.resource_type = 'note' AND n.user_id = auth.uid()
    UNION
    SELECT s.resource_type, s.resource_id FROM public.shares s JOIN public.tasks t ON t.id = s.resource_id
    WHERE s.resource_type = 'task' AND t.user_id = auth.uid()
  )
  SELECT auth.uid() WHERE auth.uid() IS NOT NULL
  UNION
  SELECT v.person FROM mine m
  JOIN public.shares s ON s.resource_type = m.resource_type AND s.resource_id = m.resource_id
  CROSS JOIN LATERAL (VALUES (s.owner_id), (s.shared_with_user_id)) AS v(person)
  UNION
  SELECT brindle_internal.resource_owner(m.resource_type, m.resource_id) FROM mine m
$$;
REVOKE ALL ON FUNCTION brindle_internal.sharing_circle() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.sharing_circle() TO authenticated, service_role;

-- Same four columns as before, now for the caller's sharing circle only (signed-out callers
-- still have no right to the view at all).
CREATE OR REPLACE VIEW public.profiles_public WITH (security_barrier = true) AS
SELECT p.id, p.email, p.full_name, p.avatar_url
FROM public.profiles p
WHERE p.id IN (SELECT brindle_internal.sharing_circle());

-- Finding someone to share with: the accounts whose e-mail address starts with the given text
-- (case ignored; the whole address first, then in byte order), at most 10. Under 3
-- characters it refuses (22023), so nobody lists the accounts letter by letter. Wildcards in
-- the text match themselves.
CREATE OR REPLACE FUNCTION public.search_profiles(p_query text)
RETURNS TABLE (id uuid, email text, full_name text)
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  q text := lower(btrim(coalesce(p_query, '')));
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'sign in to search for people' USING ERRCODE = '42501';
  END IF;
  IF char_length(q) < 3 THEN
    RAISE EXCEPTION 'a search needs at least 3 characters of an e-mail address' USING ERRCODE = '22023';
  END IF;
  RETURN QUERY
    SELECT p.id, p.email, p.full_name
    FROM public.profiles p
    WHERE lower(p.email) LIKE replace(replace(replace(q, '\', '\\'), '%', '\%'), '_', '\_') || '%'
    ORDER BY lower(p.email) = q DESC, lower(p.email) COLLATE "C"
    LIMIT 10;
END
$$;
REVOKE ALL ON FUNCTION public.search_profiles(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.search_profiles(text) TO authenticated, service_role;

-- The search reads an index of address starts rather than every profile.
CREATE INDEX IF NOT EXISTS profiles_email_prefix_idx ON public.profiles (lower(email) text_pattern_ops);
