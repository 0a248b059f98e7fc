/*
 * Builds the application's configuration from compiled-in constants and a packed asset table,
 * refusing any update endpoint that is not an https address. The second entry point runs that
 * build on a new thread with an 8 MiB stack, waits for it, and turns failures into process exits.
 */
#include "app/app_config.h"

#include <nlohmann/json.hpp>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "brindle_config.h"

namespace brindle::host {

AppConfig build_app_config(const assets::PackedTable& table) {
  std::vector<std::string> endpoints;
  // Parsing without exceptions yields a discarded value on malformed text, which then fails the
  // array check.
  const auto list = nlohmann::json::parse(config::kUpdateEndpointsJson, nullptr, false);
  if (!list.is_array()) throw std::runtime_error("update endpoints are not a list");
  for (const auto& e : list) {
    // One bad entry rejects the whole list.
    if (!e.is_string() || !e.get<std::string>().starts_with("https://"))
      throw std::runtime_error("update endpoints must be https addresses");
    endpoints.push_back(e.get<std::string>());
  }
  return AppConfig{
      std::string(config::kProductName),
      std::string(config::kVersion),
      std::string(config::kIdentifier),
      std::string(config::kWindowLabel),
      std::string(config::kWindowTitle),
      config::kWindowWidth,
      config::kWindowHeight,
      std::string(config::kStartPage),
      bridge::PermissionSet::from_json(config::capabilities_json()),
      std::move(endpoints),
      std::string(config::kUpdatePubkey),
      assets::AssetTable(table),
  };
}

namespace {

struct ContextJob {
  const assets::PackedTable* table;
  std::optional<AppConfig> config;
  std::string error;
};

// Any std::exception becomes the job's error text; the caller sees a failure as an empty config.
void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->config.emplace(build_app_config(*job->table));
  } catch (const std::exception& e) {
    job->error = e.what();
  }
  return nullptr;
}

}  // namespace

AppConfig build_app_config_on_context_thread(const assets::PackedTable& table) {
  // The job lives on this stack frame, so the join below must come before it is read or returned.
  ContextJob job{&table, {}, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fprintf(stderr, "the generated context failed during creation: %s\n", job.error.c_str());
    // Creation failure aborts; a build failure exits with 101.
    std::exit(101);
  }
  return std::move(*job.config);
}

}  // namespace brindle::host
