-- Small helpers shared by the tables.

-- True when the statement runs for a REST caller (signed in or not) rather than for
-- trusted server code (service_role, the cluster owner, SECURITY DEFINER functions).
CREATE OR REPLACE FUNCTION brindle_internal.is_rest_caller() RETURNS boolean
LANGUAGE sql STABLE
AS $$
  SELECT current_user IN ('anon', 'authenticated')
$$;

-- An administrator: app_metadata role "admin" in the caller's token, or the profile
-- flag is_admin (which only trusted server code can set). Trusted server code counts
-- as administrator too.
CREATE OR REPLACE FUNCTION brindle_internal.is_admin() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER
SET search_path = pg_catalog, public
AS $$
BEGIN
  -- Inside SECURITY DEFINER current_user is the owner; the role switched to by the
  -- gateway is visible through the claims and the outer role setting.
  IF coalesce(current_setting('role', true), 'none') NOT IN ('anon', 'authenticated') THEN
    RETURN true;
  END IF;
  IF coalesce(auth.jwt() -> 'app_metadata' ->> 'role', '') = 'admin' THEN
    RETURN true;
  END IF;
  RETURN EXISTS (SELECT 1 FROM public.profiles p WHERE p.id = auth.uid() AND p.is_admin);
END
$$;
GRANT EXECUTE ON FUNCTION brindle_internal.is_rest_caller(), brindle_internal.is_admin()
  TO anon, authenticated, service_role;

-- Keeps updated_at current on every change made without an explicit new value.
CREATE OR REPLACE FUNCTION brindle_internal.touch_updated_at() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.updated_at IS NOT DISTINCT FROM OLD.updated_at THEN
    NEW.updated_at := now();
  END IF;
  RETURN NEW;
END
$$;

-- Ownership never moves through an update made by a REST caller: a user editing a
-- row shared with them (whose client may send its own id as user_id) leaves the row
-- with its owner.
CREATE OR REPLACE FUNCTION brindle_internal.keep_owner() RETURNS trigger
LANGUAGE plpgsql
AS $$
BEGIN
  IF brindle_internal.is_rest_caller() AND NEW.user_id IS DISTINCT FROM OLD.user_id THEN
    NEW.user_id := OLD.user_id;
  END IF;
  RETURN NEW;
END
$$;

-- The usual access rules of a table whose rows belong to one user (column user_id):
-- the owner reads and writes their rows, nobody else sees them, ownership never moves,
-- signed-out callers get nothing. `writable` false leaves out UPDATE and DELETE for
-- append-only records. Used by the migrations below; idempotent.
CREATE OR REPLACE FUNCTION brindle_internal.own_rows(p_table regclass, writable boolean DEFAULT true)
RETURNS void
LANGUAGE plpgsql
AS $$
DECLARE
  t text := p_table::text;
  base text := (SELECT c.relname FROM pg_class c WHERE c.oid = p_table);
BEGIN
  EXECUTE format('ALTER TABLE %s ENABLE ROW LEVEL SECURITY', t);
  EXECUTE format('ALTER TABLE %s ALTER COLUMN user_id SET DEFAULT auth.uid()', t);
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', base || '_select', t);
  EXECUTE format('CREATE POLICY %I ON %s FOR SELECT TO authenticated USING (user_id = (SELECT auth.uid()))',
                 base || '_select', t);
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', base || '_insert', t);
  EXECUTE format('CREATE POLICY %I ON %s FOR INSERT TO authenticated WITH CHECK (user_id = (SELECT auth.uid()))',
                 base || '_insert', t);
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', base || '_update', t);
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', base || '_delete', t);
  EXECUTE format('REVOKE ALL ON %s FROM PUBLIC, anon, authenticated', t);
  EXECUTE format('GRANT ALL ON %s TO service_role', t);
  IF writable THEN
    EXECUTE format('CREATE POLICY %I ON %s FOR UPDATE TO authenticated USING (user_id = (SELECT auth.uid())) '
                   'WITH CHECK (user_id = (SELECT auth.uid()))', base || '_update', t);
    EXECUTE format('CREATE POLICY %I ON %s FOR DELETE TO authenticated USING (user_id = (SELECT auth.uid()))',
                   base || '_delete', t);
    EXECUTE format('GRANT SELECT, INSERT, UPDATE, DELETE ON %s TO authenticated', t);
    EXECUTE format('DROP TRIGGER IF EXISTS %I ON %s', base || '_keep_owner', t);
    EXECUTE format('CREATE TRIGGER %I BEFORE UPDATE ON %s FOR EACH ROW '
                   'EXECUTE FUNCTION brindle_internal.keep_owner()', base || '_keep_owner', t);
  ELSE
    EXECUTE format('GRANT SELECT, INSERT ON %s TO authenticated', t);
  END IF;
