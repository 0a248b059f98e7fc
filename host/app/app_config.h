// AppConfig: the configuration record the host builds once at start-up: identity, window,
// permission set, updater settings and the asset table.
#pragma once

#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "bridge/permission_set.h"

namespace brindle::host {

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string window_label;
  std::string window_title;
  int window_width = 0;
  int window_height = 0;
  std::string start_page;
  bridge::PermissionSet permissions;
  std::vector<std::string> update_endpoints;
  std::string update_pubkey;
  assets::AssetTable assets;
};

// Builds the record from the generated settings. Throws std::runtime_error when a setting is
// unusable (a capability document that does not parse, an update address that is not https).
AppConfig build_app_config(const assets::PackedTable& table);

// Builds the record on a dedicated thread with an 8 MiB stack and waits for it. When that
// thread cannot be created the process aborts with "unable to create thread with 8MiB stack";
// when building fails, one line goes to standard error and the process exits with status 101.
AppConfig build_app_config_on_context_thread(const assets::PackedTable& table);

}  // namespace brindle::host
