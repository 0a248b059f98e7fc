// The update facility against a local HTTPS feed (throwaway certificate) serving releases signed
// with a throwaway minisign key: what verifies is installed, everything else leaves the installed
// version exactly as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "brindle_config.h"
#include "bridge/core_runtime.h"
#include "support/recording_sink.h"
#include "updater/minisign.h"
#include "updater/release_feed.h"
#include "updater/updater.h"
#include "store/settings.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as raw bytes.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates or creates the file and writes `text` byte for byte.
void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// An ASSERT in a void helper returns only from the helper, so the calling setup or test goes on
// after a failed command.
void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Wraps a path in single quotes for the shell; paths must not themselves contain a single quote.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

using testing::RecordingSink;

// One feed server, one release key (and a stranger's key) for the whole suite.
class UpdaterTest : public ::testing::Test {
 protected:
  // Runs once for the suite: a one-day self-signed certificate whose subjectAltName is the
  // loopback IP, so TLS name checks pass; two password-less (-W) minisign key pairs; and an HTTPS
  // file server child whose first stdout line is its port.
  static void SetUpTestSuite() {
    // Named by process id so parallel runs of the suite do not share a folder.
    dir_ = new fs::path(fs::temp_directory_path() / ("brindle-updater-" + std::to_string(::getpid())));
    fs::create_directories(*dir_ / "www");
    const fs::path d = *dir_;
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout " + q(d / "key.pem") + " -out " + q(d / "cert.pem") + " >/dev/null 2>&1");
    run("minisign -G -W -f -p " + q(d / "release.pub") + " -s " + q(d / "release.key") + " >/dev/null");
    run("minisign -G -W -f -p " + q(d / "stranger.pub") + " -s " + q(d / "stranger.key") + " >/dev/null");
    const std::string cmd = std::string("python3 ") + BRINDLE_HOST_TEST_SUPPORT + "/https_file_server.py " +
                            q(d / "www") + " " + q(d / "cert.pem") + " " + q(d / "key.pem");
    // The child's stdout goes into this pipe and the parent reads the port from it.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The child runs the server through `sh -c "exec ..."`, so the shell is replaced and SIGTERM
    // in teardown reaches the server itself.
    server_ = ::fork();
    if (server_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr) << "the feed server did not start";
    // At most 31 characters of the first line are read; atoi gives 0 for a line that is not a
    // number.
    port_ = std::atoi(line);
  }

  // The server is stopped and reaped before its folder is removed.
  static void TearDownTestSuite() {
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
    fs::remove_all(*dir_);
    delete dir_;
  }

  // counter_ gives each test its own install-N and downloads-N under the shared folder. The bundle
  // holds an "old" executable, the bundle marker file and share-old, a file only the old version
  // has, so a whole replacement can be told from an overlay.
  UpdaterTest() : core(bridge::PermissionSet::from_json(config::capabilities_json())) {
    install = *dir_ / ("install-" + std::to_string(counter_));
    downloads = *dir_ / ("downloads-" + std::to_string(counter_++));
    fs::create_directories(downloads);
    bundle = install / "brindle";
    fs::create_directories(bundle / "bin");
    spit(bundle / "bin" / "brindle", "old");
    spit(bundle / "brindle-bundle.json", "{}");
    spit(bundle / "share-old", "kept only by the old version");
  }

  // An updater of version 0.2.0 reading `feed_name`, installed into this test's bundle.
  void start_updater(bridge::CoreRuntime& runtime, const std::string& feed_name) {
    // The feed at `feed_name` is served by the suite's server; trusting its certificate through
    // ca_file is what lets HTTPS succeed.
    updater::UpdaterOptions o;
    o.endpoints = {origin() + "/" + feed_name};
    o.pubkey = slurp(*dir_ / "release.pub");
    o.current_version = "0.2.0";
    o.install_target = updater::InstallTarget{updater::InstallTarget::Kind::kBundle, bundle};
    o.ca_file = (*dir_ / "cert.pem").string();
    o.download_dir = downloads;
    updater::register_updater_commands(runtime, std::move(o));
    runtime.bridge().trust_origin("app://own");
    runtime.start();
  }

