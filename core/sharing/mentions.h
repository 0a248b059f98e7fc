// Mentions in a comment: "@" followed by a run of word characters (A-Z in either case, digits,
// underscore). Each word names the people whose e-mail address starts with it (case as typed)
// or whose full name contains it (case ignored). Plain functions, any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace brindle::sharing {

// The words after each "@" of `text`, in order, repeats included ("@ann et @bob" -> ann, bob).
std::vector<std::string> mention_words(const std::string& text);

// The ids of the `people` ({id, email, full_name} objects) that the mentions of `text` name, in
// the order of first mention, each once. Only these people can be named: the caller passes the
// resource's owner and the users it is shared with, so a word matching anyone else names nobody.
std::vector<std::string> resolve_mentions(const std::string& text, const std::vector<nlohmann::json>& people);

}  // namespace brindle::sharing
