// The harness itself: a migrated cluster, users with profiles, reset.
#include <gtest/gtest.h>

#include "support/pg_cluster.h"

using brindle::testing::PgCluster;
using brindle::testing::PgSession;

TEST(SchemaHarness, MakesMigratedClusterAndResets) {
  auto& pg = PgCluster::shared();
  // The third argument makes the email confirmed; the password must be stored as a bcrypt hash
  // with cost 10, seen in its "$2b$10$" prefix.
  const std::string id = pg.create_user("ada@example.org", "correct horse", true);
  auto row = pg.exec("SELECT encrypted_password, email_confirmed_at IS NOT NULL AS confirmed FROM auth.users WHERE id = $1",
                     {id});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row.at(0, "encrypted_password")->substr(0, 7), "$2b$10$");
  EXPECT_EQ(*row.at(0, "confirmed"), "t");

  PgSession s(pg.conninfo());
  // begin_as makes auth.uid() return the given id inside the transaction.
  s.begin_as(id, "ada@example.org");
  EXPECT_EQ(s.scalar("SELECT auth.uid()::text"), id);
  s.rollback();

  // reset must empty auth.users while keeping the migration records.
  pg.reset();
  EXPECT_EQ(pg.exec("SELECT count(*) FROM auth.users").rows[0][0], "0");
  EXPECT_NE(pg.exec("SELECT count(*) FROM brindle_internal.schema_migrations").rows[0][0], "0");
}
