// The migrations as a whole: running the runner again changes nothing, and the rules
// that must hold for every object do (row security on every table, nothing for signed-out
// callers, SECURITY DEFINER functions with a fixed search path).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/pg_cluster.h"

using namespace brindle::testing;

namespace {

// A digest of the schema: every relation, column, policy, trigger, function and grant of
// the application's schemas, plus the migration record.
std::string schema_digest(PgCluster& pg) {
  return *pg.exec(R"SQL(
    SELECT md5(string_agg(item, E'\n' ORDER BY item)) FROM (
      SELECT format('rel %s.%s %s rls=%s acl=%s', n.nspname, c.relname, c.relkind, c.relrowsecurity, c.relacl)
      FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
      WHERE n.nspname IN ('public', 'auth', 'storage', 'brindle_internal')
      UNION ALL
      SELECT format('col %s.%s %s %s', a.attrelid::regclass, a.attname, format_type(a.atttypid, a.atttypmod),
                    pg_get_expr(d.adbin, d.adrelid))
      FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace
      LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
      WHERE n.nspname IN ('public', 'auth', 'storage', 'brindle_internal') AND a.attnum > 0 AND NOT a.attisdropped
      UNION ALL
      SELECT format('pol %s.%s %s %s %s', schemaname, tablename, policyname, qual, with_check) FROM pg_policies
      UNION ALL
      SELECT format('trg %s %s', tgrelid::regclass, pg_get_triggerdef(t.oid)) FROM pg_trigger t WHERE NOT tgisinternal
      UNION ALL
      SELECT format('fn %s %s %s', p.oid::regprocedure, md5(p.prosrc), p.proacl)
      FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
      WHERE n.nspname IN ('public', 'auth', 'storage', 'brindle_internal')
      UNION ALL
      SELECT format('mig %s %s %s', name, checksum, applied_at) FROM brindle_internal.schema_migrations
    ) items(item)
  )SQL")
              .rows[0][0];
}

TEST(SchemaMigrations, RunningTheRunnerAgainChangesNothing) {
  auto& pg = PgCluster::shared();
  const std::string before = schema_digest(pg);
  const std::string out = pg.run_migrations();
  EXPECT_EQ(out.find("applied"), std::string::npos) << out;
  EXPECT_EQ(schema_digest(pg), before);
  // Every file of the folder is recorded.
  auto recorded = pg.exec("SELECT count(*) FROM brindle_internal.schema_migrations").rows[0][0];
  EXPECT_NE(recorded, "0");
}

TEST(SchemaMigrations, EveryTableHasRowSecurityAndNothingForSignedOutCallers) {
  auto& pg = PgCluster::shared();
  auto without_rls = pg.exec(R"SQL(
    SELECT n.nspname || '.' || c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 'p') AND n.nspname = 'public' AND NOT c.relrowsecurity ORDER BY 1)SQL");
  std::vector<std::string> names;
  for (auto& r : without_rls.rows) names.push_back(*r[0]);
  EXPECT_THAT(names, ::testing::IsEmpty());

  auto anon = pg.exec(R"SQL(
    SELECT n.nspname || '.' || c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 'p', 'v', 'm') AND n.nspname IN ('public', 'auth', 'brindle_internal')
      AND (has_table_privilege('anon', c.oid, 'SELECT') OR has_table_privilege('anon', c.oid, 'INSERT')
           OR has_table_privilege('anon', c.oid, 'UPDATE') OR has_table_privilege('anon', c.oid, 'DELETE'))
    ORDER BY 1)SQL");
  names.clear();
  for (auto& r : anon.rows) names.push_back(*r[0]);
  EXPECT_THAT(names, ::testing::IsEmpty());

  // Internal tables are out of the users' reach entirely.
  auto internal = pg.exec(R"SQL(
    SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind = 'r' AND n.nspname = 'brindle_internal'
      AND has_table_privilege('authenticated', c.oid, 'SELECT'))SQL");
  EXPECT_TRUE(internal.empty());
}

TEST(SchemaMigrations, SecurityDefinerFunctionsFixTheirSearchPath) {
  auto& pg = PgCluster::shared();
  auto loose = pg.exec(R"SQL(
    SELECT p.oid::regprocedure::text FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
    WHERE p.prosecdef AND n.nspname IN ('public', 'auth', 'brindle_internal')
      AND NOT EXISTS (SELECT 1 FROM unnest(coalesce(p.proconfig, '{}')) c WHERE c LIKE 'search_path=%')
    ORDER BY 1)SQL");
  std::vector<std::string> names;
  for (auto& r : loose.rows) names.push_back(*r[0]);
  EXPECT_THAT(names, ::testing::IsEmpty());
}

TEST(SchemaMigrations, RunnerRefusesAFailingFileAndKeepsNoTrace) {
  // A migration that fails is rolled back whole and not recorded, and the run fails.
  auto& pg = PgCluster::shared();
  char dir_template[] = "/dev/shm/brindle-migrations-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  {
    std::ofstream(dir + "/9990_probe_ok.sql") << "CREATE TABLE public.probe_ok (id int);\n";
    std::ofstream(dir + "/9991_probe_bad.sql") << "CREATE TABLE public.probe_bad (id int);\nSELECT 1/0;\n";
  }
  int rc = system(("'" + migrations_dir() + "/migrate' '" + pg.conninfo() + "' '" + dir + "' >/dev/null 2>&1").c_str());
  EXPECT_NE(rc, 0);
  EXPECT_EQ(pg.exec("SELECT to_regclass('public.probe_ok') IS NOT NULL").rows[0][0], "t");
  EXPECT_EQ(pg.exec("SELECT to_regclass('public.probe_bad') IS NULL").rows[0][0], "t");
  EXPECT_EQ(pg.exec("SELECT count(*) FROM brindle_internal.schema_migrations WHERE name LIKE '999%'").rows[0][0], "1");
  pg.exec("DROP TABLE public.probe_ok; DELETE FROM brindle_internal.schema_migrations WHERE name LIKE '999%'");
  std::filesystem::remove_all(dir);
}

TEST(SchemaMigrations, RunnerRefusesOddFileNamesBeforeApplyingAnything) {
  // File names are spliced into the runner's SQL: anything but [A-Za-z0-9_.-] stops the
  // run before the first file is sent.
  auto& pg = PgCluster::shared();
  char dir_template[] = "/dev/shm/brindle-migrations-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  {
    std::ofstream(dir + "/9980_probe_first.sql") << "CREATE TABLE public.probe_first (id int);\n";
    std::ofstream(dir + "/9981_x');DROP TABLE x;--.sql") << "SELECT 1;\n";
  }
  int rc = system(("'" + migrations_dir() + "/migrate' '" + pg.conninfo() + "' '" + dir + "' >/dev/null 2>&1").c_str());
  EXPECT_NE(rc, 0);
  EXPECT_EQ(pg.exec("SELECT to_regclass('public.probe_first') IS NULL").rows[0][0], "t");
  EXPECT_EQ(pg.exec("SELECT count(*) FROM brindle_internal.schema_migrations WHERE name LIKE '998%'").rows[0][0], "0");
  std::filesystem::remove_all(dir);
}

}  // namespace
