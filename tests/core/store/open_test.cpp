// Opening the database file: a new one, the settings it gets, the application's shared
// instance, and files that must be refused and left exactly as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/store_test_util.h"

namespace brindle::store {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// Keeps only the nine permission bits, so 0600 means owner read and write. A file that cannot be
// stat'ed yields 0, which never equals an expected mode.
unsigned mode_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(OpenDatabase, ANewFileIsTheOwnersOnlyAndKeepsAWriteAheadLogFlushedOnEveryCommit) {
  TempDir dir;
  auto file = dir / "brindle.db";
  auto db = BrindleDB::open(file);
  // The write comes before the checks, so the database has had a commit for its log.
  db->tasks.add(testing::make_task(new_uuid_v4(), "todo"));
  EXPECT_EQ(mode_of(file), 0600u);
  ASSERT_TRUE(std::filesystem::exists(dir / "brindle.db-wal"));
  EXPECT_EQ(mode_of(dir / "brindle.db-wal"), 0600u);
  EXPECT_EQ(db->sqlite().query_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(db->sqlite().query_int("PRAGMA synchronous"), 2);  // FULL
}

TEST(OpenDatabase, AnExistingFileReadableByOthersIsClosedToThemAndAnEmptyFileStartsFresh) {
  TempDir dir;
  auto file = dir / "brindle.db";
  // The empty file is group- and world-readable. Open must build the schema up to kSchemaVersion
  // in it and narrow its mode to 0600.
  write_bytes(file, "");
  ::chmod(file.c_str(), 0644);
  auto db = BrindleDB::open(file);
  EXPECT_EQ(db->version(), kSchemaVersion);
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(OpenDatabase, TheApplicationsInstanceLivesInTheDataFolder) {
  TempDir dir;
  ::setenv("BRINDLE_DATA_DIR", dir.path().c_str(), 1);
  // db() takes its folder from BRINDLE_DATA_DIR, which is set just above. Both calls must return
  // the same object.
  BrindleDB& shared = db();
  EXPECT_EQ(shared.path(), dir / "brindle.db");
  EXPECT_EQ(&db(), &shared);
  shared.notes.put({{"id", new_uuid_v4()}, {"user_id", new_uuid_v4()}, {"title", "x"}});
  EXPECT_EQ(db().notes.count(), 1u);
  ::unsetenv("BRINDLE_DATA_DIR");
}

TEST(OpenDatabase, AFileThatIsNotOursIsRefusedAndLeftByteForByteAsItWas) {
  TempDir dir;
  // A fixed seed keeps the noise the same on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string noise(16384, '\0');
  for (char& c : noise) c = static_cast<char>(rng());

  // A valid database of ours, except that a newer release wrote it.
  auto newer = dir / "newer.db";
  {
    // The inner scope closes this connection before the file is opened again below.
    auto db = BrindleDB::open(newer);
    db->tasks.add(testing::make_task(new_uuid_v4(), "todo"));
    // A user_version one above kSchemaVersion makes an otherwise valid file look as if a newer
    // release wrote it.
    db->sqlite().exec("PRAGMA user_version = " + std::to_string(kSchemaVersion + 1));
  }
  // Someone else's SQLite file.
  auto foreign = dir / "foreign.db";
  {
    SqliteDb other(foreign, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, codes::kDatabaseError);
    other.exec("CREATE TABLE accounts (id INTEGER PRIMARY KEY, secret TEXT); INSERT INTO accounts VALUES (1, 'x')");
  }
  // ...and one that even claims a schema version.
  auto versioned = dir / "versioned.db";
  {
    SqliteDb other(versioned, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, codes::kDatabaseError);
    other.exec("CREATE TABLE tasks (id INTEGER PRIMARY KEY); PRAGMA user_version = 3");
  }
  auto text = dir / "text.db";
  write_bytes(text, "These are my notes, not a database.\n");
  auto random = dir / "random.db";
  write_bytes(random, noise);
  auto torn = dir / "torn.db";
  // The 16-character std::string keeps the terminating NUL of the SQLite header. With 4,080 noise
  // bytes appended, the file is 4,096 bytes.
  write_bytes(torn, std::string("SQLite format 3", 16) + noise.substr(0, 4080));

  const std::vector<std::pair<std::filesystem::path, const char*>> cases = {
      {newer, codes::kNewerDatabase}, {foreign, codes::kNotADatabase},
      {versioned, codes::kNotADatabase}, {text, codes::kNotADatabase},
      {random, codes::kNotADatabase}, {torn, codes::kNotADatabase},
  };
  for (const auto& [file, code] : cases) {
    SCOPED_TRACE(file.filename().string());
    ::chmod(file.c_str(), 0640);
    std::string before = read_bytes(file);
    // Opening twice shows that the first refusal left nothing behind that changes the second
    // attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        BrindleDB::open(file);
        ADD_FAILURE() << "opened";
      } catch (const Error& e) {
        EXPECT_EQ(e.code(), code) << e.what();
        // The error message must name the file that was refused.
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_EQ(mode_of(file), 0640u);
  }
}

}  // namespace
}  // namespace brindle::store
