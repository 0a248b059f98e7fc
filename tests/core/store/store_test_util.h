// Helpers shared by the local database's tests: a private temporary folder, file digests and a
// few record makers.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "store/uuid.h"

namespace brindle::store::testing {

// A fresh folder under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brindle-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A task as the tasks store would write it, with a few fields no index knows about.
inline nlohmann::json make_task(const std::string& user_id, const std::string& status, int n = 0) {
  return {
      {"id", new_uuid_v4()},
      {"user_id", user_id},
      {"title", "Task " + std::to_string(n)},
      {"status", status},
      {"priority", n % 3 == 0 ? "high" : (n % 3 == 1 ? "medium" : "low")},
      {"parent_task_id", nullptr},
      {"created_at", "2026-03-15T09:00:00.000Z"},
      {"updated_at", "2026-03-15T09:00:00.000Z"},
      {"synced", false},
      {"version", 1},
      {"subtasks", nlohmann::json::array()},
  };
}

}  // namespace brindle::store::testing
