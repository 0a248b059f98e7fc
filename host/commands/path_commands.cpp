/*
 * Registers the bridge's synchronous path commands; each reads its arguments from Args and returns
 * a JSON string or boolean computed with std::filesystem. resolve_directory maps a folder name to
 * a base directory, using XDG variables with fallbacks under HOME, and appends an optional
 * relative path. The other commands split, join or normalise paths purely lexically, and resolve
 * starts from the current working directory.
 */
#include "commands/path_commands.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "bridge/error.h"
#include "log/log.h"
#include "store/data_dir.h"

namespace brindle::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using bridge::Args;

fs::path env_or(const char* name, const fs::path& fallback) {
  // An unset variable and an empty one both take the fallback.
  const char* v = std::getenv(name);
  return v && *v ? fs::path(v) : fallback;
}

// Falls back to "/" when HOME is unset or empty.
fs::path home() { return env_or("HOME", "/"); }

// Folder names accepted by resolve_directory.
fs::path base_directory(const Args& a, const std::string& name) {
  // The environment is read afresh on every call, before the name is looked up.
  const fs::path data = env_or("XDG_DATA_HOME", home() / ".local/share");
  const fs::path config = env_or("XDG_CONFIG_HOME", home() / ".config");
  const fs::path cache = env_or("XDG_CACHE_HOME", home() / ".cache");
  // Names are matched exactly and case-sensitively.
  const std::map<std::string, std::function<fs::path()>> table{
      {"home", [] { return home(); }},
      {"data", [data] { return data; }},
      {"localData", [data] { return data; }},
      {"config", [config] { return config; }},
      {"cache", [cache] { return cache; }},
      {"temp", [] { return fs::temp_directory_path(); }},
      {"desktop", [] { return home() / "Desktop"; }},
      {"document", [] { return home() / "Documents"; }},
      {"download", [] { return home() / "Downloads"; }},
      {"appData", [] { return store::data_dir(); }},
      {"appLocalData", [] { return store::data_dir(); }},
      {"appConfig", [config] { return config / "com.brindle.desktop"; }},
      {"appCache", [cache] { return cache / "com.brindle.desktop"; }},
      {"appLog", [] { return log::log_dir(); }},
  };
  const auto it = table.find(name);
  // An unknown name goes to a.fail with the name included in the message.
  if (it == table.end()) a.fail("directory", "is not a known folder (" + name + ")");
  return it->second();
}

}  // namespace

void register_path_commands(bridge::CommandRegistry& r) {
  r.add_sync("plugin:path|basename", [](auto&, const Args& a) {
    std::string base = fs::path(a.string("path")).filename().string();
    if (const auto ext = a.optional_string("ext")) {
      // ext may be given with or without its dot. It is stripped only when the base is longer than
      // it: "a.txt" with "txt" gives "a", while ".txt" stays ".txt".
      const std::string suffix = ext->starts_with(".") ? *ext : "." + *ext;
      if (base.size() > suffix.size() && base.ends_with(suffix)) base.resize(base.size() - suffix.size());
    }
    return json(base);
  });
  r.add_sync("plugin:path|dirname", [](auto&, const Args& a) {
    const fs::path p(a.string("path"));
    // A bare name such as "file" has no parent path and yields ".".
    return json(p.has_parent_path() ? p.parent_path().string() : std::string("."));
  });
  r.add_sync("plugin:path|extname", [](auto&, const Args& a) {
    const std::string ext = fs::path(a.string("path")).extension().string();
    // std::filesystem's extension includes the dot, which is dropped here: "a.tar.gz" gives "gz",
    // and a name without an extension gives "".
    return json(ext.empty() ? ext : ext.substr(1));
  });
  r.add_sync("plugin:path|is_absolute", [](auto&, const Args& a) { return json(fs::path(a.string("path")).is_absolute()); });
  r.add_sync("plugin:path|join", [](auto&, const Args& a) {
    fs::path p;
    // An absolute part replaces everything before it. lexically_normal folds "." and ".." without
    // touching the disk. An empty list gives "".
    for (const auto& part : a.strings("paths")) p /= part;
    return json(p.lexically_normal().string());
  });
  r.add_sync("plugin:path|normalize", [](auto&, const Args& a) {
    return json(fs::path(a.string("path")).lexically_normal().string());
  });
  r.add_sync("plugin:path|resolve", [](auto&, const Args& a) {
    fs::path p = fs::current_path();
    for (const auto& part : a.strings("paths")) p /= part;  // an absolute part restarts the path
    return json(p.lexically_normal().string());
  });
  r.add_sync("plugin:path|resolve_directory", [](auto&, const Args& a) {
    fs::path p = base_directory(a, a.string("directory"));
    // An absolute path argument replaces the base directory entirely.
    if (const auto rest = a.optional_string("path")) p /= *rest;
    return json(p.lexically_normal().string());
  });
}

}  // namespace brindle::host
