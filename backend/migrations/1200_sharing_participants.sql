-- The people of one note or task: its owner and everyone it is shared with. A comment's
-- mentions are resolved among them only (anyone else could not read the thread anyway), and a
-- recipient needs them too, although the share rows of the other recipients stay hidden from
-- them. Only someone who can read the resource gets an answer; anyone else gets an empty list,
-- so the function reveals nothing about resources the caller cannot see. Profiles expose the
-- same three columns as profiles_public.
CREATE OR REPLACE FUNCTION public.resource_participants(p_resource_type text, p_resource_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  SELECT coalesce(jsonb_agg(jsonb_build_object('id', p.id, 'email', p.email, 'full_name', p.full_name)
                            ORDER BY p.email), '[]'::jsonb)
  FROM public.profiles p
  WHERE brindle_internal.can_read_resource(p_resource_type, p_resource_id)
    AND (p.id = brindle_internal.resource_owner(p_resource_type, p_resource_id)
         OR p.id IN (SELECT s.shared_with_user_id FROM public.shares s
                     WHERE s.resource_type = p_resource_type AND s.resource_id = p_resource_id))
$$;
REVOKE ALL ON FUNCTION public.resource_participants(text, uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.resource_participants(text, uuid) TO authenticated, service_role;

-- A share names one resource, its owner and its recipient for good: changing it means revoking
-- it and sharing again. Without this, whoever may change a share's permission could also point
-- it at another resource of theirs, or write someone else's name as its owner, and no
-- notification would tell the recipient.
CREATE OR REPLACE FUNCTION brindle_internal.shares_before_update() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF brindle_internal.is_rest_caller() THEN
    NEW.resource_type := OLD.resource_type;
    NEW.resource_id := OLD.resource_id;
    NEW.owner_id := OLD.owner_id;
    NEW.shared_with_user_id := OLD.shared_with_user_id;
    NEW.created_at := OLD.created_at;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS shares_before_update ON public.shares;
CREATE TRIGGER shares_before_update BEFORE UPDATE ON public.shares
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.shares_before_update();
