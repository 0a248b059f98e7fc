-- A comment its author deleted keeps its place in the thread (its row, times and author) but not
-- its words: the backend empties its text and its mentions as it is deleted, so the other
-- people of the note or task never read it again, by REST or by realtime. The author's client
-- may replay a deletion late, or an edit after it, or send a comment already deleted: whatever
-- arrives for a deleted comment is emptied the same way.
ALTER TABLE public.comments DROP CONSTRAINT IF EXISTS comments_content_check;
ALTER TABLE public.comments ADD CONSTRAINT comments_content_check
  CHECK (deleted_at IS NOT NULL OR char_length(btrim(content)) > 0);

CREATE OR REPLACE FUNCTION brindle_internal.comments_forget_deleted_text() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF NEW.deleted_at IS NOT NULL THEN
    NEW.content := '';
    NEW.mentions := '[]'::jsonb;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS comments_forget_deleted_text ON public.comments;
CREATE TRIGGER comments_forget_deleted_text BEFORE INSERT OR UPDATE ON public.comments
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.comments_forget_deleted_text();

-- The mention notifications of a comment carry its first 100 characters: they lose them when the
-- comment's text goes (deleted, softly or for good). SECURITY DEFINER: the notifications are
-- their recipients' rows.
CREATE OR REPLACE FUNCTION brindle_internal.comments_forget_mention_text() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  IF TG_OP = 'DELETE' OR (NEW.deleted_at IS NOT NULL AND OLD.content <> '') THEN
    UPDATE public.resource_notifications n SET content = NULL
    WHERE n.notification_type = 'mention' AND n.actor_id = OLD.user_id
      AND n.resource_type = OLD.resource_type AND n.resource_id = OLD.resource_id
      AND n.content = left(OLD.content, 100);
  END IF;
  RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS comments_forget_mention_text ON public.comments;
CREATE TRIGGER comments_forget_mention_text AFTER UPDATE OR DELETE ON public.comments
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.comments_forget_mention_text();

-- Comments deleted before now.
UPDATE public.comments SET content = '', mentions = '[]'::jsonb
WHERE deleted_at IS NOT NULL AND (content <> '' OR mentions <> '[]'::jsonb);
