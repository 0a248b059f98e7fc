-- Server-side AI bookkeeping: embeddings of notes and tasks and their work queue, the
-- cost of each AI request, and the credit counter. No vector extension is available, so
-- vectors are plain float8 arrays and similarity is computed here in SQL.

CREATE TABLE IF NOT EXISTS public.embeddings (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  resource_type text NOT NULL CHECK (resource_type IN ('note', 'task')),
  resource_id uuid NOT NULL,
  content_hash text,
  model text,
  embedding double precision[] NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (resource_type, resource_id),
  CHECK (cardinality(embedding) > 0)
);
CREATE INDEX IF NOT EXISTS embeddings_user_idx ON public.embeddings (user_id, resource_type);
-- Read-only for users (the server writes them).
ALTER TABLE public.embeddings ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS embeddings_select ON public.embeddings;
CREATE POLICY embeddings_select ON public.embeddings FOR SELECT TO authenticated USING (user_id = (SELECT auth.uid()));
REVOKE ALL ON public.embeddings FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public.embeddings TO authenticated;
GRANT ALL ON public.embeddings TO service_role;

CREATE TABLE IF NOT EXISTS public.embedding_queue (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  resource_type text NOT NULL CHECK (resource_type IN ('note', 'task')),
  resource_id uuid NOT NULL,
  status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'processing', 'completed', 'failed')),
  attempts integer NOT NULL DEFAULT 0,
  last_error text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  processed_at timestamptz
);
-- One open entry per resource: asking again while one waits changes nothing.
CREATE UNIQUE INDEX IF NOT EXISTS embedding_queue_open_idx ON public.embedding_queue (resource_type, resource_id)
  WHERE status IN ('pending', 'processing');
CREATE INDEX IF NOT EXISTS embedding_queue_status_idx ON public.embedding_queue (status, created_at);
CREATE INDEX IF NOT EXISTS embedding_queue_user_idx ON public.embedding_queue (user_id, status);
ALTER TABLE public.embedding_queue ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS embedding_queue_select ON public.embedding_queue;
CREATE POLICY embedding_queue_select ON public.embedding_queue FOR SELECT TO authenticated USING (user_id = (SELECT auth.uid()));
REVOKE ALL ON public.embedding_queue FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public.embedding_queue TO authenticated;
GRANT ALL ON public.embedding_queue TO service_role;

