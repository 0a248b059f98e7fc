// Text helpers shared by the local AI engine and the local embedding: word splitting with
// accent folding, sentence and line splitting, a light French/English stemmer and a guess of
// the language. Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindle::gateway::ai {

// Lower case with accents removed ("Réunions" -> "reunions", "œuvre" -> "oeuvre"); every
// character that is neither a letter nor a digit becomes a space.
std::string fold(std::string_view text);
// The folded words of a text, in order.
std::vector<std::string> words(std::string_view text);
// Strips common inflections so that "réunions", "réunion" and "reunion" meet, and
// "testing"/"tests"/"test" too. Works on folded words.
std::string stem(const std::string& folded_word);
// Articles, pronouns and other words that carry no topic (folded, French and English).
bool is_stopword(const std::string& folded_word);

// Markdown reduced to plain lines: headings, list markers, check boxes, emphasis and code
// fences removed; empty lines dropped.
std::vector<std::string> plain_lines(std::string_view markdown);
// Sentences of a text (split on . ! ? and line ends), trimmed, empty ones dropped.
std::vector<std::string> sentences(std::string_view text);
std::string trim(std::string_view s);
// First letter upper case (ASCII and the common accented lower-case letters).
std::string capitalize(std::string s);

enum class Lang { fr, en };
// French unless the text has clearly more English function words than French ones.
Lang detect_language(std::string_view text);

// The most frequent topic words (stop words dropped, original spelling of the first
// occurrence kept), most frequent first; ties keep the order of appearance.
std::vector<std::string> keywords(std::string_view text, std::size_t max);

}  // namespace brindle::gateway::ai
