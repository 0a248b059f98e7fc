// A write that returned is on disk: a writer process is killed (SIGKILL) in the middle of a
// stream of writes, and every write it acknowledged must be found, whole, in a sound file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/store_test_util.h"

extern char** environ;

namespace brindle::store {
namespace {

struct Ack {
  std::string task_id;
  long long queue_id;
};

// Starts the writer, lets it acknowledge `wanted` writes, kills it, and returns every write it
// acknowledged (lines already in the pipe when it died included).
std::vector<Ack> run_writer_and_kill(const std::filesystem::path& file, int wanted) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string writer = BRINDLE_DURABILITY_WRITER;
  std::string path = file.string();
  char* argv[] = {writer.data(), path.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, writer.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + writer);

  std::vector<Ack> acks;
  FILE* out = fdopen(fds[0], "r");
  char line[256];
  bool killed = false;
  while (std::fgets(line, sizeof line, out)) {
    std::istringstream in(line);
    Ack ack;
    if (in >> ack.task_id >> ack.queue_id) acks.push_back(ack);
    if (!killed && static_cast<int>(acks.size()) >= wanted) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  std::fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(killed) << "the writer stopped by itself";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return acks;
}

TEST(Durability, EveryAcknowledgedWriteSurvivesTheWriterBeingKilled) {
  testing::TempDir dir;
  auto file = dir / "brindle.db";
  std::vector<Ack> all;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto acks = run_writer_and_kill(file, 150 + 97 * round);
    ASSERT_FALSE(acks.empty());
    all.insert(all.end(), acks.begin(), acks.end());

    auto db = BrindleDB::open(file);
    EXPECT_EQ(db->sqlite().query_text("PRAGMA integrity_check"), "ok");
    long long last_queue_id = 0;
    for (const Ack& ack : all) {
      auto task = db->tasks.get(ack.task_id);
      ASSERT_TRUE(task) << ack.task_id;
      EXPECT_EQ((*task)["description"].get<std::string>().size(), 3000u);
      auto entry = db->syncQueue.get(ack.queue_id);
      ASSERT_TRUE(entry) << ack.queue_id;
      EXPECT_EQ((*entry)["entity_id"], ack.task_id);
      EXPECT_GT(ack.queue_id, last_queue_id);  // queue ids keep growing across crashes
      last_queue_id = ack.queue_id;
    }
    // At most the one write in flight at the kill may have landed without its acknowledgement.
    EXPECT_LE(db->tasks.count(), all.size() + round + 1);
    EXPECT_EQ(db->tasks.count(), db->syncQueue.count());  // record and queue entry land together
  }
}

}  // namespace
}  // namespace brindle::store
