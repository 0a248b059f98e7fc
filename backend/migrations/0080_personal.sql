-- Per-user colour themes and the server's cache of AI answers.
CREATE TABLE IF NOT EXISTS public.user_themes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  name text NOT NULL,
  theme_config jsonb NOT NULL DEFAULT '{}'::jsonb CHECK (jsonb_typeof(theme_config) = 'object'),
  is_active boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, name)
);
-- At most one active theme per user (activation clears the others first).
CREATE UNIQUE INDEX IF NOT EXISTS user_themes_one_active ON public.user_themes (user_id) WHERE is_active;
SELECT brindle_internal.own_rows('public.user_themes');
SELECT brindle_internal.fill_nulls_on('public.user_themes');
DROP TRIGGER IF EXISTS user_themes_touch ON public.user_themes;
CREATE TRIGGER user_themes_touch BEFORE UPDATE ON public.user_themes
  FOR EACH ROW EXECUTE FUNCTION brindle_internal.touch_updated_at();

CREATE TABLE IF NOT EXISTS public.ai_cache (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  prompt_hash text NOT NULL,
  operation text,
  model text,
  response jsonb,
  tokens_used integer NOT NULL DEFAULT 0,
  hit_count integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz
);
CREATE INDEX IF NOT EXISTS ai_cache_lookup_idx ON public.ai_cache (user_id, prompt_hash);
CREATE INDEX IF NOT EXISTS ai_cache_expires_idx ON public.ai_cache (expires_at);
SELECT brindle_internal.own_rows('public.ai_cache');
SELECT brindle_internal.fill_nulls_on('public.ai_cache');
