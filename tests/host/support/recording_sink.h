// An event sink standing for the main window's page: it keeps every event the core delivers.
#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "bridge/event_hub.h"

namespace brindle::testing {

class RecordingSink : public bridge::EventSink {
 public:
  std::string label() const override { return "main"; }
  void deliver(const std::string& event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex);
    received.push_back({event, payload});
  }
  // What arrived so far, leaving nothing behind.
  std::vector<std::pair<std::string, nlohmann::json>> take() {
    std::lock_guard lock(mutex);
    return std::exchange(received, {});
  }
  std::mutex mutex;
  std::vector<std::pair<std::string, nlohmann::json>> received;
};

}  // namespace brindle::testing
