/*
 * Implements the text helpers on top of a hand-written UTF-8 decoder. Each code point is folded to
 * lower-case ASCII letters and digits, kept as UTF-8 if it lies outside the folded ranges, or
 * turned into a separator, and separators collapse into single spaces. words, keywords and
 * detect_language all build on fold; sentences builds on plain_lines, which strips Markdown
 * markers line by line. keywords walks the raw text with the same decoder, so it can count words
 * by stem while keeping their original spelling. The only lasting state is the function-local
 * static tables, which C++ builds once on first use.
 */
#include "ai/text.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace brindle::gateway::ai {
namespace {

// Decodes one UTF-8 sequence at `i`; malformed bytes come back one at a time as themselves.
char32_t next_codepoint(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // Length from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
  // gives 4. A continuation byte (10xxxxxx) or 0xF8 and above gives 0. Example: 0xC3 >> 5 == 6, so
  // 2.
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A bad lead byte, or a sequence cut short by the end of the text, consumes exactly one byte and
  // returns that byte's value as the code point.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return c;
  }
  // The masks drop the length-marker bits of the lead byte and keep only its payload bits.
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    // A byte that is not a continuation aborts the sequence after consuming only the lead byte, so
    // the next call restarts at the byte that broke it.
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    // Six payload bits per continuation byte. Example: "é" is C3 A9, so cp starts at 0x03 and
    // becomes (0x03 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

// Encodes one code point as UTF-8 in 1 to 4 bytes, reversing next_codepoint for well-formed input.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Latin-1 letters U+00C0..U+00FF without their accents, lower case ('\0': not a letter).
const char* kLatin1 =
    "aaaaaaaceeeeiiii"  // C0..CF
    "dnooooo\0ouuuuyts"  // D0..DF (D7 is the multiplication sign; DE thorn, DF sharp s)
    "aaaaaaaceeeeiiii"  // E0..EF
    "dnooooo\0ouuuuyty";  // F0..FF (F7 is the division sign)

// Folded form of one code point, or empty for a separator.
std::string fold_codepoint(char32_t cp) {
  // ASCII: letters are lowered, digits kept, and every other ASCII character is a separator.
  if (cp < 0x80) {
    char c = static_cast<char>(cp);
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    return {};
  }
  if (cp >= 0xC0 && cp <= 0xFF) {
    // æ/Æ and ß fold to two letters; the other U+00C0..U+00FF letters fold through the table.
    if (cp == 0xC6 || cp == 0xE6) return "ae";
    if (cp == 0xDF) return "ss";
    // Indexing by cp - 0xC0 covers the 64 entries; a '\0' entry turns the character into a
    // separator.
    char c = kLatin1[cp - 0xC0];
    return c ? std::string(1, c) : std::string();
  }
  if (cp == 0x152 || cp == 0x153) return "oe";
  // Anything below 0xC0 that reaches this point is 0x80..0xBF (C1 controls and Latin-1 punctuation
  // and symbols), which all separate words.
  if (cp == 0x2019 || cp == 0x2018 || cp < 0xC0) return {};  // quotes, punctuation, symbols
  if (cp >= 0x2000 && cp <= 0x2BFF) return {};                // general punctuation, arrows, shapes
  if (cp >= 0x1F000) return {};                                // emoji
  // Other scripts and letters outside these ranges are kept byte for byte in UTF-8, with no case
  // change.
  std::string out;
  append_utf8(out, cp);
  return out;
}

}  // namespace

