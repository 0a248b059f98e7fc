/*
 * Fans events out to attached page sinks, held as weak pointers so a closed page simply expires.
 * emit and emit_to go to every attached sink or to one window's, while listen entries map an id to
 * a sink and event name and pick emit_one's single target.
 */
#include "bridge/event_hub.h"

#include <algorithm>

namespace brindle::bridge {

void EventHub::attach(const std::shared_ptr<EventSink>& sink) {
  // Dropping expired sinks here keeps the vector from growing with closed pages.
  prune();
  sinks_.push_back(sink);
}

void EventHub::detach(const EventSink* sink) {
  // Besides the named sink, any expired sink is dropped too, along with every listen entry of
  // those sinks.
  std::erase_if(sinks_, [&](const auto& w) {
    const auto s = w.lock();
    return !s || s.get() == sink;
  });
  std::erase_if(listeners_, [&](const auto& entry) {
    const auto s = entry.second.sink.lock();
    return !s || s.get() == sink;
  });
}

void EventHub::emit(const std::string& event, const nlohmann::json& payload) {
  prune();
  // Copy first: a sink may detach itself while receiving.
  const auto sinks = sinks_;
  for (const auto& w : sinks)
    if (const auto s = w.lock()) s->deliver(event, payload);
}

void EventHub::emit_to(const std::string& label, const std::string& event, const nlohmann::json& payload) {
  prune();
  const auto sinks = sinks_;
  for (const auto& w : sinks)
    if (const auto s = w.lock(); s && s->label() == label) s->deliver(event, payload);
}

bool EventHub::emit_one(const std::string& event, const nlohmann::json& payload) {
  // Walking the id-ordered map backwards meets the highest id, the most recent listen, first;
  // entries whose sink has expired are skipped.
  for (auto it = listeners_.rbegin(); it != listeners_.rend(); ++it)
    if (it->second.event == event)
      if (const auto s = it->second.sink.lock()) {
        s->deliver(event, payload);
        return true;
      }
  return false;
}

int64_t EventHub::listen(const std::shared_ptr<EventSink>& sink, const std::string& event) {
  // Ids count up from 1 and are never reused, so a stale unlisten cannot remove a later entry.
  const int64_t id = next_id_++;
  listeners_.emplace(id, Listener{sink, event});
  return id;
}

void EventHub::unlisten(int64_t id) { listeners_.erase(id); }

size_t EventHub::listener_count(const std::string& event) const {
  return static_cast<size_t>(std::count_if(listeners_.begin(), listeners_.end(), [&](const auto& entry) {
    return entry.second.event == event && !entry.second.sink.expired();
  }));
}

bool EventHub::valid_name(const std::string& event) {
  // Length must be 1 to 200; "store:timeblocks" passes, "a b" fails on the space.
  if (event.empty() || event.size() > 200) return false;
  return std::all_of(event.begin(), event.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

void EventHub::prune() {
  std::erase_if(sinks_, [](const auto& w) { return w.expired(); });
}

}  // namespace brindle::bridge
