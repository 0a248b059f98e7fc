-- Database administration functions. They see the whole database, so they are SECURITY
-- DEFINER and refuse (SQLSTATE 42501) anyone but an administrator: a profile with
-- is_admin, a token whose app_metadata.role is "admin", or trusted server code.

CREATE OR REPLACE FUNCTION brindle_internal.require_admin(what text) RETURNS void
LANGUAGE plpgsql STABLE
AS $$
BEGIN
  IF NOT brindle_internal.is_admin() THEN
    RAISE EXCEPTION '%: administrators only', what USING ERRCODE = '42501';
  END IF;
END
$$;
GRANT EXECUTE ON FUNCTION brindle_internal.require_admin(text) TO authenticated, service_role;

-- Statements whose mean time is above min_duration_ms, slowest first, from
-- pg_stat_statements when that extension is installed (empty otherwise).
CREATE OR REPLACE FUNCTION public.get_slow_queries(min_duration_ms integer DEFAULT 100)
RETURNS TABLE (query text, calls bigint, total_time double precision, mean_time double precision,
               max_time double precision, stddev_time double precision)
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  view_name text;
BEGIN
  PERFORM brindle_internal.require_admin('get_slow_queries');
  SELECT format('%I.pg_stat_statements', n.nspname) INTO view_name
  FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace
  WHERE e.extname = 'pg_stat_statements';
  IF view_name IS NULL THEN
    RETURN;
  END IF;
  RETURN QUERY EXECUTE format(
    'SELECT s.query, s.calls, s.total_exec_time, s.mean_exec_time, s.max_exec_time, s.stddev_exec_time '
    'FROM %s s WHERE s.mean_exec_time > $1 ORDER BY s.mean_exec_time DESC LIMIT 50', view_name)
  USING coalesce(min_duration_ms, 0)::double precision;
END
$$;

-- Sizes of the application's tables, largest first.
CREATE OR REPLACE FUNCTION public.get_table_sizes()
RETURNS TABLE (table_name text, total_size text, table_size text, indexes_size text, row_count bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  PERFORM brindle_internal.require_admin('get_table_sizes');
  RETURN QUERY
  SELECT c.relname::text,
         pg_size_pretty(pg_total_relation_size(c.oid)),
         pg_size_pretty(pg_relation_size(c.oid)),
         pg_size_pretty(pg_indexes_size(c.oid)),
         coalesce(s.n_live_tup, 0)::bigint
  FROM pg_class c
  JOIN pg_namespace n ON n.oid = c.relnamespace
  LEFT JOIN pg_stat_user_tables s ON s.relid = c.oid
  WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p')
  ORDER BY pg_total_relation_size(c.oid) DESC, c.relname;
END
$$;

-- Tables read mostly by sequential scans while holding enough rows to matter, with an
-- index suggested for each of their id columns (user_id, *_id) that no index starts with.
CREATE OR REPLACE FUNCTION public.get_missing_indexes()
RETURNS TABLE (table_name text, index_suggestion text, scans bigint, tuples_read bigint, tuples_fetched bigint)
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  PERFORM brindle_internal.require_admin('get_missing_indexes');
  RETURN QUERY
  SELECT s.relname::text,
         format('CREATE INDEX ON %I.%I (%I);', s.schemaname, s.relname, a.attname),
         s.seq_scan::bigint,
         s.seq_tup_read::bigint,
         coalesce(s.idx_tup_fetch, 0)::bigint
  FROM pg_stat_user_tables s
  JOIN pg_attribute a ON a.attrelid = s.relid AND a.attnum > 0 AND NOT a.attisdropped
  WHERE s.schemaname = 'public'
    AND s.seq_scan > coalesce(s.idx_scan, 0)
    AND s.n_live_tup >= 1000
    AND (a.attname = 'user_id' OR a.attname LIKE '%\_id')
    AND NOT EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = s.relid AND i.indkey[0] = a.attnum)
  ORDER BY s.seq_scan DESC, s.relname, a.attname;
END
$$;

CREATE OR REPLACE FUNCTION public.refresh_all_materialized_views() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  v record;
BEGIN
  PERFORM brindle_internal.require_admin('refresh_all_materialized_views');
  FOR v IN SELECT schemaname, matviewname FROM pg_matviews WHERE schemaname IN ('public', 'brindle_internal') LOOP
    EXECUTE format('REFRESH MATERIALIZED VIEW %I.%I', v.schemaname, v.matviewname);
  END LOOP;
END
$$;

-- Removes rows soft-deleted more than 30 days ago from every table that soft-deletes;
-- one row per such table with the number removed.
CREATE OR REPLACE FUNCTION public.cleanup_old_soft_deleted()
RETURNS TABLE (table_name text, deleted_count bigint)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
DECLARE
  t record;
  n bigint;
BEGIN
  PERFORM brindle_internal.require_admin('cleanup_old_soft_deleted');
  FOR t IN
    SELECT c.relname
    FROM pg_class c JOIN pg_namespace ns ON ns.oid = c.relnamespace
    JOIN pg_attribute a ON a.attrelid = c.oid AND a.attname = 'deleted_at' AND NOT a.attisdropped
    WHERE ns.nspname = 'public' AND c.relkind = 'r'
    ORDER BY c.relname
  LOOP
    EXECUTE format('DELETE FROM public.%I WHERE deleted_at < now() - interval ''30 days''', t.relname);
    GET DIAGNOSTICS n = ROW_COUNT;
    table_name := t.relname;
    deleted_count := n;
    RETURN NEXT;
  END LOOP;
END
$$;

REVOKE ALL ON FUNCTION public.get_slow_queries(integer), public.get_table_sizes(), public.get_missing_indexes(),
  public.refresh_all_materialized_views(), public.cleanup_old_soft_deleted() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.get_slow_queries(integer), public.get_table_sizes(), public.get_missing_indexes(),
  public.refresh_all_materialized_views(), public.cleanup_old_soft_deleted() TO authenticated, service_role;
