// brindle::Error: the one exception type of store operations and commands. `code` is stable
// (pages branch on it), `what()` is the text shown to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace brindle {

class Error : public std::runtime_error {
 public:
  Error(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

// Stable codes used across the bridge.
namespace codes {
inline constexpr const char* kNotAllowed = "not_allowed";
inline constexpr const char* kUnknownCommand = "unknown_command";
inline constexpr const char* kBadArguments = "bad_arguments";
inline constexpr const char* kBadRequest = "bad_request";
inline constexpr const char* kUnsupported = "unsupported";
inline constexpr const char* kNotFound = "not_found";
inline constexpr const char* kInternal = "internal";
}  // namespace codes

}  // namespace brindle
