-- Project templates, favourites and usage records.
CREATE TABLE IF NOT EXISTS public.project_templates (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL,
  description text NOT NULL DEFAULT '',
  category text NOT NULL DEFAULT 'custom',
  icon text NOT NULL DEFAULT 'FileText',
  color text NOT NULL DEFAULT '#6366f1',
  structure jsonb NOT NULL DEFAULT '{"folders": [], "tasks": [], "notes": [], "checklist": []}'::jsonb,
  tags jsonb NOT NULL DEFAULT '[]'::jsonb,
  ai_prompt text,
  complexity_estimate text,
  duration_estimate integer,
  is_public boolean NOT NULL DEFAULT false,
  is_predefined boolean NOT NULL DEFAULT false,
  is_community boolean NOT NULL DEFAULT false,
  usage_count integer NOT NULL DEFAULT 0,
  favorite_count integer NOT NULL DEFAULT 0,
  version integer NOT NULL DEFAULT 1,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  deleted_at timestamptz
);
CREATE INDEX IF NOT EXISTS project_templates_user_idx ON public.project_templates (user_id, category);
CREATE INDEX IF NOT EXISTS project_templates_public_idx ON public.project_templates (category)
  WHERE is_public OR is_predefined OR is_community;
SELECT brindle_internal.own_rows('public.project_templates');
SELECT brindle_internal.fill_nulls_on('public.project_templates');
-- Official, community and public templates are readable by every signed-in user.
DROP POLICY IF EXISTS project_templates_select ON public.project_templates;
CREATE POLICY project_templates_select ON public.project_templates FOR SELECT TO authenticated
  USING (user_id = (SELECT auth.uid()) OR is_public OR is_predefined OR is_community);

-- Counters are the server's (usage through increment_template_usage, favourites through
-- the favourites' triggers), and only the server makes official or community templates;
-- whole-record writes from a client keep the stored values of those fields.
CREATE OR REPLACE FUNCTION brindle_internal.project_templates_before_write() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  NEW.tags := coalesce(nullif(NEW.tags, 'null'::jsonb), '[]'::jsonb);
  IF brindle_internal.is_rest_caller() THEN
    IF TG_OP = 'INSERT' THEN
      NEW.usage_count := 0;
      NEW.favorite_count := 0;
      NEW.is_predefined := false;
      NEW.is_community := false;
    ELSE
      NEW.usage_count := OLD.usage_count;
      NEW.favorite_count := OLD.favorite_count;
      NEW.is_predefined := OLD.is_predefined;
      NEW.is_community := OLD.is_community;
    END IF;
  END IF;
  RETURN NEW;
END
$$;
DROP TRIGGER IF EXISTS project_templates_before_write ON public.project_templates;
CREATE TRIGGER project_templates_before_write BEFORE INSERT OR UPDATE ON public.project_templates
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.project_templates_before_write();

CREATE TABLE IF NOT EXISTS public.template_favorites (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  template_id uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, template_id)
);
SELECT brindle_internal.own_rows('public.template_favorites');
SELECT brindle_internal.fill_nulls_on('public.template_favorites');

-- Counts favourites of templates their author could see (a private template of
-- somebody else cannot be pushed up by guessing its id).
CREATE OR REPLACE FUNCTION brindle_internal.count_template_favorites() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  IF TG_OP IN ('INSERT', 'UPDATE') THEN
    UPDATE public.project_templates SET favorite_count = favorite_count + 1
     WHERE id = NEW.template_id AND (user_id = NEW.user_id OR is_public OR is_predefined OR is_community);
  END IF;
  IF TG_OP IN ('DELETE', 'UPDATE') THEN
    UPDATE public.project_templates SET favorite_count = greatest(favorite_count - 1, 0)
     WHERE id = OLD.template_id AND (user_id = OLD.user_id OR is_public OR is_predefined OR is_community);
  END IF;
  RETURN NULL;
END
$$;
DROP TRIGGER IF EXISTS template_favorites_count ON public.template_favorites;
CREATE TRIGGER template_favorites_count AFTER INSERT OR DELETE OR UPDATE OF template_id ON public.template_favorites
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.count_template_favorites();

CREATE TABLE IF NOT EXISTS public.template_usage (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  template_id uuid NOT NULL,
  folder_id uuid,
  used_at timestamptz NOT NULL DEFAULT now(),
  ai_generated boolean NOT NULL DEFAULT false,
  generation_prompt text,
  generation_metadata jsonb NOT NULL DEFAULT '{}'::jsonb
);
CREATE INDEX IF NOT EXISTS template_usage_user_idx ON public.template_usage (user_id, used_at DESC);
SELECT brindle_internal.own_rows('public.template_usage');
SELECT brindle_internal.fill_nulls_on('public.template_usage');

-- Adds one to a template's usage count; the template must be one the caller can see.
-- Returns the new count (NULL when there is no such template for the caller).
CREATE OR REPLACE FUNCTION public.increment_template_usage(template_uuid uuid) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  n integer;
BEGIN
  UPDATE public.project_templates t
     SET usage_count = t.usage_count + 1
   WHERE t.id = template_uuid
     AND t.deleted_at IS NULL
     AND (coalesce(current_setting('role', true), 'none') NOT IN ('anon', 'authenticated')
          OR t.user_id = auth.uid() OR t.is_public OR t.is_predefined OR t.is_community)
  RETURNING t.usage_count INTO n;
  RETURN n;
END
$$;
REVOKE ALL ON FUNCTION public.increment_template_usage(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.increment_template_usage(uuid) TO authenticated, service_role;
