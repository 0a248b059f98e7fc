-- Folders, tags and their links to notes and tasks.

CREATE TABLE IF NOT EXISTS public.folders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL,
  description text,
  parent_folder_id uuid,
  color text,
  icon text,
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz
);
CREATE INDEX IF NOT EXISTS folders_user_parent_idx ON public.folders (user_id, parent_folder_id);
SELECT brindle_internal.own_rows('public.folders');
SELECT brindle_internal.fill_nulls_on('public.folders');

CREATE TABLE IF NOT EXISTS public.tags (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL,
  description text,
  color text NOT NULL DEFAULT '#3b82f6',
  icon text,
  is_favorite boolean NOT NULL DEFAULT false,
  usage_count integer NOT NULL DEFAULT 0,
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz
);
CREATE INDEX IF NOT EXISTS tags_user_name_idx ON public.tags (user_id, lower(name));
SELECT brindle_internal.own_rows('public.tags');
SELECT brindle_internal.fill_nulls_on('public.tags');

-- A tag's usage count is the number of its links, kept by the links' triggers; what a
-- client sends for it is ignored.
CREATE OR REPLACE FUNCTION brindle_internal.tags_keep_usage_count() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF brindle_internal.is_rest_caller() THEN
    NEW.usage_count := CASE WHEN TG_OP = 'UPDATE' THEN OLD.usage_count ELSE 0 END;
  END IF;
  NEW.color := coalesce(NEW.color, '#3b82f6');
  NEW.is_favorite := coalesce(NEW.is_favorite, false);
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS tags_keep_usage_count ON public.tags;
CREATE TRIGGER tags_keep_usage_count BEFORE INSERT OR UPDATE ON public.tags
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.tags_keep_usage_count();

-- Link tables: the client sends the two ids and created_at only; the row belongs to the
-- caller (user_id defaults to auth.uid()). A link to a note or task the caller cannot see
-- is harmless (it reveals nothing), and the note may reach the backend after its link
-- when it was created offline, so only ownership of the link row is enforced.
CREATE TABLE IF NOT EXISTS public.note_folders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  note_id uuid NOT NULL,
  folder_id uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, note_id, folder_id)
);
CREATE INDEX IF NOT EXISTS note_folders_folder_idx ON public.note_folders (folder_id);
SELECT brindle_internal.own_rows('public.note_folders');
SELECT brindle_internal.fill_nulls_on('public.note_folders');

CREATE TABLE IF NOT EXISTS public.task_folders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  task_id uuid NOT NULL,
  folder_id uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, task_id, folder_id)
);
CREATE INDEX IF NOT EXISTS task_folders_folder_idx ON public.task_folders (folder_id);
SELECT brindle_internal.own_rows('public.task_folders');
SELECT brindle_internal.fill_nulls_on('public.task_folders');

CREATE TABLE IF NOT EXISTS public.note_tags (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  note_id uuid NOT NULL,
  tag_id uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, note_id, tag_id)
);
CREATE INDEX IF NOT EXISTS note_tags_tag_idx ON public.note_tags (tag_id);
SELECT brindle_internal.own_rows('public.note_tags');
SELECT brindle_internal.fill_nulls_on('public.note_tags');

CREATE TABLE IF NOT EXISTS public.task_tags (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  task_id uuid NOT NULL,
  tag_id uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, task_id, tag_id)
);
CREATE INDEX IF NOT EXISTS task_tags_tag_idx ON public.task_tags (tag_id);
SELECT brindle_internal.own_rows('public.task_tags');
SELECT brindle_internal.fill_nulls_on('public.task_tags');

-- Keeps tags.usage_count equal to the number of the tag's links made by its owner (a
-- link to somebody else's tag id counts for nothing).
CREATE OR REPLACE FUNCTION brindle_internal.count_tag_links() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    UPDATE public.tags SET usage_count = usage_count + 1 WHERE id = NEW.tag_id AND user_id = NEW.user_id;
  END IF;
  IF TG_OP IN ('DELETE', 'UPDATE') THEN
    UPDATE public.tags SET usage_count = greatest(usage_count - 1, 0) WHERE id = OLD.tag_id AND user_id = OLD.user_id;
  END IF;
  RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS note_tags_count ON public.note_tags;
CREATE TRIGGER note_tags_count AFTER INSERT OR DELETE OR UPDATE OF tag_id ON public.note_tags
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.count_tag_links();
DROP TRIGGER IF EXISTS task_tags_count ON public.task_tags;
CREATE TRIGGER task_tags_count AFTER INSERT OR DELETE OR UPDATE OF tag_id ON public.task_tags
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.count_tag_links();
