// Helper process for the durability test: writes tasks, each with its sync-queue entry in the
// same transaction, to the database named on the command line, and after every commit prints
// "<task id> <queue id>" on its own line. It runs until killed (or after the count given second).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "store/database.h"
#include "store/uuid.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: durability_writer <database file> [count]\n");
    return 2;
  }
  long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;
  try {
    auto db = brindle::store::BrindleDB::open(argv[1]);
    // Several pages per commit, so a kill can land in the middle of one.
    const std::string filler(3000, 'x');
    for (long i = 0; count < 0 || i < count; ++i) {
      nlohmann::json task = {{"id", brindle::store::new_uuid_v4()}, {"user_id", "writer"}, {"title", "Task " + std::to_string(i)},
                             {"status", "todo"}, {"created_at", "2026-03-15T09:00:00.000Z"}, {"synced", false},
                             {"description", filler}};
      auto queue_id = db->transaction([&] {
        db->tasks.put(task);
        return db->syncQueue.add({{"entity_type", "task"}, {"entity_id", task["id"]}, {"operation", "create"},
                                  {"data", task}, {"timestamp", "2026-03-15T09:00:00.000Z"}, {"retry_count", 0}});
      });
      std::printf("%s %lld\n", task["id"].get<std::string>().c_str(), queue_id.get<long long>());
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "durability_writer: %s\n", e.what());
    return 1;
  }
  return 0;
}