// Runs of separators become one space, no space is ever added at the start, and trailing ones are
// removed. Example: "  Hé, là!" gives "he la".
std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::string f = fold_codepoint(next_codepoint(text, i));
    if (f.empty()) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += f;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Splits fold's output on spaces; empty pieces are never pushed.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string f = fold(text), cur;
  for (char c : f) {
    if (c == ' ') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

std::string stem(const std::string& w) {
  // Longest suffixes first; a stem keeps at least three characters so short words stay whole.
  static const char* kSuffixes[] = {"issements", "issement", "ements", "ement", "ations", "ation", "atrices",
                                    "atrice", "ateurs", "ateur", "euses", "euse", "ences", "ence", "ances",
                                    "ance", "ities", "ites", "ite", "ings", "ing", "ions", "ion", "ees", "ee",
                                    "ies", "ers", "er", "ez", "ent", "es", "ed", "ly", "e", "s", "x"};
  // Words of three bytes or fewer come back unchanged.
  if (w.size() <= 3) return w;
  for (const char* suf : kSuffixes) {
    std::size_t n = std::char_traits<char>::length(suf);
    // The first suffix in list order that leaves at least three bytes wins, so the longer forms
    // must stay ahead of "es" and "s". Example: "reunions" matches "ions" (8 >= 4 + 3) and gives
    // "reun", as "reunion" does through "ion".
    if (w.size() >= n + 3 && w.compare(w.size() - n, n, suf) == 0) {
      std::string s = w.substr(0, w.size() - n);
      // "planning" -> "plann" -> "plan": collapse a doubled final consonant left behind.
      if (s.size() > 3 && s[s.size() - 1] == s[s.size() - 2] && s.back() != 's') s.pop_back();
      return s;
    }
  }
  return w;
}

// Exact match on a folded word, so an accented or stemmed form will not match.
bool is_stopword(const std::string& w) {
  static const std::unordered_set<std::string> kStop = {
      "le", "la", "les", "l", "un", "une", "des", "du", "de", "d", "et", "ou", "a", "au", "aux", "en", "dans",
      "par", "pour", "sur", "avec", "sans", "sous", "ce", "cet", "cette", "ces", "se", "sa", "son", "ses", "mon",
      "ma", "mes", "ton", "ta", "tes", "notre", "nos", "votre", "vos", "leur", "leurs", "qui", "que", "qu",
      "quoi", "dont", "ne", "pas", "plus", "il", "elle", "ils", "elles", "on", "nous", "vous", "je", "j", "tu",
      "me", "m", "te", "t", "lui", "y", "est", "sont", "etre", "ai", "as", "avons", "avez", "ont", "avoir",
      "fait", "faire", "c", "s", "n", "tout", "tous", "toute", "toutes", "tres", "bien", "mais", "donc", "car",
      "si", "comme", "the", "an", "and", "or", "of", "to", "in", "on", "for", "with", "without", "by", "at",
      "from", "is", "are", "was", "were", "be", "been", "it", "its", "this", "that", "these", "those", "we",
      "you", "they", "he", "she", "i", "my", "our", "your", "their", "not", "no", "do", "does", "did", "have",
      "has", "had", "will", "would", "should", "can", "could", "as", "so", "if", "then", "than", "all", "also",
      "very", "just", "into", "about", "une", "entre", "apres", "avant", "chez", "vers", "ici", "la"};
  return kStop.count(w) > 0;
}

// Only space, tab, CR and LF are trimmed.
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> plain_lines(std::string_view md) {
  std::vector<std::string> out;
  bool in_fence = false;
  std::size_t start = 0;
  // The <= bound together with the break at the end handles a last line with no newline. Text
  // ending in '\n' gets one more, empty, pass that is then dropped.
  while (start <= md.size()) {
    std::size_t end = md.find('\n', start);
    if (end == std::string_view::npos) end = md.size();
    std::string line = trim(md.substr(start, end - start));
    start = end + 1;
    // A line opening with ``` toggles the fence and is itself dropped; an unclosed fence drops
    // everything after it.
    if (line.rfind("```", 0) == 0) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence) continue;
    // Markers at the start of a line: headings, quotes, bullets, numbers, check boxes.
    bool changed = true;
    // Markers are stripped repeatedly, so stacked ones all go: "- [ ] 1. Task" gives "[ ] 1.
    // Task", then "1. Task", then "Task".
    while (changed && !line.empty()) {
      changed = false;
      // '#' and '>' are stripped one at a time, wherever they stand alone or not. '-', '*' and '+'
      // are stripped only when alone or followed by a space, so "-5" and "*bold*" survive this
      // step.
      if (line[0] == '#' || line[0] == '>' || ((line[0] == '-' || line[0] == '*' || line[0] == '+') &&
                                                (line.size() == 1 || line[1] == ' '))) {
        line = trim(line.substr(1));
        changed = true;
      } else if (line.rfind("[ ]", 0) == 0 || line.rfind("[x]", 0) == 0 || line.rfind("[X]", 0) == 0) {
        line = trim(line.substr(3));
        changed = true;
      } else {
        std::size_t d = 0;
        while (d < line.size() && d < 3 && line[d] >= '0' && line[d] <= '9') ++d;
        if (d > 0 && d + 1 < line.size() && (line[d] == '.' || line[d] == ')') && line[d + 1] == ' ') {
          line = trim(line.substr(d + 1));
          changed = true;
        }
      }
    }
    std::string clean;
    // Every '*', '`' and '_' is removed anywhere in the line, so "snake_case" becomes "snakecase".
    for (char c : line)
      if (c != '*' && c != '`' && c != '_') clean += c;
    clean = trim(clean);
    // A rule line "---" is dropped; "***" is dropped too, because it is empty once its asterisks
    // are removed.
    if (!clean.empty() && clean != "---") out.push_back(clean);
    if (end == md.size()) break;
  }
  return out;
}