  void start(const std::string& feed_name) {
    start_updater(core, feed_name);
    // The sink is attached by a task posted to the core rather than directly, once the core has
    // started.
    core.post([this] { core.events().attach(sink); });
  }

  static std::string origin() { return "https://127.0.0.1:" + std::to_string(port_); }

  // Publishes a release archive made of `entries`, signed by `key`, under `name`, with its feed.
  // The signature names the release as scripts/release does unless `comment` says otherwise.
  static void publish(const std::string& name, const std::vector<std::string>& entries, const std::string& key = "release",
                      const std::string& version = "0.3.0", const std::string& url_path = "",
                      const std::string& comment = "") {
    const fs::path www = *dir_ / "www";
    // Each entry is a spec such as "file:path:content", "exe:path:content", "dir:path" or
    // "link:path:target" handed to make_archive.py.
    std::string cmd = std::string("python3 ") + BRINDLE_HOST_TEST_SUPPORT + "/make_archive.py " + q(www / (name + ".tar.gz"));
    for (const auto& e : entries) cmd += " " + q(e);
    run(cmd);
    // The trusted comment defaults to "brindle <version> linux-x86_64"; e.g. publish("good",
    // kGoodBundle) signs good.tar.gz as "brindle 0.3.0 linux-x86_64" into good.sig.
    run("minisign -S -s " + q(*dir_ / (key + ".key")) + " -m " + q(www / (name + ".tar.gz")) + " -x " +
        q(www / (name + ".sig")) + " -t " + q(comment.empty() ? "brindle " + version + " linux-x86_64" : comment) +
        " >/dev/null");
    // The feed's url is the archive itself unless url_path points elsewhere, e.g. at an altered
    // copy; the signature field holds the whole .sig text.
    const json feed = {
        {"version", version},
        {"notes", "Corrections"},
        {"pub_date", "2026-12-01T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", origin() + (url_path.empty() ? "/" + name + ".tar.gz" : url_path)},
            {"signature", slurp(www / (name + ".sig"))}}}}}};
    spit(www / (name + ".json"), feed.dump());
  }

  bridge::Reply call(const std::string& cmd, json args = json::object()) {
    // Calls as the page "main" from the trusted origin, with events going to this test's sink.
    return core.call_blocking({cmd, "main", "app://own", sink}, std::move(args));
  }

  // The old bundle as it was, with no staging folder beside it and no download kept.
  bool old_version_intact() {
    // Anything in the install folder besides the bundle, or anything in downloads, counts as left
    // behind.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(install))
      if (e.path() != bundle) left.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(downloads)) left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << left.front();
    // The executable still reads "old" and share-old still exists.
    return slurp(bundle / "bin" / "brindle") == "old" && fs::exists(bundle / "share-old");
  }

  static inline fs::path* dir_ = nullptr;
  static inline pid_t server_ = 0;
  static inline int port_ = 0;
  static inline int counter_ = 0;

  bridge::CoreRuntime core;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  fs::path install, downloads, bundle;
};

// "exe:" entries must come out executable and brindle-bundle.json is the marker the updater looks
// for; the not-a-bundle case below lacks it.
const std::vector<std::string> kGoodBundle = {"file:brindle-bundle.json:{}", "exe:bin/brindle:new",
                                              "dir:share", "file:share/readme.txt:0.3.0"};

