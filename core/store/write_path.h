// The shared half of every store's write path: whether the web view believes it is online, and
// how a local record is shaped before it is sent to the backend.
//
// Local records are JSON objects whose moments are ISO 8601 text. A moment field is one whose
// name ends in "_at" or is one of "due_date", "start_time", "end_time", "timestamp",
// "reminder_time"; its text is normalised to UTC with milliseconds and "Z" (the backend's
// "+00:00" forms, fractions longer than milliseconds and other zones are all rewritten).
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace brindle::store {

// The web view's network state as the page last reported it (plugin:sync|setOnline); read at
// each write, never cached by callers. Until the page reports, it counts as online, as a web
// view does. Core thread only.
class OnlineState {
 public:
  bool is_online() const { return online_; }
  void set_online(bool online) { online_ = online; }

 private:
  bool online_ = true;
};

// True for the field names that hold moments (see above).
bool is_moment_field(std::string_view name);

// The record without its local-only field `synced`. The input is not changed.
nlohmann::json remove_local_fields(const nlohmann::json& record);

// Every top-level moment field in the backend's form; a null (absent) value stays null; every
// other value (text, number, boolean, list, nested object, text that is not a moment) as it is.
// The input is not changed.
nlohmann::json serialize_dates(const nlohmann::json& record);

// remove_local_fields, then serialize_dates: the record as sent to the backend. No other field is
// dropped or renamed (version and fields the backend table does not know are sent too).
nlohmann::json prepare_for_supabase(const nlohmann::json& record);

}  // namespace brindle::store
