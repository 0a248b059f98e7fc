// The command bridge with the shell's command groups, driven the way a page drives it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "accounts/accounts_commands.h"
#include "app/install.h"
#include "brindle_config.h"
#include "bridge/core_runtime.h"
#include "store/store_services.h"
#include "support/recording_sink.h"
#include "commands/shell_commands.h"

namespace brindle {
namespace {

using nlohmann::json;

using testing::RecordingSink;

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : core(bridge::PermissionSet::from_json(config::capabilities_json())) {
    host::register_shell_commands(core, {});
    core.bridge().trust_origin("app://own");
    core.start();
    core.post([this] { core.events().attach(sink); });
  }

  bridge::Reply call(const std::string& cmd, json args = json::object(), std::string window = "main",
                     std::string origin = "app://own") {
    return core.call_blocking({cmd, std::move(window), std::move(origin), sink}, std::move(args));
  }

  bridge::CoreRuntime core;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

TEST_F(BridgeTest, AppIdentity) {
  EXPECT_EQ(call("plugin:app|version").data, "0.2.0");
  EXPECT_EQ(call("plugin:app|name").data, "brindle");
  EXPECT_EQ(call("plugin:app|identifier").data, "com.brindle.desktop");
}

TEST_F(BridgeTest, RefusesWhatThePermissionSetDoesNotGrant) {
  const struct {
    const char* command;
    const char* window;
    const char* origin;
  } cases[] = {
      {"plugin:log|log", "main", "app://own"},
      {"plugin:shell|execute", "main", "app://own"},
      {"plugin:app|version", "other", "app://own"},         // another window
      {"plugin:app|version", "main", "https://evil.test"},  // a foreign page in the window
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + std::string(" ") + c.window + " " + c.origin);
    const auto reply = call(c.command, json::object(), c.window, c.origin);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.code, "not_allowed");
    EXPECT_EQ(reply.error, std::string("Command ") + c.command + " not allowed by ACL");
  }
}

TEST_F(BridgeTest, MalformedCallsAreRejectedWithAClearText) {
  auto reply = call("plugin:path|join", json::array());
  EXPECT_EQ(reply.code, "bad_request");
  EXPECT_EQ(reply.error, "plugin:path|join: arguments must be a JSON object");

  reply = call("plugin:path|join", {{"paths", "not a list"}});
  EXPECT_EQ(reply.code, "bad_arguments");
  EXPECT_EQ(reply.error, "plugin:path|join: paths must be a list of strings");

  reply = call("plugin:path|basename", json::object());
  EXPECT_EQ(reply.error, "plugin:path|basename: path is required");

  for (const char* body : {"not json", "[1]", "{\"args\":{}}", "{\"cmd\":42}"}) {
    const auto parsed = bridge::Bridge::parse_request(body);
    ASSERT_TRUE(std::holds_alternative<bridge::Reply>(parsed)) << body;
    EXPECT_EQ(std::get<bridge::Reply>(parsed).code, "bad_request");
  }
}

TEST_F(BridgeTest, PlatformLimitsAreReportedNotFaked) {
  for (const char* cmd : {"plugin:window|inner_size", "plugin:webview|webview_size", "plugin:menu|new",
                          "plugin:tray|new", "plugin:image|new"}) {
    const auto reply = call(cmd);
    EXPECT_FALSE(reply.ok) << cmd;
    EXPECT_EQ(reply.code, "unsupported") << cmd;
    EXPECT_EQ(reply.error, std::string(cmd) + " is not supported on this platform");
  }
  const auto check = call("plugin:updater|check");
  EXPECT_EQ(check.error, "Updater does not have any endpoints set.");
}