TEST_F(UpdaterTest, FindsDownloadsWithProgressAndReplacesTheBundle) {
  publish("good", kGoodBundle);
  start("good.json");
  // check returns data and a resource id (rid) naming the found update for the later calls.
  const auto check = call("plugin:updater|check");
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.data["available"], true);
  EXPECT_EQ(check.data["version"], "0.3.0");
  EXPECT_EQ(check.data["currentVersion"], "0.2.0");
  EXPECT_EQ(check.data["date"], "2026-12-01T12:00:00Z");
  EXPECT_EQ(check.data["body"], "Corrections");

  // onEvent names the channel under which progress events reach the sink.
  const auto bytes = call("plugin:updater|download", {{"rid", check.data["rid"]}, {"onEvent", "updater:progress:1"}});
  ASSERT_TRUE(bytes.ok) << bytes.error;
  std::vector<std::string> kinds;
  uint64_t received = 0, announced = 0;
  // Started carries contentLength and each Progress a chunkLength; the chunks must add up to the
  // archive's size.
  for (const auto& [event, payload] : sink->take()) {
    if (event != "updater:progress:1") continue;
    kinds.push_back(payload["event"]);
    if (payload["event"] == "Started") announced = payload["data"]["contentLength"];
    if (payload["event"] == "Progress") received += payload["data"]["chunkLength"].get<uint64_t>();
  }
  const auto size = fs::file_size(*dir_ / "www" / "good.tar.gz");
  EXPECT_EQ(kinds.front(), "Started");
  EXPECT_EQ(kinds.back(), "Finished");
  EXPECT_EQ(announced, size);
  EXPECT_EQ(received, size);
  EXPECT_EQ(slurp(bundle / "bin" / "brindle"), "old") << "downloading alone installs nothing";

  // install joins the update rid with the rid of the downloaded bytes.
  const auto installed = call("plugin:updater|install", {{"updateRid", check.data["rid"]}, {"bytesRid", bytes.data}});
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(slurp(bundle / "bin" / "brindle"), "new");
  EXPECT_EQ(slurp(bundle / "share" / "readme.txt"), "0.3.0");
  EXPECT_FALSE(fs::exists(bundle / "share-old")) << "the bundle is replaced whole, not overlaid";
  // The exe entry's executable bit survives installation.
  EXPECT_NE(fs::status(bundle / "bin" / "brindle").permissions() & fs::perms::owner_exec, fs::perms::none);
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(install)) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<fs::path>{bundle}) << "no staging folder is left";
  // A successful install removes both the staging folder and the download.
  EXPECT_TRUE(fs::is_empty(downloads)) << "the installed download is removed";
}

// Each case is published under its own name and must fail in download_and_install with text
// containing `error`, leaving the old bundle and an empty downloads folder.
TEST_F(UpdaterTest, RefusesWhatDoesNotVerifyOrLeavesTheFolder) {
  const struct {
    const char* name;
    std::vector<std::string> entries;
    const char* key;
    const char* url_path;  // "" = the archive itself
    const char* error;     // part of the refusal text
    const char* comment = "";  // the signature's trusted comment; "" = the release it is published as
  } cases[] = {
      {"tampered", kGoodBundle, "release", "/tampered-altered.tar.gz", "signature"},
      {"stranger", kGoodBundle, "stranger", "", "another key"},
      {"truncated", kGoodBundle, "release", "/truncated/truncated.tar.gz", "Download failed"},
      {"traversal", {"file:brindle-bundle.json:{}", "exe:bin/brindle:new", "file:../escaped:x"}, "release", "",
       "leaves the install folder"},
      {"absolute", {"file:brindle-bundle.json:{}", "exe:bin/brindle:new", "file:/tmp/brindle-absolute:x"}, "release",
       "", "absolute path"},
      {"symlink", {"file:brindle-bundle.json:{}", "link:bin:/etc", "exe:bin/brindle:new"}, "release", "", "is a link"},
      {"not-a-bundle", {"exe:brindle:new"}, "release", "", "not a Brindle bundle"},
      // An older release's archive and signature, offered as 0.3.0 by whoever serves the feed.
      {"older-as-newer", kGoodBundle, "release", "", "which is not newer than the running 0.2.0",
       "brindle 0.1.0 linux-x86_64"},
      {"other-version", kGoodBundle, "release", "", "is for version 0.4.0, not the offered 0.3.0",
       "brindle 0.4.0 linux-x86_64"},
      {"other-target", kGoodBundle, "release", "", "is for linux-aarch64, not linux-x86_64",
       "brindle 0.3.0 linux-aarch64"},
      {"unnamed", kGoodBundle, "release", "", "does not name a Brindle release",
       "timestamp:1767225600\tfile:unnamed.tar.gz\thashed"},
  };
  // Everything is published before any core starts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.name, c.entries, c.key, "0.3.0", c.url_path, c.comment);
    // One byte in the middle of the archive has bit 0x20 flipped and is saved as a separate file
    // that the feed points at, so the signature still covers the unaltered bytes.
    if (std::string(c.name) == "tampered") {
      std::string bytes = slurp(*dir_ / "www" / "tampered.tar.gz");
      bytes[bytes.size() / 2] ^= 0x20;
      spit(*dir_ / "www" / "tampered-altered.tar.gz", bytes);
    }
  }
  // One core per case: the suite's fixture holds one, so the cases run as separate cores here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh core registered against its own feed.
    bridge::CoreRuntime other(bridge::PermissionSet::from_json(config::capabilities_json()));
    start_updater(other, std::string(c.name) + ".json");
    auto call_other = [&](const std::string& cmd, json args) {
      return other.call_blocking({cmd, "main", "app://own", sink}, std::move(args));
    };
    const auto check = call_other("plugin:updater|check", json::object());
    ASSERT_TRUE(check.ok) << check.error;
    // A single call that downloads, verifies and installs.
    const auto result = call_other("plugin:updater|download_and_install", {{"rid", check.data["rid"]}});
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    EXPECT_TRUE(old_version_intact());
    // Neither the "../escaped" nor the absolute entry may have been written anywhere.
    EXPECT_FALSE(fs::exists(install / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/brindle-absolute"));
  }
}

