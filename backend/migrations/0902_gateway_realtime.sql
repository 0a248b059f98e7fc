-- Row-change feed for realtime subscriptions. A trigger on each subscribed table sends a small
-- notice (table, operation, primary key, owner) on channel `brindle_realtime` when the change
-- commits; the gateway LISTENs, reads the row again as each subscriber (row-level security
-- decides who sees it) and pushes it over the WebSocket.
CREATE SCHEMA IF NOT EXISTS brindle_realtime;
REVOKE ALL ON SCHEMA brindle_realtime FROM PUBLIC;

-- TG_ARGV: the owner column (whose value must equal the subscriber's id for a deletion to be
-- sent, since a deleted row cannot be read again), then the primary-key columns.
CREATE OR REPLACE FUNCTION brindle_realtime.notify_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER
SET search_path = pg_catalog
AS $$
DECLARE
  src jsonb := to_jsonb(CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END);
  key jsonb := '{}'::jsonb;
  notice jsonb;
  i int;
BEGIN
  FOR i IN 1 .. TG_NARGS - 1 LOOP
    key := key || jsonb_build_object(TG_ARGV[i], src -> TG_ARGV[i]);
  END LOOP;
  notice := jsonb_build_object(
    'schema', TG_TABLE_SCHEMA, 'table', TG_TABLE_NAME, 'type', TG_OP,
    'commit_timestamp', to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
    'key', key, 'owner', src ->> TG_ARGV[0]);
  -- Deleted rows travel whole when they fit in a notice, so subscription filters can be checked.
  IF TG_OP = 'DELETE' AND octet_length(src::text) < 6000 THEN
    notice := notice || jsonb_build_object('old_row', src);
  END IF;
  PERFORM pg_notify('brindle_realtime', notice::text);
  RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION brindle_realtime.enable(p_table regclass, p_owner_column text) RETURNS void
LANGUAGE plpgsql
SET search_path = pg_catalog
AS $$
DECLARE
  args text;
BEGIN
  SELECT string_agg(quote_literal(a.attname), ', ' ORDER BY array_position(i.indkey::int2[], a.attnum))
  INTO args
  FROM pg_index i
  JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey::int2[])
  WHERE i.indrelid = p_table AND i.indisprimary;
  IF args IS NULL THEN
    RAISE EXCEPTION 'table % has no primary key', p_table;
  END IF;
  EXECUTE format('DROP TRIGGER IF EXISTS brindle_realtime_changes ON %s', p_table);
  EXECUTE format('CREATE TRIGGER brindle_realtime_changes AFTER INSERT OR UPDATE OR DELETE ON %s '
                 'FOR EACH ROW EXECUTE FUNCTION brindle_realtime.notify_change(%s, %s)',
                 p_table, quote_literal(p_owner_column), args);
END
$$;

DO $$
BEGIN
  IF to_regclass('public.profiles') IS NOT NULL THEN
    PERFORM brindle_realtime.enable('public.profiles', 'id');
  END IF;
  IF to_regclass('public.resource_notifications') IS NOT NULL THEN
    PERFORM brindle_realtime.enable('public.resource_notifications', 'user_id');
  END IF;
END
$$;
