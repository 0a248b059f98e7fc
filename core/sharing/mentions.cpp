/*
 * Finds the "@" words of a comment and turns them into ids of the given people. resolve_mentions
 * tests each word from mention_words against every person and skips ids it already holds, so each
 * id appears once, in the order of its first mention.
 */
#include "sharing/mentions.h"

#include <algorithm>
#include <cctype>

namespace brindle::sharing {

namespace {

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string lower_ascii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string text_field(const nlohmann::json& person, const char* name) {
  auto it = person.find(name);
  return it != person.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<std::string> mention_words(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '@') continue;
    std::size_t end = i + 1;
    while (end < text.size() && is_word_char(text[end])) ++end;
    if (end > i + 1) words.push_back(text.substr(i + 1, end - i - 1));
    // A lone "@", or one followed by a non-word character, yields no word. Resuming at the
    // character that stopped the run means "@@ann" still gives ann.
    i = end - 1;
  }
  return words;
}

std::vector<std::string> resolve_mentions(const std::string& text, const std::vector<nlohmann::json>& people) {
  std::vector<std::string> ids;
  for (const auto& word : mention_words(text)) {
    const std::string folded = lower_ascii(word);
    for (const auto& person : people) {
      if (!person.is_object()) continue;
      const std::string id = text_field(person, "id");
      if (id.empty() || std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
      // The e-mail test is a case-sensitive prefix match on the word as typed, so "@Ann" misses
      // "ann@…". The name test folds both sides to lower case.
      const bool by_email = text_field(person, "email").rfind(word, 0) == 0;
      const bool by_name = lower_ascii(text_field(person, "full_name")).find(folded) != std::string::npos;
      if (by_email || by_name) ids.push_back(id);
    }
  }
  return ids;
}

}  // namespace brindle::sharing