std::vector<std::string> sentences(std::string_view text) {
  std::vector<std::string> out;
  for (const std::string& line : plain_lines(text)) {
    std::string cur;
    for (std::size_t i = 0; i < line.size(); ++i) {
      cur += line[i];
      char c = line[i];
      // A sentence ends only at . ! or ? followed by a space or the end of the line, so "3.5" or
      // "a.b" do not split.
      if ((c == '.' || c == '!' || c == '?') && (i + 1 == line.size() || line[i + 1] == ' ')) {
        // "etc." or a decimal number do not end a sentence; a word of two or more letters does.
        std::string t = trim(cur);
        // cur is reset either way, and only pieces longer than one byte are kept, so a stray "?"
        // between sentences disappears.
        if (t.size() > 1) out.push_back(t);
        cur.clear();
      }
    }
    // Text with no final punctuation becomes its own sentence. Lines are split independently, so a
    // sentence never spans two lines.
    std::string t = trim(cur);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// Handles ASCII, and two-byte sequences starting 0xC3 (U+00C0..U+00FF). A second byte of
// 0xA0..0xBE is a lower-case letter, and subtracting 0x20 gives its upper case: "é" (C3 A9)
// becomes "É" (C3 89). 0xB7 (÷) is skipped.
std::string capitalize(std::string s) {
  if (s.empty()) return s;
  if (s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  else if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xC3) {
    unsigned char c = static_cast<unsigned char>(s[1]);
    if (c >= 0xA0 && c <= 0xBE && c != 0xB7) s[1] = static_cast<char>(c - 0x20);
  }
  return s;
}

Lang detect_language(std::string_view text) {
  static const std::unordered_set<std::string> kFr = {"le", "la", "les", "des", "une", "est", "et", "pour",
                                                      "dans", "avec", "que", "qui", "du", "au", "sur", "il",
                                                      "faut", "nous", "je", "pas", "ce", "cette"};
  static const std::unordered_set<std::string> kEn = {"the", "and", "is", "are", "for", "with", "to", "of",
                                                      "that", "this", "we", "need", "it", "on", "be", "should",
                                                      "will", "from", "i", "you"};
  // Each word adds one to each list it belongs to; a tie, including empty text at 0 to 0, gives
  // French.
  int fr = 0, en = 0;
  for (const auto& w : words(text)) {
    fr += kFr.count(w) ? 1 : 0;
    en += kEn.count(w) ? 1 : 0;
  }
  return en > fr ? Lang::en : Lang::fr;
}

std::vector<std::string> keywords(std::string_view text, std::size_t max) {
  // Count by stem, remember the first spelling seen (original case, accents kept).
  std::unordered_map<std::string, int> count;
  std::unordered_map<std::string, std::size_t> first;
  std::vector<std::string> order, spelling;
  std::string cur;
  // cur holds the raw bytes of one run of non-separator code points. It counts only when it folds
  // to a single word longer than two bytes that is not a stop word and does not start with a
  // digit.
  auto flush = [&] {
    if (cur.empty()) return;
    auto ws = words(cur);
    if (ws.size() == 1 && ws[0].size() > 2 && !is_stopword(ws[0]) &&
        !(ws[0][0] >= '0' && ws[0][0] <= '9')) {
      std::string s = stem(ws[0]);
      // Only the first occurrence of a stem records a spelling; later ones only add to the count.
      // Example: "Réunion ... reunions" counts 2 under "reun", spelled "Réunion".
      if (!count.count(s)) {
        first[s] = order.size();
        order.push_back(s);
        spelling.push_back(cur);
      }
      ++count[s];
    }
    cur.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    std::size_t at = i;
    char32_t cp = next_codepoint(text, i);
    // The apostrophes are separators, so "l'équipe" yields "l", which is too short, and "équipe".
    if (fold_codepoint(cp).empty()) flush();
    else cur.append(text.substr(at, i - at));
  }
  flush();
  std::vector<std::size_t> idx(order.size());
  for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = k;
  // Sorting indices stably by falling count keeps first-appearance order among equal counts.
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return count[order[a]] > count[order[b]]; });
  std::vector<std::string> out;
  // max == 0 gives an empty list.
  for (std::size_t k = 0; k < idx.size() && out.size() < max; ++k) out.push_back(spelling[idx[k]]);
  return out;
}

}  // namespace brindle::gateway::ai
