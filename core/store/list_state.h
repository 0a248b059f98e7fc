// ListState: what a list store tells the pages beside its records — whether a fetch is running
// and the last failure — and the one way a store publishes a failure, so that the same failure
// reaches a page's `error` whichever store it happened in. A value type a store holds; core
// thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <exception>
#include <string>

#include "store/store_context.h"
#include "store/store_events.h"

namespace brindle::store {

struct ListState {
  bool loading = false;
  std::string error;  // "" when the last operation went through

  // Keeps the failure's text ("Unknown error" when it has none) and tells the pages with a
  // status event; the list itself is unchanged. `extras` go beside loading and error.
  void fail(const std::exception& e, const StoreEvents& events, const nlohmann::json& extras = nlohmann::json::object()) {
    fail(std::string(e.what()), events, extras);
  }
  // The same with the store's own text for the failure (what the pages show for it).
  void fail(std::string message, const StoreEvents& events, const nlohmann::json& extras = nlohmann::json::object()) {
    error = message.empty() ? "Unknown error" : std::move(message);
    events.status(loading, error, extras);
  }

  // The store's state as `plugin:<store>|state` answers it: {list, loading, error}.
  nlohmann::json with(const nlohmann::json& list) const { return state_json(list, loading, error); }
};

}  // namespace brindle::store