// A release equal to, below, or a prerelease of the running 0.2.0 is not offered even with
// allowDowngrades set; check then answers null.
TEST_F(UpdaterTest, OffersOnlyANewerReleaseAndNeedsItsSettings) {
  // Each correctly signed for what it is; none is newer than the running 0.2.0, whatever the page asks.
  for (const char* version : {"0.2.0", "0.1.9", "0.2.0-rc.1"}) {
    SCOPED_TRACE(version);
    const std::string name = std::string("not-newer-") + version;
    publish(name, kGoodBundle, "release", version);
    bridge::CoreRuntime other(bridge::PermissionSet::from_json(config::capabilities_json()));
    start_updater(other, name + ".json");
    const auto check =
        other.call_blocking({"plugin:updater|check", "main", "app://own", sink}, {{"allowDowngrades", true}});
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_TRUE(check.data.is_null());
  }
  // rids 99 and 98 were never issued, so install answers not_found.
  start("not-newer-0.2.0.json");
  EXPECT_EQ(call("plugin:updater|install", {{"updateRid", 99}, {"bytesRid", 98}}).code, "not_found");
}

// Two runtimes download the same release into one downloads folder; each must get its own folder,
// so exactly two appear.
TEST_F(UpdaterTest, EachDownloadGetsAFreshFolderOnlyItsOwnerCanEnter) {
  publish("private", kGoodBundle);
  {
    // Two updaters of one process in the same state: a folder name derived from that state (the
    // process id, a counter) would be the same for both, and could be prepared by anyone.
    bridge::CoreRuntime first(bridge::PermissionSet::from_json(config::capabilities_json()));
    bridge::CoreRuntime second(bridge::PermissionSet::from_json(config::capabilities_json()));
    for (auto* runtime : {&first, &second}) {
      start_updater(*runtime, "private.json");
      const auto check = runtime->call_blocking({"plugin:updater|check", "main", "app://own", sink}, json::object());
      ASSERT_TRUE(check.ok) << check.error;
      const auto bytes =
          runtime->call_blocking({"plugin:updater|download", "main", "app://own", sink}, {{"rid", check.data["rid"]}});
      ASSERT_TRUE(bytes.ok) << bytes.error;
    }
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(downloads)) {
      folders.push_back(e.path());
      // A real directory, not a symlink, with mode exactly 0700; every file inside is exactly
      // 0600.
      ASSERT_TRUE(e.is_directory() && !e.is_symlink()) << e.path();
      EXPECT_EQ(e.status().permissions(), fs::perms::owner_all) << e.path();
      for (const auto& f : fs::directory_iterator(e.path()))
        EXPECT_EQ(f.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << f.path();
    }
    EXPECT_EQ(folders.size(), 2u);
  }
  // Both runtimes have been destroyed at the end of the scope, taking their uninstalled downloads
  // with them.
  EXPECT_TRUE(fs::is_empty(downloads)) << "a download never installed goes with its updater";
}

