-- Notifications are written by the backend, never by clients. Until now any signed-in user could
-- insert a notification with any text for any user; now a share notifies its recipient and a
-- comment notifies the users it mentions, from triggers, with texts built here: for a share the
-- permission given, for a mention the first 100 characters of the comment. So a user notifies
-- only people who share a resource with them (a share creates that link; a mention reaches only
-- a user who can read the resource), and never with words of their own choosing beyond the
-- comment the recipient can read anyway. Clients keep reading, marking and removing their own
-- notifications; their inserts are refused (the client's own insert is a best-effort write
-- whose failure it ignores, and the backend's copy arrives instead).
DROP POLICY IF EXISTS resource_notifications_insert ON public.resource_notifications;
REVOKE INSERT ON public.resource_notifications FROM authenticated;

-- Whether the user owns the resource or has a share of it.
CREATE OR REPLACE FUNCTION brindle_internal.user_can_read_resource(p_user uuid, p_type text, p_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  SELECT p_user IS NOT NULL AND (
    brindle_internal.resource_owner(p_type, p_id) = p_user
    OR EXISTS (SELECT 1 FROM public.shares s
               WHERE s.resource_type = p_type AND s.resource_id = p_id AND s.shared_with_user_id = p_user))
$$;
REVOKE ALL ON FUNCTION brindle_internal.user_can_read_resource(uuid, text, uuid) FROM PUBLIC;

CREATE OR REPLACE FUNCTION brindle_internal.notify_share() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  actor uuid := coalesce(auth.uid(), NEW.owner_id);
BEGIN
  IF NEW.shared_with_user_id IS NOT NULL AND NEW.shared_with_user_id IS DISTINCT FROM actor THEN
    INSERT INTO public.resource_notifications (user_id, resource_type, resource_id, notification_type, actor_id, content)
    VALUES (NEW.shared_with_user_id, NEW.resource_type, NEW.resource_id, 'share', actor, NEW.permission);
  END IF;
  RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS shares_notify ON public.shares;
CREATE TRIGGER shares_notify AFTER INSERT ON public.shares
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.notify_share();

CREATE OR REPLACE FUNCTION brindle_internal.notify_mentions() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  mentioned uuid;
BEGIN
  IF jsonb_typeof(NEW.mentions) <> 'array' THEN
    RETURN NULL;
  END IF;
  FOR mentioned IN
    SELECT DISTINCT m::uuid FROM jsonb_array_elements_text(NEW.mentions) AS m
    WHERE m ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
  LOOP
    IF mentioned <> NEW.user_id
       AND brindle_internal.user_can_read_resource(mentioned, NEW.resource_type, NEW.resource_id) THEN
      INSERT INTO public.resource_notifications (user_id, resource_type, resource_id, notification_type, actor_id, content)
      VALUES (mentioned, NEW.resource_type, NEW.resource_id, 'mention', NEW.user_id, left(NEW.content, 100));
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS comments_notify_mentions ON public.comments;
CREATE TRIGGER comments_notify_mentions AFTER INSERT ON public.comments
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.notify_mentions();