END
$$;
REVOKE ALL ON FUNCTION brindle_internal.own_rows(regclass, boolean) FROM PUBLIC;

-- Clients send whole records in which a field they never set arrives as null. For the
-- NOT NULL columns that have a default, such a null means "the default" on insert (and so
-- on an upsert, whose row is built as an insert first) and "unchanged" on a plain update,
-- instead of failing the write. The defaults are read from the
-- catalogue once, when the trigger is attached (fill_nulls_on(table)); now() and
-- auth.uid() defaults are evaluated per row.
CREATE OR REPLACE FUNCTION brindle_internal.fill_nulls() RETURNS trigger
LANGUAGE plpgsql
AS $$
DECLARE
  defaults jsonb := TG_ARGV[0]::jsonb;
  new_row jsonb := to_jsonb(NEW);
  old_row jsonb := CASE WHEN TG_OP = 'UPDATE' THEN to_jsonb(OLD) END;
  patch jsonb := '{}'::jsonb;
  k text;
  v jsonb;
BEGIN
  FOR k, v IN SELECT * FROM jsonb_each(defaults) LOOP
    IF new_row -> k IS NULL OR new_row -> k = 'null'::jsonb THEN
      IF old_row IS NOT NULL THEN
        patch := patch || jsonb_build_object(k, old_row -> k);
      ELSIF v = '"@now"'::jsonb THEN
        patch := patch || jsonb_build_object(k, now());
      ELSIF v = '"@uid"'::jsonb THEN
        patch := patch || jsonb_build_object(k, auth.uid());
      ELSE
        patch := patch || jsonb_build_object(k, v);
      END IF;
    END IF;
  END LOOP;
  IF patch <> '{}'::jsonb THEN
    NEW := jsonb_populate_record(NEW, patch);
  END IF;
  RETURN NEW;
END
$$;

CREATE OR REPLACE FUNCTION brindle_internal.fill_nulls_on(p_table regclass) RETURNS void
LANGUAGE plpgsql
AS $$
DECLARE
  defaults jsonb := '{}'::jsonb;
  col record;
  v jsonb;
  base text := (SELECT c.relname FROM pg_class c WHERE c.oid = p_table);
BEGIN
  FOR col IN
    SELECT a.attname, pg_get_expr(d.adbin, d.adrelid) AS expr
    FROM pg_attribute a JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
    WHERE a.attrelid = p_table AND a.attnum > 0 AND NOT a.attisdropped AND a.attnotnull
      AND a.attname <> 'id'
  LOOP
    IF col.expr = 'now()' THEN
      v := '"@now"';
    ELSIF col.expr = 'auth.uid()' THEN
      v := '"@uid"';
    ELSE
      EXECUTE format('SELECT to_jsonb(%s)', col.expr) INTO v;
    END IF;
    defaults := defaults || jsonb_build_object(col.attname, v);
  END LOOP;
  EXECUTE format('DROP TRIGGER IF EXISTS %I ON %s', base || '_00_fill_nulls', p_table);
  IF defaults <> '{}'::jsonb THEN
    EXECUTE format('CREATE TRIGGER %I BEFORE INSERT OR UPDATE ON %s FOR EACH ROW '
                   'EXECUTE FUNCTION brindle_internal.fill_nulls(%L)', base || '_00_fill_nulls', p_table, defaults);
  END IF;
END
$$;
REVOKE ALL ON FUNCTION brindle_internal.fill_nulls_on(regclass) FROM PUBLIC;