TEST_F(BridgeTest, PathCommands) {
  const struct {
    const char* cmd;
    json args;
    json expected;
  } cases[] = {
      {"plugin:path|basename", {{"path", "/a/b/report.pdf"}}, "report.pdf"},
      {"plugin:path|basename", {{"path", "/a/b/report.pdf"}, {"ext", ".pdf"}}, "report"},
      {"plugin:path|dirname", {{"path", "/a/b/report.pdf"}}, "/a/b"},
      {"plugin:path|extname", {{"path", "/a/b/report.pdf"}}, "pdf"},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, false},
      {"plugin:path|join", {{"paths", {"/a", "b/../c", "d"}}}, "/a/c/d"},
      {"plugin:path|normalize", {{"path", "/a/./b/../c/"}}, "/a/c/"},
      {"plugin:path|resolve", {{"paths", {"/x", "y", "/z"}}}, "/z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    const auto reply = call(c.cmd, c.args);
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.data, c.expected);
  }
  setenv("BRINDLE_DATA_DIR", ::testing::TempDir().c_str(), 1);
  const auto dir = call("plugin:path|resolve_directory", {{"directory", "appData"}, {"path", "x.json"}});
  EXPECT_EQ(dir.data, (std::filesystem::path(::testing::TempDir()) / "x.json").lexically_normal().string());
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "../etc"}}).code, "bad_arguments");
}

TEST_F(BridgeTest, EventsReachAttachedPages) {
  const auto listened = call("plugin:event|listen", {{"event", "store:tasks"}});
  ASSERT_TRUE(listened.ok);
  EXPECT_TRUE(listened.data["id"].is_number_integer());
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "store:tasks"}, {"payload", {{"n", 1}}}}).ok);
  ASSERT_TRUE(call("plugin:event|emit_to", {{"target", "elsewhere"}, {"event", "x"}}).ok);
  EXPECT_EQ(call("plugin:event|emit", {{"event", "bad name!"}}).code, "bad_arguments");
  ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "store:tasks"}, {"eventId", listened.data["id"]}}).ok);
  std::lock_guard lock(sink->mutex);
  ASSERT_EQ(sink->received.size(), 1u);
  EXPECT_EQ(sink->received[0].first, "store:tasks");
  EXPECT_EQ(sink->received[0].second, json({{"n", 1}}));
}

TEST(CommandRegistry, RefusesToRegisterANameTwice) {
  bridge::CommandRegistry registry;
  registry.add_sync("plugin:x|y", [](auto&, auto&) { return json(nullptr); });
  EXPECT_THROW(registry.add_sync("plugin:x|y", [](auto&, auto&) { return json(nullptr); }), std::logic_error);
}

TEST(PermissionSetDocument, EveryGrantedShellCommandIsImplemented) {
  bridge::CoreRuntime core(bridge::PermissionSet::from_json(config::capabilities_json()));
  host::register_shell_commands(core, {});
  const auto granted = bridge::PermissionSet::from_json(config::capabilities_json());
  // The core's own groups (auth, sync, tasks, ...) are registered by their subsystems.
  const std::set<std::string> shell_groups{"app", "event", "image", "menu", "path",
                                           "resources", "tray", "webview", "window", "updater",
                                           "process"};
  for (const auto& name : granted.commands()) {
    const std::string group = name.substr(7, name.find('|') - 7);  // "plugin:<group>|..."
    if (shell_groups.contains(group)) EXPECT_NE(core.registry().find(name), nullptr) << name;
  }
  EXPECT_THROW(bridge::PermissionSet::from_json("{\"windows\":\"main\"}"), std::runtime_error);
}

// Once the core and the shell are installed as the application installs them, the commands that
// exist are exactly the commands the pages are granted: none granted that nothing answers, none
// answering that no page may call.
TEST(PermissionSetDocument, TheInstalledCommandsAreExactlyTheGrantedOnes) {
  const auto dir = std::filesystem::temp_directory_path() / ("brindle-install-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    bridge::CoreRuntime core(bridge::PermissionSet::from_json(config::capabilities_json()));
    store::StoreServicesOptions o;
    o.data_dir = dir;
    o.client.url = "http://127.0.0.1:9";  // nothing is called
    o.client.anon_key = "anon";
    o.ai.base_url = o.client.url;
    store::StoreServices services(core.context(), std::move(o));
    accounts::AccountsServices accounts(core.context(), services);
    app::install(core, services, accounts);
    host::register_shell_commands(core, {});

    const auto names = core.registry().names();
    const std::set<std::string> registered(names.begin(), names.end());
    const auto permissions = bridge::PermissionSet::from_json(config::capabilities_json());
    const auto& granted = permissions.commands();
    for (const auto& name : granted) EXPECT_TRUE(registered.contains(name)) << "granted, not registered: " << name;
    for (const auto& name : registered) EXPECT_TRUE(granted.contains(name)) << "registered, not granted: " << name;
    core.registry().clear();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brindle
