-- A profile row holds the account's private state (credits, sign-in lock and failure
-- count, administrator flag, preferences, model choices, which provider keys are set):
-- only its owner reads it. Realtime deliveries read each changed row again as the
-- subscriber, so the same rule keeps other users' profile changes off their channels.
DROP POLICY IF EXISTS profiles_select ON public.profiles;
CREATE POLICY profiles_select ON public.profiles FOR SELECT TO authenticated
  USING (id = (SELECT auth.uid()));

-- What other signed-in users may know of an account: enough to find it when sharing, to
-- name a share's recipient or a comment's author, and to resolve a mention. The view runs
-- with its owner's rights (so it sees every profile) and exposes these four columns only;
-- signed-out callers get nothing.
CREATE OR REPLACE VIEW public.profiles_public WITH (security_barrier = true) AS
SELECT p.id, p.email, p.full_name, p.avatar_url
FROM public.profiles p
WHERE (SELECT auth.uid()) IS NOT NULL;
REVOKE ALL ON public.profiles_public FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public.profiles_public TO authenticated, service_role;
