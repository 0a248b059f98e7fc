// Field-by-field decoding of a command's argument object. Every failure names the command
// and the field ("plugin:path|join: paths must be a list of strings") and throws
// brindle::Error with code "bad_arguments", before the command changes anything.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "bridge/error.h"

namespace brindle::bridge {

// Reads typed fields from a command's JSON argument object, and stops the command through fail
// with code kBadArguments and a message of the form "command: field what" when a field is missing
// or has the wrong type. has treats an absent key and a JSON null alike as missing, and
// optional_string builds on that test; the other readers need the key to be present, and only any
// accepts a null value. The object is held by reference, so an Args must not outlive the JSON it
// was built from.
class Args {
 public:
  Args(std::string command, const nlohmann::json& object) : command_(std::move(command)), object_(object) {}

  const nlohmann::json& raw() const { return object_; }
  bool has(const char* field) const { return object_.contains(field) && !object_.at(field).is_null(); }

  std::string string(const char* field) const { return required<std::string>(field, "a string"); }
  std::optional<std::string> optional_string(const char* field) const {
    // A null or absent field gives nullopt, but a present value of another type still fails, e.g.
    // {"name": 5} gives "must be a string".
    return has(field) ? std::optional(string(field)) : std::nullopt;
  }
  int64_t integer(const char* field) const;
  double number(const char* field) const;
  bool boolean(const char* field) const { return required<bool>(field, "true or false"); }
  std::vector<std::string> strings(const char* field) const;
  const nlohmann::json& object(const char* field) const;
  const nlohmann::json& any(const char* field) const;  // present, any JSON value

  [[noreturn]] void fail(const char* field, const std::string& what) const {
    throw Error(codes::kBadArguments, command_ + ": " + field + " " + what);
  }

 private:
  template <typename T>
  T required(const char* field, const char* what) const {
    // A key holding null passes this check and then fails the type test below, e.g. {"path": null}
    // gives "cmd: path must be a string".
    if (!object_.contains(field)) fail(field, "is required");
    const auto& v = object_.at(field);
    if constexpr (std::is_same_v<T, std::string>) {
      if (!v.is_string()) fail(field, std::string("must be ") + what);
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!v.is_boolean()) fail(field, std::string("must be ") + what);
    }
    return v.get<T>();
  }

  std::string command_;
  const nlohmann::json& object_;
};

inline int64_t Args::integer(const char* field) const {
  if (!object_.contains(field)) fail(field, "is required");
  const auto& v = object_.at(field);
  // Both signed and unsigned JSON integers pass, but 3.0 is refused because the parser stores it
  // as a float.
  if (!v.is_number_integer()) fail(field, "must be an integer");
  return v.get<int64_t>();
}

inline double Args::number(const char* field) const {
  if (!object_.contains(field)) fail(field, "is required");
  const auto& v = object_.at(field);
  // Integers are accepted too and come back converted, so 7 reads as 7.0.
  if (!v.is_number()) fail(field, "must be a number");
  return v.get<double>();
}

inline std::vector<std::string> Args::strings(const char* field) const {
  if (!object_.contains(field)) fail(field, "is required");
  const auto& v = object_.at(field);
  // An empty array gives an empty vector; a single non-string item refuses the whole list.
  if (!v.is_array()) fail(field, "must be a list of strings");
  std::vector<std::string> out;
  for (const auto& item : v) {
    if (!item.is_string()) fail(field, "must be a list of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

inline const nlohmann::json& Args::object(const char* field) const {
  if (!object_.contains(field)) fail(field, "is required");
  const auto& v = object_.at(field);
  if (!v.is_object()) fail(field, "must be an object");
  return v;
}

inline const nlohmann::json& Args::any(const char* field) const {
  // Unlike has, a null value counts as present and is returned as it is.
  if (!object_.contains(field)) fail(field, "is required");
  return object_.at(field);
}

}  // namespace brindle::bridge
