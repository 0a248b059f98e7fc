// EventHub: carries named events from the core to every attached page (the desktop web view,
// serve-mode WebSockets). Core thread only; a sink marshals delivery to its own thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brindle::bridge {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // The window label the page belongs to ("main").
  virtual std::string label() const = 0;
  // Called on the core thread; must not block.
  virtual void deliver(const std::string& event, const nlohmann::json& payload) = 0;
};

class EventHub {
 public:
  void attach(const std::shared_ptr<EventSink>& sink);
  void detach(const EventSink* sink);

  // Every attached page receives the event; pages keep only those they listen to.
  void emit(const std::string& event, const nlohmann::json& payload);
  // Only the pages of the window `label`.
  void emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload);

  // Only the page that most recently started listening to `event` (a notification or a sound
  // that every open page would otherwise repeat). False when no page listens.
  bool emit_one(const std::string& event, const nlohmann::json& payload);

  // Records that `sink` listens to `event`; the id is what unlisten takes.
  int64_t listen(const std::shared_ptr<EventSink>& sink, const std::string& event);
  void unlisten(int64_t id);
  size_t listener_count(const std::string& event) const;

  // Event names: letters, digits, "-", "/", ":" and "_".
  static bool valid_name(const std::string& event);

 private:
  struct Listener {
    std::weak_ptr<EventSink> sink;
    std::string event;
  };
  void prune();

  std::vector<std::weak_ptr<EventSink>> sinks_;
  std::map<int64_t, Listener> listeners_;
  int64_t next_id_ = 1;
};

}  // namespace brindle::bridge