CREATE TABLE IF NOT EXISTS public.ai_cost_tracking (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  operation text NOT NULL,
  provider text,
  model text,
  input_tokens integer NOT NULL DEFAULT 0,
  output_tokens integer NOT NULL DEFAULT 0,
  tokens_used integer NOT NULL DEFAULT 0,
  estimated_cost numeric(12, 6) NOT NULL DEFAULT 0,
  from_cache boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS ai_cost_tracking_user_idx ON public.ai_cost_tracking (user_id, created_at DESC);
CREATE INDEX IF NOT EXISTS ai_cost_tracking_model_idx ON public.ai_cost_tracking (provider, model);
ALTER TABLE public.ai_cost_tracking ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS ai_cost_tracking_select ON public.ai_cost_tracking;
CREATE POLICY ai_cost_tracking_select ON public.ai_cost_tracking FOR SELECT TO authenticated USING (user_id = (SELECT auth.uid()));
REVOKE ALL ON public.ai_cost_tracking FROM PUBLIC, anon, authenticated;
GRANT SELECT ON public.ai_cost_tracking TO authenticated;
GRANT ALL ON public.ai_cost_tracking TO service_role;

-- Cosine similarity of two vectors of the same length, in [-1, 1]; NULL when a length
-- differs or a vector is all zeros.
CREATE OR REPLACE FUNCTION brindle_internal.cosine_similarity(a double precision[], b double precision[])
RETURNS double precision
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
AS $$
  SELECT CASE WHEN cardinality(a) <> cardinality(b) OR na = 0 OR nb = 0 THEN NULL ELSE dot / (sqrt(na) * sqrt(nb)) END
  FROM (SELECT sum(x * y) AS dot, sum(x * x) AS na, sum(y * y) AS nb
        FROM unnest(a, b) AS v(x, y)) s
$$;
GRANT EXECUTE ON FUNCTION brindle_internal.cosine_similarity(double precision[], double precision[])
  TO authenticated, service_role;

-- The caller's notes and tasks closest to a query vector: at least match_threshold
-- similar, best first, at most match_count, of one kind ('note', 'task') or both.
CREATE OR REPLACE FUNCTION brindle_internal.match_embeddings(p_user_id uuid, query_embedding double precision[],
                                                             match_threshold double precision DEFAULT 0.3,
                                                             match_count integer DEFAULT 20,
                                                             resource_kind text DEFAULT 'both')
RETURNS TABLE (resource_type text, resource_id uuid, similarity double precision)
LANGUAGE sql STABLE
SET search_path = pg_catalog, public
AS $$
  SELECT e.resource_type, e.resource_id, s.sim
  FROM public.embeddings e
  CROSS JOIN LATERAL (SELECT brindle_internal.cosine_similarity(e.embedding, query_embedding) AS sim) s
  WHERE e.user_id = p_user_id
    AND (resource_kind = 'both' OR e.resource_type = resource_kind)
    AND s.sim >= match_threshold
  ORDER BY s.sim DESC
  LIMIT greatest(match_count, 0)
$$;
REVOKE ALL ON FUNCTION brindle_internal.match_embeddings(uuid, double precision[], double precision, integer, text)
  FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.match_embeddings(uuid, double precision[], double precision, integer, text)
  TO service_role;

-- Queues every live note and task of the user that has no embedding (or whose
-- embedding is older than its last change) and is not already queued; returns how many
-- were added.
CREATE OR REPLACE FUNCTION brindle_internal.queue_missing_embeddings(p_user_id uuid) RETURNS integer
LANGUAGE plpgsql VOLATILE
SET search_path = pg_catalog, public
AS $$
DECLARE
  n integer;
BEGIN
  INSERT INTO public.embedding_queue (user_id, resource_type, resource_id)
  SELECT p_user_id, r.kind, r.id
  FROM (SELECT 'note'::text AS kind, n.id, n.updated_at FROM public.notes n
        WHERE n.user_id = p_user_id AND n.deleted_at IS NULL
        UNION ALL
        SELECT 'task', t.id, t.updated_at FROM public.tasks t
        WHERE t.user_id = p_user_id AND t.deleted_at IS NULL) r
  WHERE NOT EXISTS (SELECT 1 FROM public.embeddings e
                    WHERE e.resource_type = r.kind AND e.resource_id = r.id AND e.updated_at >= r.updated_at)
  ON CONFLICT DO NOTHING;
  GET DIAGNOSTICS n = ROW_COUNT;
  RETURN n;
END
$$;
REVOKE ALL ON FUNCTION brindle_internal.queue_missing_embeddings(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.queue_missing_embeddings(uuid) TO service_role;

-- The figures of the embeddings page for one user.
CREATE OR REPLACE FUNCTION brindle_internal.embedding_stats(p_user_id uuid)
RETURNS TABLE (total_notes bigint, notes_with_embeddings bigint, total_tasks bigint, tasks_with_embeddings bigint,
               pending_queue bigint)
LANGUAGE sql STABLE
SET search_path = pg_catalog, public
AS $$
  SELECT
    (SELECT count(*) FROM public.notes n WHERE n.user_id = p_user_id AND n.deleted_at IS NULL),
    (SELECT count(*) FROM public.notes n WHERE n.user_id = p_user_id AND n.deleted_at IS NULL
       AND EXISTS (SELECT 1 FROM public.embeddings e WHERE e.resource_type = 'note' AND e.resource_id = n.id)),
    (SELECT count(*) FROM public.tasks t WHERE t.user_id = p_user_id AND t.deleted_at IS NULL),
    (SELECT count(*) FROM public.tasks t WHERE t.user_id = p_user_id AND t.deleted_at IS NULL
       AND EXISTS (SELECT 1 FROM public.embeddings e WHERE e.resource_type = 'task' AND e.resource_id = t.id)),
    (SELECT count(*) FROM public.embedding_queue q WHERE q.user_id = p_user_id AND q.status IN ('pending', 'processing'))
$$;
REVOKE ALL ON FUNCTION brindle_internal.embedding_stats(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.embedding_stats(uuid) TO service_role;

-- The AI usage card's figures: tokens over the last 30 days, answers served from the
-- cache (same period), requests since midnight UTC, and the daily allowance.
CREATE OR REPLACE FUNCTION brindle_internal.ai_usage_stats(p_user_id uuid, p_daily_limit integer DEFAULT 20)
RETURNS TABLE (tokens_used bigint, cache_hits bigint, daily_used bigint, daily_limit integer)
LANGUAGE sql STABLE
SET search_path = pg_catalog, public
AS $$
  SELECT
    coalesce((SELECT sum(c.tokens_used) FROM public.ai_cost_tracking c
              WHERE c.user_id = p_user_id AND c.created_at > now() - interval '30 days'), 0)::bigint,
    (SELECT count(*) FROM public.ai_cost_tracking c
     WHERE c.user_id = p_user_id AND c.from_cache AND c.created_at > now() - interval '30 days'),
    (SELECT count(*) FROM public.ai_cost_tracking c
     WHERE c.user_id = p_user_id AND c.created_at >= date_trunc('day', now() AT TIME ZONE 'UTC') AT TIME ZONE 'UTC'),
    p_daily_limit
$$;
REVOKE ALL ON FUNCTION brindle_internal.ai_usage_stats(uuid, integer) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.ai_usage_stats(uuid, integer) TO service_role;

-- Takes one AI credit from the user, atomically. Returns the credits left, or NULL when
-- there was none to take (the caller then refuses the request or needs the user's key).
CREATE OR REPLACE FUNCTION brindle_internal.consume_ai_credit(p_user_id uuid) RETURNS integer
LANGUAGE sql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
  UPDATE public.profiles SET ai_credits = ai_credits - 1, updated_at = now()
  WHERE id = p_user_id AND ai_credits > 0
  RETURNING ai_credits
$$;
REVOKE ALL ON FUNCTION brindle_internal.consume_ai_credit(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION brindle_internal.consume_ai_credit(uuid) TO service_role;
