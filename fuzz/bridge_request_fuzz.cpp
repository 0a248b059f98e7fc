// The bridge's request body and the decoding of a command's arguments: bad input is a failure
// reply or brindle::Error, never anything else.
#include <cstdlib>
#include <variant>

#include "bridge/args.h"
#include "bridge/bridge.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto parsed = brindle::bridge::Bridge::parse_request(body);
  if (auto* reply = std::get_if<brindle::bridge::Reply>(&parsed)) {
    if (reply->ok) std::abort();
    (void)reply->envelope();
    return 0;
  }
  auto& [command, args] = std::get<std::pair<std::string, nlohmann::json>>(parsed);
  if (command.empty()) std::abort();
  if (!args.is_object()) return 0;  // dispatch refuses it before any decoding
  const brindle::bridge::Args a(command, args);
  for (const char* field : {"id", "title", "limit", "ids", "changes", "done", "value", ""}) {
    auto attempt = [&](auto&& read) {
      try {
        read();
      } catch (const brindle::Error& e) {
        if (e.code() != "bad_arguments") std::abort();
      }
    };
    attempt([&] { (void)a.string(field); });
    attempt([&] { (void)a.optional_string(field); });
    attempt([&] { (void)a.integer(field); });
    attempt([&] { (void)a.number(field); });
    attempt([&] { (void)a.boolean(field); });
    attempt([&] { (void)a.strings(field); });
    attempt([&] { (void)a.object(field); });
    attempt([&] { (void)a.any(field); });
  }
  return 0;
}
