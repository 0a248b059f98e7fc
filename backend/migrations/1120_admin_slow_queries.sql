-- Slow queries come from pg_stat_statements. The extension can be created on any cluster, but its
-- view only answers when the server preloads the library (shared_preload_libraries); reading it
-- otherwise raises an error. The administration page must then say that the statistics are not
-- collected instead of failing, so the functions below test both before reading.
CREATE EXTENSION IF NOT EXISTS pg_stat_statements WITH SCHEMA extensions;

-- True when pg_stat_statements is installed and its library loaded, so get_slow_queries can answer.
-- Asked of the view itself: the server setting that names preloaded libraries is not readable by
-- every role that may own these functions on a hosted project.
CREATE OR REPLACE FUNCTION brindle_internal.slow_query_statistics_on() RETURNS boolean
LANGUAGE plpgsql STABLE
SET search_path = pg_catalog
AS $$
DECLARE
  view_name text;
BEGIN
  SELECT format('%I.pg_stat_statements', n.nspname) INTO view_name
  FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace
  WHERE e.extname = 'pg_stat_statements';
  IF view_name IS NULL THEN
    RETURN false;
  END IF;
  EXECUTE format('SELECT 1 FROM %s LIMIT 1', view_name);
  RETURN true;
EXCEPTION WHEN object_not_in_prerequisite_state THEN
  -- "pg_stat_statements must be loaded via shared_preload_libraries"
  RETURN false;
END
$$;

-- Whether slow queries are measured on this server; administrators only, like the report itself.
CREATE OR REPLACE FUNCTION public.get_slow_queries_available() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  PERFORM brindle_internal.require_admin('get_slow_queries_available');
  RETURN brindle_internal.slow_query_statistics_on();
END
$$;

-- Statements whose mean time is above min_duration_ms, slowest first; empty when the statistics
-- are not collected (see get_slow_queries_available).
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
  IF NOT brindle_internal.slow_query_statistics_on() THEN
    RETURN;
  END IF;
  SELECT format('%I.pg_stat_statements', n.nspname) INTO view_name
  FROM pg_extension e JOIN pg_namespace n ON n.oid = e.extnamespace
  WHERE e.extname = 'pg_stat_statements';
  RETURN QUERY EXECUTE format(
    'SELECT s.query, s.calls, s.total_exec_time, s.mean_exec_time, s.max_exec_time, s.stddev_exec_time '
    'FROM %s s WHERE s.mean_exec_time > $1 ORDER BY s.mean_exec_time DESC LIMIT 50', view_name)
  USING coalesce(min_duration_ms, 0)::double precision;
END
$$;

REVOKE ALL ON FUNCTION brindle_internal.slow_query_statistics_on(), public.get_slow_queries_available() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.get_slow_queries_available() TO authenticated, service_role;
