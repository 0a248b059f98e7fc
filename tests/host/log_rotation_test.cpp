#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>

#include "log/log.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

TEST(Log, RotatesTheFileWhenItPasses40000Bytes) {
  const fs::path dir = fs::path(::testing::TempDir()) / "brindle-log-test";
  fs::remove_all(dir);
  auto previous = spdlog::default_logger();
  log::init({.dir = dir, .to_stdout = false});
  spdlog::trace("trace lines are kept too");
  for (int i = 0; i < 120; ++i) spdlog::info("line {} {}", i, std::string(900, 'x'));
  spdlog::default_logger()->flush();
  spdlog::set_default_logger(previous);

  ASSERT_TRUE(fs::exists(dir / "brindle.log"));
  ASSERT_TRUE(fs::exists(dir / "brindle.1.log"));
  // The folder and every file, the rotated ones included, are the owner's alone.
  EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
  for (const char* name : {"brindle.log", "brindle.1.log"})
    EXPECT_EQ(fs::status(dir / name).permissions(), fs::perms::owner_read | fs::perms::owner_write) << name;
  EXPECT_LE(fs::file_size(dir / "brindle.log"), 40'000u);
  EXPECT_LE(fs::file_size(dir / "brindle.1.log"), 40'000u);
  fs::remove_all(dir);
}

TEST(Log, FolderFollowsTheEnvironment) {
  setenv("BRINDLE_LOG_DIR", "/tmp/somewhere", 1);
  EXPECT_EQ(log::log_dir(), "/tmp/somewhere");
  unsetenv("BRINDLE_LOG_DIR");
  setenv("XDG_STATE_HOME", "/tmp/state", 1);
  EXPECT_EQ(log::log_dir(), "/tmp/state/com.brindle.desktop/logs");
  // Without any of them the log has no folder at all, rather than one in the shared /tmp.
  unsetenv("XDG_STATE_HOME");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  unsetenv("HOME");
  EXPECT_TRUE(log::log_dir().empty());
  if (!home.empty()) setenv("HOME", home.c_str(), 1);
}

}  // namespace
}  // namespace brindle