// With no endpoints the check fails with the message shown; when the updater is unavailable it
// fails with kUnavailable even with an endpoint set.
TEST(UpdaterSettings, WithoutEndpointsOrKeyOrOutsideTheDesktop) {
  const struct {
    bool available;
    std::vector<std::string> endpoints;
    const char* error;
  } cases[] = {
      {true, {}, "Updater does not have any endpoints set."},
      {false, {"https://127.0.0.1:1/feed.json"}, updater::kUnavailable},
  };
  for (const auto& c : cases) {
    bridge::CoreRuntime core(bridge::PermissionSet::from_json(config::capabilities_json()));
    updater::UpdaterOptions o;
    o.available = c.available;
    o.endpoints = c.endpoints;
    updater::register_updater_commands(core, std::move(o));
    core.bridge().trust_origin("app://own");
    core.start();
    auto sink = std::make_shared<RecordingSink>();
    EXPECT_EQ(core.call_blocking({"plugin:updater|check", "main", "app://own", sink}, json::object()).error, c.error);
  }
}

TEST(UpdaterAutomaticCheck, AtMostEverySixHoursWithTheTimeStoredBeforeChecking) {
  const fs::path d = fs::temp_directory_path() / ("brindle-autocheck-" + std::to_string(::getpid()));
  fs::create_directories(d);
  auto settings = store::Settings::open(d / "settings.db");
  // A fixed start time in milliseconds; now_ms reads `now` by reference, so each case moves the
  // updater's clock by advancing it.
  int64_t now = 1'800'000'000'000;
  bridge::CoreRuntime core(bridge::PermissionSet::from_json(config::capabilities_json()));
  updater::UpdaterOptions o;
  o.endpoints = {"https://127.0.0.1:1/feed.json"};  // nothing listens: every check that runs fails
  o.current_version = "0.2.0";
  o.settings = settings.get();
  o.now_ms = [&now] { return now; };
  updater::register_updater_commands(core, std::move(o));
  core.bridge().trust_origin("app://own");
  core.start();
  auto sink = std::make_shared<RecordingSink>();
  auto call = [&](const std::string& cmd, json args = json::object()) {
    return core.call_blocking({cmd, "main", "app://own", sink}, std::move(args));
  };
  const struct {
    const char* stored;  // value under brindle-update-last-check before the call (nullptr: as left)
    int64_t advance_ms;
    bool runs;
  } cases[] = {
      {nullptr, 0, true},                      // never checked
      {nullptr, 3'600'000, false},             // one hour later
      {nullptr, 5 * 3'600'000 - 1, false},     // one millisecond short of six hours after the first
      {nullptr, 1, true},                      // six hours after the first
      {"not a number", 1, true},               // unreadable: never checked
      {"", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advance_ms);
    // The stored value is written by a task posted to the core, ahead of the call that follows.
    if (c.stored) core.post([&] { settings->set("brindle-update-last-check", c.stored); });
    now += c.advance_ms;
    const auto reply = call("plugin:updater|automaticCheck");
    if (c.runs) {
      EXPECT_FALSE(reply.ok) << "the failing check is reported";
      // The check's own time is stored even though the check then fails.
      EXPECT_EQ(settings->get("brindle-update-last-check"), std::to_string(now)) << "stored even though it failed";
    } else {
      ASSERT_TRUE(reply.ok) << reply.error;
      EXPECT_EQ(reply.data["checked"], false);
    }
  }
  // The flag is kept as the string "true" or "false"; a non-boolean argument answers
  // bad_arguments.
  ASSERT_TRUE(call("plugin:updater|setAutoUpdate", {{"enabled", true}}).ok);
  EXPECT_EQ(call("plugin:updater|getAutoUpdate").data, true);
  EXPECT_EQ(settings->get("brindle-auto-update"), "true");
  ASSERT_TRUE(call("plugin:updater|setAutoUpdate", {{"enabled", false}}).ok);
  EXPECT_EQ(settings->get("brindle-auto-update"), "false");
  EXPECT_EQ(call("plugin:updater|setAutoUpdate", {{"enabled", "yes"}}).code, "bad_arguments");
  core.stop();
  fs::remove_all(d);
}

TEST(Minisign, KeyFormsAndVersionOrder) {
  const fs::path d = fs::temp_directory_path() / ("brindle-minisign-" + std::to_string(::getpid()));
  fs::create_directories(d);
  // A password-less key pair and a signature m.minisig over the file "message".
  run("minisign -G -W -f -p " + q(d / "k.pub") + " -s " + q(d / "k.key") + " >/dev/null");
  spit(d / "m", "message");
  run("minisign -S -s " + q(d / "k.key") + " -m " + q(d / "m") + " >/dev/null");
  const std::string file = slurp(d / "k.pub");
  // Drops the untrusted comment line, keeping only the key line.
  const std::string line = file.substr(file.find('\n') + 1);
  // The setting usually holds the Base64 of the .pub file (its length varies: minisign writes the
  // key id in the untrusted comment without leading zeros).
  std::string b64;
  {
    FILE* p = ::popen(("base64 -w0 " + q(d / "k.pub")).c_str(), "r");
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) b64 += buf;
    ::pclose(p);
  }
  const std::string sig = slurp(d / "m.minisig");
  // verify must accept the full file, the key line alone and the Base64 of the whole file.
  for (const auto& form : {file, line, b64}) updater::verify(updater::parse_public_key(form), sig, "message");
  // One changed letter in the message must fail.
  EXPECT_THROW(updater::verify(updater::parse_public_key(file), sig, "messagE"), std::runtime_error);
  std::string altered_comment = sig;
  // 18 is the length of "\ntrusted comment: ", so the comment's first character is replaced; since
  // the signature also covers the comment, verify must throw.
  altered_comment.replace(altered_comment.find("\ntrusted comment: ") + 18, 1, "X");
  EXPECT_THROW(updater::verify(updater::parse_public_key(file), altered_comment, "message"), std::runtime_error);
  EXPECT_THROW(updater::parse_public_key("not a key"), std::runtime_error);
  fs::remove_all(d);

  // Components compare as numbers (2 < 10), a leading "v" and a missing patch are ignored, a
  // prerelease sorts below its release, numeric prerelease parts compare as numbers and below
  // alphanumeric ones, a longer prerelease with an equal prefix is greater, and build metadata is
  // ignored.
  EXPECT_LT(updater::compare_versions("0.2.0", "0.10.0"), 0);
  EXPECT_EQ(updater::compare_versions("v1.2", "1.2.0"), 0);
  EXPECT_LT(updater::compare_versions("1.0.0-beta", "1.0.0"), 0);
  EXPECT_LT(updater::compare_versions("1.0.0-beta.2", "1.0.0-beta.10"), 0);
  EXPECT_LT(updater::compare_versions("1.0.0-alpha", "1.0.0-alpha.1"), 0);
  EXPECT_LT(updater::compare_versions("1.0.0-2", "1.0.0-alpha"), 0);
  EXPECT_EQ(updater::compare_versions("1.0.0-rc.1+build.7", "1.0.0-rc.1"), 0);
  EXPECT_THROW(updater::compare_versions("one", "1.0.0"), std::runtime_error);
  // A feed whose url and signature sit at the top level, with no platforms map, is rejected.
  EXPECT_THROW(updater::parse_feed(R"({"version":"1.0.0","url":"http://x/a.tar.gz","signature":"s"})", "linux-x86_64"),
               std::runtime_error);
}

}  // namespace
}  // namespace brindle
