/*
 * Rule-based text engine behind the AI routes, computing everything from the input without outside
 * services. It covers the note commands (summary, expansion, rephrasing, grammar correction,
 * word-by-word translation to English, task extraction), voice analysis, project templates, prompt
 * and subtask suggestions, and task prioritisation. The public functions share the helpers above
 * them. extract_tasks turns check boxes, marker phrases and leading action verbs into task
 * objects, and expand, voice_analysis and generate_subtasks reuse it. priority_of and date_phrase
 * feed both task extraction and prioritisation. Invalid input is reported by throwing BadInput,
 * and lookup tables are constants or function-local statics built once.
 */
#include "ai/local_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "ai/text.h"

namespace brindle::gateway::ai {
namespace {

using nlohmann::json;

// Compares stems, not words: the word is stemmed here and action_stems holds stems of its verb
// list, so inflected forms of a listed verb match too.
bool has_stem_in(const std::string& folded_word, const std::unordered_set<std::string>& stems) {
  return stems.count(stem(folded_word)) > 0;
}

const std::unordered_set<std::string>& action_stems() {
  // Built once on first call; French and English verbs share one set.
  static const std::unordered_set<std::string> s = [] {
    const char* verbs[] = {
        "ajouter", "appeler", "acheter", "analyser", "envoyer", "preparer", "verifier", "corriger", "creer",
        "ecrire", "finir", "terminer", "mettre", "contacter", "planifier", "organiser", "reviser", "relire",
        "tester", "deployer", "publier", "reserver", "payer", "installer", "configurer", "rediger", "valider",
        "implementer", "documenter", "nettoyer", "optimiser", "reparer", "repondre", "programmer", "confirmer",
        "demander", "rappeler", "commander", "signer", "supprimer", "migrer", "definir", "concevoir", "renouveler",
        "envoie", "fais", "prevoir", "lancer", "livrer", "add", "call", "buy", "send", "prepare", "check", "fix",
        "create", "write", "finish", "update", "review", "test", "deploy", "publish", "book", "pay", "install",
        "configure", "draft", "validate", "implement", "document", "clean", "optimize", "repair", "reply",
        "schedule", "confirm", "ask", "order", "sign", "remove", "delete", "migrate", "define", "design", "email",
        "contact", "follow", "submit", "launch", "deliver", "refactor", "renew"};
    std::unordered_set<std::string> out;
    for (const char* v : verbs) out.insert(stem(v));
    return out;
  }();
  return s;
}

// folded entries are compared with fold() output and with words() of the sentence, so they are
// written without accents or apostrophes, e.g. "a faire" and "n oublie pas de".
struct Marker {
  const char* folded;
  bool strip;  // drop the marker from the task title
};
// Phrases that announce something to do, folded.
const Marker kMarkers[] = {{"il faut", true}, {"il faudrait", true}, {"a faire", false}, {"todo", true},
                           {"to do", false},  {"need to", true},     {"needs to", true}, {"must", true},
                           {"doit", true},    {"devons", true},      {"dois", true},     {"penser a", true},
                           {"ne pas oublier de", true}, {"n oublie pas de", true}, {"have to", true}};

// Matched as whole phrases of folded text; any hit makes a text high priority.
const char* kHighWords[] = {"urgent", "urgente", "asap", "important", "importante", "critique", "critical",
                            "prioritaire", "priority", "bloquant", "bloquante", "blocking", "blocker",
                            "immediatement", "immediately", "aujourd hui", "today", "securite", "security",
                            "crash", "panne", "deadline"};
// Checked only when no high word matched.
const char* kLowWords[] = {"plus tard", "eventuellement", "later", "someday", "si possible", "optionnel",
                           "optional", "nice to have", "un jour", "quand possible", "bonus", "peut attendre"};

// Padding both sides with a space makes this a whole-word match: "must" is found in "we must go"
// but not in "mustard".
bool contains_phrase(const std::string& folded_text, const std::string& phrase) {
  std::string t = " " + folded_text + " ", p = " " + phrase + " ";
  return t.find(p) != std::string::npos;
}

// High words win over low ones, so "urgent, sinon plus tard" is high; no match in either list
// gives medium.
std::string priority_of(const std::string& text) {
  std::string f = fold(text);
  for (const char* w : kHighWords)
    if (contains_phrase(f, w)) return "high";
  for (const char* w : kLowWords)
    if (contains_phrase(f, w)) return "low";
  return "medium";
}

// The first date-like phrase of a text ("demain", "lundi", "12/03", "2026-01-15"), or empty.
std::string date_phrase(const std::string& text) {
  // Numeric dates are searched first, in the original text, so "demain, avant le 12/03" yields
  // "12/03". The ISO form and day/month with an optional year are accepted.
  static const std::regex numeric(R"((\d{4}-\d{2}-\d{2})|(\b\d{1,2}/\d{1,2}(/\d{2,4})?\b))");
  std::smatch m;
  if (std::regex_search(text, m, numeric)) return m.str(0);
  std::string f = fold(text);
  const char* words[] = {"aujourd hui", "demain", "apres demain", "ce soir", "cette semaine",
                         "semaine prochaine", "mois prochain", "lundi", "mardi", "mercredi", "jeudi",
                         "vendredi", "samedi", "dimanche", "today", "tomorrow", "tonight", "next week",
                         "this week", "next month", "monday", "tuesday", "wednesday", "thursday", "friday",
                         "saturday", "sunday", "fin du mois", "end of month"};
  // Word dates are tried in list order and returned as they stand in the list, not as written in
  // the text; "lundi ou demain" yields "demain" because demain comes first in the list.
  for (const char* w : words)
    if (contains_phrase(f, w)) return w;
  return {};
}

// Drops trailing . ; : , and spaces, so "Appeler Paul." becomes "Appeler Paul"; ! and ? are kept.
std::string strip_end(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ';' || s.back() == ':' || s.back() == ',' || s.back() == ' '))
    s.pop_back();
  return s;
}

// Cuts at the last space at or before max, unless that space lies in the first half. It then backs
// off UTF-8 continuation bytes and appends an ellipsis, so the result can exceed max by the
// ellipsis bytes. Example: max 120 with the last space at 40 cuts at 120.
std::string shorten(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t cut = s.rfind(' ', max);
  if (cut == std::string::npos || cut < max / 2) cut = max;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;  // keep UTF-8 whole
  return s.substr(0, cut) + "…";
}

// What follows a marker phrase ("Il faut", "je dois", "TODO:") in an original-case sentence,
// or the whole sentence when the marker is not found word for word.
std::string drop_marker(const std::string& sentence, const std::string& marker_folded) {
  // Both sides are compared as words() output, so case and accents in the sentence do not block a
  // match.
  auto marker = words(marker_folded);
  // Tokens of the original text with where each ends; separators as in fold().
  std::vector<std::pair<std::string, std::size_t>> tokens;
  std::string cur;
  // The extra pass with i equal to the size acts as a final separator that flushes the last token.
  for (std::size_t i = 0; i <= sentence.size(); ++i) {
    char c = i < sentence.size() ? sentence[i] : ' ';
    bool sep = c == ' ' || c == ',' || c == ':' || c == ';' || c == '\'' || c == '-' || c == '(' || c == ')';
    if (!sep) {
      cur += c;
      continue;
    }
    if (!cur.empty()) {
      // Each token records the index of the separator after it; a chunk that yields several words
      // gives them all that same end.
      for (auto& w : words(cur)) tokens.push_back({w, i});
      cur.clear();
    }
  }
  for (std::size_t i = 0; i + marker.size() <= tokens.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < marker.size() && match; ++k) match = tokens[i + k].first == marker[k];
    if (!match) continue;
    // Everything after the last marker word is kept in its original case. Example: "Il faut:
    // appeler Paul" with marker "il faut" gives "appeler Paul"; "faut" ends at the colon, and the
    // leading colon is then stripped.
    std::string rest = trim(sentence.substr(std::min(tokens[i + marker.size() - 1].second, sentence.size())));
    while (!rest.empty() && (rest[0] == ':' || rest[0] == '-' || rest[0] == ',' || rest[0] == '\'')) rest = trim(rest.substr(1));
    // When nothing follows the marker, the whole sentence is kept rather than an empty title.
    return rest.empty() ? sentence : rest;
  }
  return sentence;
}

// Priority and deadline are read from the whole source sentence, not just the title. The source
// becomes the description only when no date was found and the untruncated title exceeds 120 bytes.
json make_task(const std::string& source, const std::string& title_text) {
  json t;
  std::string title = capitalize(strip_end(title_text));
  t["title"] = shorten(title, 120);
  t["priority"] = priority_of(source);
  std::string when = date_phrase(source);
  if (!when.empty()) t["description"] = "Échéance mentionnée : " + when;
  else if (title.size() > 120) t["description"] = source;
  return t;
}

// Splits on '\n' and trims each line. A trailing newline yields a final empty line and an empty
// text yields one empty line, so each caller decides whether to skip empties.
std::vector<std::string> raw_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(trim(std::string_view(text).substr(start, end - start)));
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

// Returns every sentence when there are at most max; otherwise it scores each one and keeps the
// max best, in their original order.
std::vector<std::string> summary_sentences(const std::string& text, std::size_t max) {
  auto ss = sentences(text);
  if (ss.size() <= max) return ss;
  std::unordered_map<std::string, int> freq;
  // Frequencies are counted over the whole text by stem, ignoring stop words and words of two
  // bytes or fewer.
  for (const auto& w : words(text))
    if (!is_stopword(w) && w.size() > 2) ++freq[stem(w)];
  std::vector<std::pair<double, std::size_t>> scored;
  for (std::size_t i = 0; i < ss.size(); ++i) {
    double score = 0;
    int n = 0;
    // A sentence scores the sum of its counted words' frequencies divided by the square root of
    // their number, which limits the edge of long sentences. Example: four words of frequency 2
    // each give 8/2 = 4, and the first sentence gets 1 more.
    for (const auto& w : words(ss[i]))
      if (!is_stopword(w) && w.size() > 2) {
        score += freq[stem(w)];
        ++n;
      }
    // Favour sentences dense in the text's recurring words; the first sentence usually sets the topic.
    scored.push_back({(n ? score / std::sqrt(static_cast<double>(n)) : 0) + (i == 0 ? 1.0 : 0.0), i});
  }
  // stable_sort keeps earlier sentences ahead on equal scores; the picks are then re-sorted by
  // position so the summary reads in text order.
  std::stable_sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::vector<std::size_t> pick;
  for (std::size_t k = 0; k < max; ++k) pick.push_back(scored[k].second);
  std::sort(pick.begin(), pick.end());
  std::vector<std::string> out;
  for (auto i : pick) out.push_back(ss[i]);
  return out;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

// Adds a period unless the trimmed text already ends with . ! ? or :; an empty string stays empty.
std::string with_period(std::string s) {
  s = trim(s);
  if (!s.empty() && s.back() != '.' && s.back() != '!' && s.back() != '?' && s.back() != ':') s += '.';
  return s;
}

// Replaces whole words (case of the first letter kept) from a table keyed by lower-case word.
std::string replace_words(const std::string& text, const std::unordered_map<std::string, std::string>& table,
                          int* replaced = nullptr) {
  // Letters are ASCII letters or any byte at or above 0x80, so UTF-8 accented words stay whole
  // while apostrophes and digits split words. Each word is replaced at most once per pass, so a
  // table mapping vite to rapidement and back swaps them instead of undoing itself.
  std::string out, cur;
  auto flush = [&] {
    if (cur.empty()) return;
    std::string lower = cur;
    for (auto& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Lookup tries the ASCII-lower-cased word first, then its fold(), so both accented and
    // unaccented keys can match.
    auto it = table.find(lower);
    if (it == table.end()) it = table.find(fold(cur));
    if (it != table.end()) {
      std::string r = it->second;
      // The replacement is capitalised when the original began with an ASCII capital, so "Mais"
      // becomes "Cependant".
      if (cur[0] >= 'A' && cur[0] <= 'Z') r = capitalize(r);
      out += r;
      if (replaced) ++*replaced;
    } else {
      out += cur;
    }
    cur.clear();
  };
  for (char c : text) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (static_cast<unsigned char>(c) & 0x80);
    if (letter) cur += c;
    else {
      flush();
      out += c;
    }
  }
  // Flushes the word that ends the text, which has no separator after it.
  flush();
  return out;
}

// Keeps one third of the sentences, rounded up, between 1 and 3: 7 sentences give 3, 4 give 2, 1
// gives 1.
std::string summarize(const std::string& text, Lang lang) {
  auto picked = summary_sentences(text, std::max<std::size_t>(1, std::min<std::size_t>(3, (sentences(text).size() + 2) / 3)));
  std::string out = lang == Lang::fr ? "## Résumé\n\n" : "## Summary\n\n";
  std::vector<std::string> ps;
  for (auto& s : picked) ps.push_back(with_period(s));
  out += join(ps, " ");
  auto kw = keywords(text, 5);
  if (!kw.empty()) out += (lang == Lang::fr ? "\n\n**Mots-clés** : " : "\n\n**Keywords**: ") + join(kw, ", ");
  return out;
}

std::string expand(const std::string& text, const std::string& title, Lang lang) {
  bool fr = lang == Lang::fr;
  std::string out = fr ? "## Développement\n\n" : "## Expanded\n\n";
  auto ss = sentences(text);
  if (!title.empty()) out += (fr ? "**Sujet** : " : "**Topic**: ") + title + "\n\n";
  std::size_t n = 0;
  for (const auto& s : ss) {
    // Only the first 10 sentences become bullets, each led by its top keyword when it has one.
    if (++n > 10) break;
    auto kw = keywords(s, 1);
    out += "- " + (kw.empty() ? std::string() : "**" + capitalize(kw[0]) + "** — ") + with_period(s) + "\n";
  }
  auto kw = keywords(text, 3);
  if (!kw.empty()) {
    out += fr ? "\n### Points à approfondir\n\n" : "\n### Points to develop\n\n";
    for (const auto& k : kw)
      out += "- " + capitalize(k) +
             (fr ? " : préciser le contexte, les contraintes et le résultat attendu.\n"
                 : ": state the context, the constraints and the expected outcome.\n");
  }
  // Next steps reuse extract_tasks on the same text, so the titles match what the extract-tasks
  // command gives.
  auto tasks = extract_tasks(text)["tasks"];
  if (!tasks.empty()) {
    out += fr ? "\n### Prochaines étapes\n\n" : "\n### Next steps\n\n";
    for (const auto& t : tasks) out += "- [ ] " + t["title"].get<std::string>() + "\n";
  }
  return trim(out);
}

// Each sentence goes through the synonym table of the detected language; both maps are built once.
std::string rephrase(const std::string& text, Lang lang) {
  static const std::unordered_map<std::string, std::string> fr = {
      {"important", "essentiel"}, {"importante", "essentielle"}, {"aussi", "également"}, {"mais", "cependant"},
      {"donc", "ainsi"}, {"rapidement", "vite"}, {"problème", "difficulté"}, {"problèmes", "difficultés"},
      {"commencer", "débuter"}, {"finir", "terminer"}, {"utiliser", "employer"}, {"montrer", "présenter"},
      {"aider", "assister"}, {"besoin", "nécessité"}, {"idée", "piste"}, {"idées", "pistes"},
      {"beaucoup", "énormément"}, {"souvent", "fréquemment"}, {"vite", "rapidement"}, {"grand", "vaste"},
      {"petit", "modeste"}, {"faire", "réaliser"}, {"avoir", "disposer de"}, {"voir", "examiner"},
      {"parler", "discuter"}, {"trouver", "identifier"}, {"changer", "modifier"}, {"projet", "chantier"}};
  static const std::unordered_map<std::string, std::string> en = {
      {"important", "essential"}, {"also", "additionally"}, {"but", "however"}, {"so", "therefore"},
      {"quickly", "rapidly"}, {"problem", "issue"}, {"problems", "issues"}, {"start", "begin"}, {"use", "employ"},
      {"show", "present"}, {"help", "assist"}, {"need", "require"}, {"big", "large"}, {"idea", "option"},
      {"ideas", "options"}, {"often", "frequently"}, {"small", "modest"}, {"make", "create"}, {"find", "identify"},
      {"change", "modify"}, {"get", "obtain"}, {"many", "numerous"}};
  std::vector<std::string> out;
  for (const auto& s : sentences(text)) {
    std::string r = replace_words(s, lang == Lang::fr ? fr : en);
    std::string f = fold(r);
    // The prefix is tested on the folded form, then the first 8 (French) or 11 (English) bytes are
    // replaced. Example: "Il faut finir" becomes "Il faut terminer" through the table, then "Il
    // est nécessaire de terminer", then gains a final period.
    if (lang == Lang::fr && f.rfind("il faut ", 0) == 0) r = "Il est nécessaire de " + trim(r.substr(8));
    if (lang == Lang::en && f.rfind("we need to ", 0) == 0) r = "It is necessary to " + trim(r.substr(11));
    out.push_back(with_period(capitalize(r)));
  }
  return (lang == Lang::fr ? "## Reformulation\n\n" : "## Rephrased\n\n") + join(out, " ");
}

// Works in passes over one line: collapse space runs, set spacing around punctuation, drop doubled
// words, then capitalise sentence starts.
std::string fix_line(std::string line, Lang lang) {
  // Collapse runs of spaces.
  std::string s;
  for (char c : line)
    if (!(c == ' ' && !s.empty() && s.back() == ' ')) s += c;
  // Space rules around punctuation: none before , and . ; French puts one before ; : ! ?.
  std::string t;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // Spaces before , and . are removed in both languages.
    if ((c == ',' || c == '.') && !t.empty() && t.back() == ' ') t.pop_back();
    // Spaces before ; : ! ? are removed, and French then adds exactly one, except before the colon
    // of "://". "oui!non" becomes "oui ! non" in French and "oui! non" in English.
    if (c == ';' || c == ':' || c == '!' || c == '?') {
      while (!t.empty() && t.back() == ' ') t.pop_back();
      bool url = c == ':' && i + 2 < s.size() && s[i + 1] == '/' && s[i + 2] == '/';
      if (lang == Lang::fr && !url && !t.empty()) t += ' ';
    }
    t += c;
    // A space is added after , ; ! ? when none follows; . and : get none, so "3.5" stays intact.
    if ((c == ',' || c == ';' || c == '!' || c == '?') && i + 1 < s.size() && s[i + 1] != ' ') t += ' ';
  }
  // Doubled words ("le le", "the the").
  std::string out, prev_word, word;
  std::vector<std::string> toks;
  std::string cur;
  // Splitting on single spaces suffices because space runs were collapsed in the first pass.
  for (char c : t) {
    if (c == ' ') {
      toks.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  toks.push_back(cur);
  std::vector<std::string> kept;
  for (auto& tok : toks) {
    // A token is dropped when it folds to the same word as the one kept before it and neither ends
    // with a period. "le le chat" gives "le chat", but "fin. Fin" is kept.
    if (!kept.empty() && !tok.empty() && fold(kept.back()) == fold(tok) && !fold(tok).empty() &&
        fold(tok).find(' ') == std::string::npos && tok.back() != '.' && kept.back().back() != '.')
      continue;
    // In English a lone lower-case i becomes I.
    if (lang == Lang::en && tok == "i") tok = "I";
    kept.push_back(tok);
  }
  out = join(kept, " ");
  // Capital letter after sentence ends.
  bool cap = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // 0xC3 is the UTF-8 lead byte of accented Latin letters such as é; the two bytes at that
    // position go to capitalize() together, so a two-byte letter is handled whole.
    if (cap && ((out[i] >= 'a' && out[i] <= 'z') || static_cast<unsigned char>(out[i]) == 0xC3)) {
      std::string head = capitalize(out.substr(i, 2));
      out.replace(i, 2, head);
      cap = false;
    } else if (out[i] == '.' || out[i] == '!' || out[i] == '?') {
      cap = true;
    } else if (out[i] != ' ' && out[i] != '"' && out[i] != '(') {
      cap = false;
    }
  }
  return out;
}

std::string fix_grammar(const std::string& text, Lang lang) {
  std::vector<std::string> lines;
  // Blank lines are kept so paragraphs survive; trailing ones, such as the one raw_lines yields
  // for a final newline, are dropped after the loop.
  for (const auto& raw : raw_lines(text)) {
    if (raw.empty()) {
      lines.push_back("");
      continue;
    }
    // Keep Markdown structure: fix the text after a list or heading marker.
    std::size_t body = 0;
    // The Markdown prefix is any run of #, -, *, > and spaces, plus a digit followed by . or ). So
    // "1) acheter" keeps "1) " and corrects "acheter", while a multi-digit "12." is not taken as a
    // prefix.
    while (body < raw.size() && (raw[body] == '#' || raw[body] == '-' || raw[body] == '*' || raw[body] == '>' ||
                                 raw[body] == ' ' || (raw[body] >= '0' && raw[body] <= '9' && body + 1 < raw.size() &&
                                                      (raw[body + 1] == '.' || raw[body + 1] == ')'))))
      body += (raw[body] >= '0' && raw[body] <= '9') ? 2 : 1;
    std::string fixed = fix_line(raw.substr(body), lang);
    // Only lines with no prefix and more than 20 bytes after correction count as prose and get a
    // final period; headings and list items keep their own ending.
    bool prose = body == 0 && fixed.size() > 20;
    lines.push_back(raw.substr(0, body) + (prose ? with_period(fixed) : fixed));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return (lang == Lang::fr ? "## Texte corrigé\n\n" : "## Corrected text\n\n") + join(lines, "\n");
}

// Translates one word at a time through the table, keeping French word order. Words not in the
// table pass through unchanged, and words mapped to the empty string disappear.
std::string translate(const std::string& text) {
  static const std::unordered_map<std::string, std::string> d = {
      {"le", "the"}, {"la", "the"}, {"les", "the"}, {"un", "a"}, {"une", "a"}, {"des", "some"}, {"du", "some"},
      {"de", "of"}, {"et", "and"}, {"ou", "or"}, {"mais", "but"}, {"donc", "so"}, {"pour", "for"},
      {"avec", "with"}, {"sans", "without"}, {"dans", "in"}, {"sur", "on"}, {"sous", "under"}, {"par", "by"},
      {"à", "to"}, {"au", "to the"}, {"aux", "to the"}, {"en", "in"}, {"je", "I"}, {"tu", "you"}, {"il", "he"},
      {"elle", "she"}, {"nous", "we"}, {"vous", "you"}, {"ils", "they"}, {"elles", "they"}, {"est", "is"},
      {"sont", "are"}, {"être", "be"}, {"avoir", "have"}, {"ai", "have"}, {"a", "has"}, {"avons", "have"},
      {"faire", "do"}, {"fait", "done"}, {"pas", "not"}, {"ne", ""}, {"n", ""}, {"très", "very"},
      {"plus", "more"}, {"moins", "less"}, {"bien", "well"}, {"bon", "good"}, {"bonne", "good"},
      {"nouveau", "new"}, {"nouvelle", "new"}, {"grand", "big"}, {"petit", "small"}, {"tout", "all"},
      {"tous", "all"}, {"ce", "this"}, {"cette", "this"}, {"ces", "these"}, {"mon", "my"}, {"ma", "my"},
      {"mes", "my"}, {"notre", "our"}, {"nos", "our"}, {"votre", "your"}, {"vos", "your"}, {"leur", "their"},
      {"qui", "who"}, {"que", "that"}, {"quand", "when"}, {"comment", "how"}, {"pourquoi", "why"},
      {"aujourd", "today"}, {"hui", ""}, {"demain", "tomorrow"}, {"hier", "yesterday"}, {"semaine", "week"},
      {"mois", "month"}, {"année", "year"}, {"jour", "day"}, {"heure", "hour"}, {"réunion", "meeting"},
      {"réunions", "meetings"}, {"projet", "project"}, {"projets", "projects"}, {"tâche", "task"},
      {"tâches", "tasks"}, {"note", "note"}, {"notes", "notes"}, {"client", "customer"}, {"clients", "customers"},
      {"équipe", "team"}, {"travail", "work"}, {"idée", "idea"}, {"idées", "ideas"}, {"problème", "problem"},
      {"problèmes", "problems"}, {"solution", "solution"}, {"objectif", "goal"}, {"objectifs", "goals"},
      {"budget", "budget"}, {"rapport", "report"}, {"document", "document"}, {"prochaine", "next"},
      {"prochain", "next"}, {"dernier", "last"}, {"dernière", "last"}, {"premier", "first"},
      {"première", "first"}, {"important", "important"}, {"urgent", "urgent"}, {"il", "it"}, {"faut", "must"},
      {"doit", "must"}, {"devons", "must"}, {"peut", "can"}, {"pouvons", "can"}, {"veux", "want"},
      {"voulons", "want"}, {"envoyer", "send"}, {"préparer", "prepare"}, {"vérifier", "check"},
      {"corriger", "fix"}, {"écrire", "write"}, {"lire", "read"}, {"appeler", "call"}, {"acheter", "buy"},
      {"finir", "finish"}, {"terminer", "finish"}, {"commencer", "start"}, {"créer", "create"},
      {"ajouter", "add"}, {"mettre", "put"}, {"jour", "day"}, {"lundi", "Monday"}, {"mardi", "Tuesday"},
      {"mercredi", "Wednesday"}, {"jeudi", "Thursday"}, {"vendredi", "Friday"}, {"samedi", "Saturday"},
      {"dimanche", "Sunday"}, {"matin", "morning"}, {"soir", "evening"}, {"après", "after"}, {"avant", "before"},
      {"pendant", "during"}, {"depuis", "since"}, {"chez", "at"}, {"entre", "between"}, {"oui", "yes"},
      {"non", "no"}, {"merci", "thanks"}, {"bonjour", "hello"}, {"code", "code"}, {"test", "test"},
      {"tests", "tests"}, {"site", "website"}, {"web", "web"}, {"paiement", "payment"}, {"panier", "cart"},
      {"liste", "list"}, {"courses", "groceries"}, {"maison", "house"}, {"voiture", "car"}, {"temps", "time"},
      {"question", "question"}, {"questions", "questions"}, {"réponse", "answer"}, {"date", "date"},
      {"fin", "end"}, {"début", "beginning"}, {"suivi", "follow-up"}, {"résumé", "summary"}};
  std::vector<std::string> lines;
  for (const auto& line : raw_lines(text)) {
    // replace_words treats the apostrophe as a separator, so "aujourd'hui" becomes "today'"
    // followed by the empty replacement of hui.
    std::string t = replace_words(line, d);
    // Removed words ("ne", the "hui" of "aujourd'hui") leave stray spaces and apostrophes behind.
    std::string clean;
    for (std::size_t i = 0; i < t.size(); ++i) {
      // An apostrophe is dropped when nothing stands on one of its sides (start, end or a space)
      // and otherwise becomes a space. So "today'" gives "today", "n'est" gives "is" and "l'idée"
      // gives "l idea"; leading and repeated spaces are skipped too.
      if (t[i] == '\'' && (clean.empty() || clean.back() == ' ' || i + 1 == t.size() || t[i + 1] == ' ')) continue;
      if (t[i] == '\'') {
        clean += ' ';
        continue;
      }
      if (t[i] == ' ' && (clean.empty() || clean.back() == ' ')) continue;
      clean += t[i];
    }
    lines.push_back(trim(clean));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return "## Translation\n\n" + join(lines, "\n");
}

// Missing keys and non-string values both read as empty.
std::string str_or(const json& j, const char* key) {
  if (j.contains(key) && j[key].is_string()) return j[key].get<std::string>();
  return {};
}

}  // namespace

// Returns {"tasks": [...]}. Duplicates are detected on the folded, shortened title, so a task
// written twice with different case or accents appears once, first occurrence kept.
json extract_tasks(const std::string& text) {
  json tasks = json::array();
  std::set<std::string> seen;
  auto add = [&](const std::string& source, const std::string& title) {
    std::string t = trim(title);
    // Titles that fold to nothing, such as punctuation only, are skipped.
    if (fold(t).empty()) return;
    json task = make_task(source, t);
    std::string key = fold(task["title"].get<std::string>());
    if (seen.insert(key).second) tasks.push_back(std::move(task));
  };
  for (const auto& raw : raw_lines(text)) {
    if (raw.empty()) continue;
    // Unchecked check boxes are tasks as written; checked ones are done.
    std::string l = raw;
    // Only "- " and "* " bullets are removed before looking for a box; numbered lists are not.
    if (l.rfind("- ", 0) == 0 || l.rfind("* ", 0) == 0) l = trim(l.substr(2));
    // Checked boxes are skipped entirely, even when they contain a marker phrase.
    if (l.rfind("[x]", 0) == 0 || l.rfind("[X]", 0) == 0) continue;
    if (l.rfind("[ ]", 0) == 0) {
      // The box text goes through plain_lines and its first result becomes the title; the whole
      // raw line is the source for priority and deadline.
      add(raw, plain_lines(l.substr(3)).empty() ? "" : plain_lines(l.substr(3))[0]);
      continue;
    }
    // Each sentence yields at most one task: the first marker in kMarkers order that occurs as a
    // whole phrase, otherwise a leading action verb.
    for (const auto& s : sentences(raw)) {
      std::string f = fold(s);
      bool matched = false;
      for (const auto& m : kMarkers) {
        std::string mk = m.folded;
        std::size_t at = (" " + f + " ").find(" " + mk + " ");
        if (at == std::string::npos) continue;
        matched = true;
        std::string title = s;
        // Markers flagged strip are cut from the title; "a faire" and "to do" stay in it.
        if (m.strip) title = drop_marker(s, mk);
        add(s, title);
        break;
      }
      if (matched) continue;
      auto ws = words(s);
      // Without a marker, a sentence counts only when its first word stems to an action verb and
      // it has at least two words. "Appeler Paul" qualifies; a lone "Appeler" does not.
      if (!ws.empty() && has_stem_in(ws[0], action_stems()) && ws.size() >= 2) add(s, s);
    }
  }
  return {{"tasks", tasks}};
}

// The language is detected once from the text for the commands that write headings or pick tables;
// translate always targets English. extract-tasks nests the whole {tasks: [...]} object under
// result.
json note_command(const std::string& command, const std::string& text, const std::string& title) {
  if (trim(text).empty()) throw BadInput("Le texte à traiter est vide");
  Lang lang = detect_language(text);
  if (command == "summarize") return {{"result", summarize(text, lang)}};
  if (command == "expand") return {{"result", expand(text, title, lang)}};
  if (command == "rephrase") return {{"result", rephrase(text, lang)}};
  if (command == "fix-grammar") return {{"result", fix_grammar(text, lang)}};
  if (command == "translate") return {{"result", translate(text)}};
  if (command == "extract-tasks") return {{"result", extract_tasks(text)}};
  // Unknown commands are BadInput, so the handler answers 400 before any credit is taken.
  throw BadInput("Commande inconnue : " + command);
}

json voice_analysis(const std::string& transcription) {
  if (trim(transcription).empty()) throw BadInput("La transcription est vide");
  // The summary is the two best sentences in text order; the tasks are extracted from the same
  // transcription.
  auto picked = summary_sentences(transcription, 2);
  std::vector<std::string> ps;
  for (auto& s : picked) ps.push_back(with_period(s));
  return {{"summary", join(ps, " ")}, {"tasks", extract_tasks(transcription)["tasks"]}};
}

json generate_template(const std::string& description, const std::string& category, const std::string& complexity,
                       int duration_days) {
  // Empty and overlong descriptions are refused before any work; the limit is
  // kMaxTemplateDescription bytes.
  if (trim(description).empty()) throw BadInput("La description du projet est vide");
  if (description.size() > kMaxTemplateDescription)
    throw BadInput("La description du projet est trop longue (" + std::to_string(kMaxTemplateDescription) +
                   " caractères au plus)");
  // Components: bullet points, else the parts of a list after "avec"/"with", else the keywords.
  std::vector<std::string> parts;
  auto lines = plain_lines(description);
  // With several plain lines, the first is taken as the project line and each following line
  // becomes one component.
  if (lines.size() > 1) {
    for (std::size_t i = 1; i < lines.size(); ++i) parts.push_back(strip_end(lines[i]));
  }
  if (parts.empty()) {
    std::string d = lines.empty() ? description : lines[0];
    std::string f = fold(d);
    std::size_t at = std::string::npos;
    // The earliest cue found in the first line wins, and the components are what follows it. "Site
    // avec panier, paiement et blog" gives panier, paiement and blog.
    for (const char* cue : {" avec ", " with ", " comprenant ", " including ", " : "}) {
      std::size_t p = d.find(cue);
      if (p != std::string::npos && (at == std::string::npos || p < at)) at = p + std::char_traits<char>::length(cue);
    }
    if (at != std::string::npos) {
      std::string rest = d.substr(at), cur;
      // "a, b et c" lists: "et"/"and" separate items like commas. One pass over the text, each
      // conjunction copied over once (replacing in place would move the tail at every match).
      for (const char* conj : {" et ", " and "}) {
        const std::size_t len = std::char_traits<char>::length(conj);
        std::string out;
        out.reserve(rest.size());
        std::size_t from = 0;
        // Each conjunction becomes ", " in one left-to-right copy, so "a et b" becomes "a, b".
        for (std::size_t q; (q = rest.find(conj, from)) != std::string::npos; from = q + len) out.append(rest, from, q - from).append(", ");
        out.append(rest, from, std::string::npos);
        rest = std::move(out);
      }
      for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == ',') {
          std::string p = trim(cur);
          // Leading articles and conjunctions are tested on the folded item but cut from the
          // original by the lead's byte length; each listed lead is tried once, in order.
          for (const char* lead : {"et ", "and ", "un ", "une ", "des ", "le ", "la ", "les ", "a "})
            if (fold(p).rfind(lead, 0) == 0) p = trim(p.substr(std::char_traits<char>::length(lead)));
          p = strip_end(p);
          if (!p.empty()) parts.push_back(p);
          cur.clear();
        } else {
          cur += rest[i];
        }
      }
    }
  }
  auto kw = keywords(description, 6);
  // Falls back to at most four keywords when no list was found; more than eight components are cut
  // to eight.
  if (parts.empty())
    for (std::size_t i = 0; i < kw.size() && i < 4; ++i) parts.push_back(kw[i]);
  if (parts.size() > 8) parts.resize(8);

  Lang lang = detect_language(description);
  bool fr = lang == Lang::fr;
  auto all_sentences = sentences(description);
  std::string first = all_sentences.empty() ? description : all_sentences[0];
  // Name: the description's opening words, without "Je veux créer" style lead-ins.
  std::string name = strip_end(first);
  // Only the first matching lead-in is removed, which is why longer forms come before their
  // prefixes ("je veux creer " before "je veux ").
  for (const char* lead : {"je veux creer ", "je veux faire ", "je veux ", "nous voulons ", "creer ", "i want to build ",
                           "i want to create ", "i want to ", "we want to ", "build ", "create "}) {
    std::string f = fold(name);
    if (f.rfind(lead, 0) == 0) {
      name = drop_marker(name, lead);
      break;
    }
  }
  // The name stops before " avec " or " with ", then is trimmed, shortened to 60 bytes and
  // capitalised.
  std::size_t cut = name.find(" avec ");
  if (cut == std::string::npos) cut = name.find(" with ");
  if (cut != std::string::npos) name = name.substr(0, cut);
  name = capitalize(shorten(trim(name), 60));

  json folders = json::array(), tasks = json::array(), notes = json::array(), checklist = json::array();
  // Each component yields a folder, three tasks (design, build, test) and a checklist line; the
  // design task raises a medium priority to high.
  for (const auto& p : parts) {
    std::string c = capitalize(p);
    folders.push_back({{"name", c}, {"description", (fr ? "Tout ce qui concerne : " : "Everything about: ") + p}});
    std::string pr = priority_of(p);
    tasks.push_back({{"title", (fr ? "Concevoir : " : "Design: ") + p}, {"priority", pr == "medium" ? "high" : pr},
                     {"status", "todo"}});
    tasks.push_back({{"title", (fr ? "Mettre en place : " : "Build: ") + p}, {"priority", pr}, {"status", "todo"}});
    tasks.push_back({{"title", (fr ? "Tester : " : "Test: ") + p}, {"priority", "medium"}, {"status", "todo"}});
    checklist.push_back(c + (fr ? " terminé et vérifié" : " done and checked"));
  }
  std::string spec_body = (fr ? "# Cahier des charges\n\n" : "# Requirements\n\n") + trim(description) + "\n\n" +
                          (fr ? "## Composants\n\n" : "## Components\n\n");
  for (const auto& p : parts) spec_body += "- " + capitalize(p) + "\n";
  notes.push_back({{"title", fr ? "Cahier des charges" : "Requirements"}, {"content", spec_body}});
  std::string plan = (fr ? "# Planning\n\n" : "# Schedule\n\n");
  // Without a positive duration, the total is three days per component plus two. 3 components give
  // 11 days, shown as 3 days each (11 / 3 rounded down, at least 1).
  std::size_t total_days = duration_days > 0 ? static_cast<std::size_t>(duration_days) : parts.size() * 3 + 2;
  for (std::size_t i = 0; i < parts.size(); ++i)
    plan += std::to_string(i + 1) + ". " + capitalize(parts[i]) +
            (fr ? " — environ " : " — about ") + std::to_string(std::max<std::size_t>(1, total_days / parts.size())) +
            (fr ? " jour(s)\n" : " day(s)\n");
  notes.push_back({{"title", fr ? "Planning" : "Schedule"}, {"content", plan}});

  // A recognised complexity is kept. Otherwise up to 2 components is simple, up to 5 medium, and
  // more complex.
  std::string est = complexity == "simple" || complexity == "medium" || complexity == "complex" ? complexity
                    : parts.size() <= 2 ? "simple" : parts.size() <= 5 ? "medium" : "complex";
  json tags = json::array();
  for (std::size_t i = 0; i < kw.size() && i < 4; ++i) tags.push_back(fold(kw[i]));
  // Tags are the first four keywords, folded, plus the category unless it is empty or custom.
  if (!category.empty() && category != "custom") tags.push_back(category);
  return {{"name", name},
          {"description", with_period(first)},
          {"structure", {{"folders", folders}, {"tasks", tasks}, {"notes", notes}, {"checklist", checklist}}},
          {"tags", tags},
          {"complexity_estimate", est},
          {"duration_estimate", static_cast<int>(total_days)}};
}

// The four prompts are in English whatever the input language. Their focus is up to four keywords
// of title and description, or the title when there are none.
json suggest_prompts(const std::string& title, const std::string& description) {
  if (trim(title).empty()) throw BadInput("Le titre de la tâche est requis");
  std::string ctx = trim(description).empty() ? "" : "\n\nContext: " + trim(description);
  auto kw = keywords(title + " " + description, 4);
  std::string focus = kw.empty() ? title : join(kw, ", ");
  json prompts = json::array();
  prompts.push_back({{"title", "Implement: " + title},
                     {"category", "implementation"},
                     {"prompt", "Help me implement the following task: \"" + title + "\"." + ctx +
                                    "\n\nPropose a step-by-step plan, the files or components to change, and the code "
                                    "for the core part. Key aspects: " + focus + "."}});
  prompts.push_back({{"title", "Test plan for " + title},
                     {"category", "testing"},
                     {"prompt", "Write the tests for \"" + title + "\"." + ctx +
                                    "\n\nList the normal cases, the edge cases and the failure cases, then write the "
                                    "test code. Cover: " + focus + "."}});
  prompts.push_back({{"title", "Document " + title},
                     {"category", "documentation"},
                     {"prompt", "Write concise documentation for \"" + title + "\"." + ctx +
                                    "\n\nExplain what it does, how to use it, its settings and its limits, with one "
                                    "example. Topics: " + focus + "."}});
  prompts.push_back({{"title", "Optimize " + title},
                     {"category", "optimization"},
                     {"prompt", "Review the work on \"" + title + "\" for performance and simplicity." + ctx +
                                    "\n\nPoint out slow or fragile parts and propose measured improvements around: " +
                                    focus + "."}});
  return {{"prompts", prompts}};
}

json generate_subtasks(const std::string& title, const std::string& description) {
  if (trim(title).empty()) throw BadInput("Le titre de la tâche est requis");
  json subtasks = json::array();
  // Steps the user already wrote come first, as written: each line of a list, or else the
  // sentences of a one-line description that ask for an action.
  const auto lines = plain_lines(description);
  // A multi-line description gives one subtask per line, each title shortened to 120 bytes; a
  // single line goes through extract_tasks instead.
  if (lines.size() > 1) {
    for (const auto& l : lines) subtasks.push_back({{"title", capitalize(strip_end(shorten(l, 120)))}, {"description", l}});
  } else {
    const json written = extract_tasks(description);
    for (const auto& t : written["tasks"])
      subtasks.push_back({{"title", t["title"]}, {"description", t.value("description", "Étape issue de la description")}});
  }
  // Three or more written steps are returned as they are; otherwise the four generic steps follow
  // them, so the result holds 4 to 6 subtasks.
  if (subtasks.size() >= 3) return {{"subtasks", subtasks}};
  bool fr = detect_language(title + " " + description) == Lang::fr;
  std::string subject = strip_end(title);
  auto kw = keywords(description, 3);
  // The description's top three keywords, when there are any, are appended in parentheses to each
  // generic step's description.
  std::string detail = kw.empty() ? "" : (fr ? " (" : " (") + join(kw, ", ") + ")";
  const char* fr_steps[][2] = {{"Analyser le besoin : ", "Clarifier l'objectif, les contraintes et le résultat attendu"},
                               {"Préparer : ", "Rassembler les informations et les ressources nécessaires"},
                               {"Réaliser : ", "Effectuer le travail principal"},
                               {"Vérifier : ", "Contrôler le résultat et corriger ce qui manque"}};
  const char* en_steps[][2] = {{"Analyse the need: ", "Clarify the goal, the constraints and the expected result"},
                               {"Prepare: ", "Gather the information and resources needed"},
                               {"Do: ", "Carry out the main work"},
                               {"Check: ", "Review the result and fix what is missing"}};
  for (auto& st : fr ? fr_steps : en_steps)
    subtasks.push_back({{"title", std::string(st[0]) + subject}, {"description", std::string(st[1]) + detail}});
  return {{"subtasks", subtasks}};
}

// Scores each task and returns them best first, each with a suggested priority, an order counted
// from 1 and an explanation of the signals found.
json prioritize_tasks(const json& tasks) {
  if (!tasks.is_array() || tasks.empty()) throw BadInput("La liste des tâches est vide");
  struct Scored {
    json task;
    int score;
    std::string suggested, why;
    std::size_t index;
  };
  std::vector<Scored> all;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const json& t = tasks[i];
    // Every entry must be an object with a string id; otherwise the whole call is BadInput.
    if (!t.is_object() || !t.contains("id") || !t["id"].is_string())
      throw BadInput("Chaque tâche doit avoir un identifiant");
    std::string text = str_or(t, "title") + ". " + str_or(t, "description");
    std::string current = str_or(t, "priority");
    // The base score comes from the current priority: high 3, low 0, anything else 1.
    int score = current == "high" ? 3 : current == "low" ? 0 : 1;
    std::vector<std::string> reasons;
    std::string wordy = priority_of(text);
    if (wordy == "high") {
      score += 4;
      reasons.push_back("mentions urgency or impact");
    } else if (wordy == "low") {
      score -= 2;
      reasons.push_back("described as optional or for later");
    }
    std::string when = date_phrase(text);
    if (!when.empty()) {
      score += 2;
      reasons.push_back("has a deadline (" + when + ")");
    }
    if (str_or(t, "status") == "in-progress") {
      score += 1;
      reasons.push_back("already in progress");
    }
    std::string f = fold(text);
    // Only the first matching topic word adds a point, however many appear.
    for (const char* w : {"bug", "fix", "corriger", "erreur", "error", "client", "customer"})
      if (contains_phrase(f, w)) {
        score += 1;
        reasons.push_back(std::string("concerns ") + w);
        break;
      }
    // 5 and above is high, 1 to 4 medium, below 1 low. Example: a medium task (1) mentioning
    // "urgent" (+4) scores 5 and is suggested high, while a low one (0) saying "plus tard" (-2)
    // scores -2 and stays low.
    std::string suggested = score >= 5 ? "high" : score >= 1 ? "medium" : "low";
    if (reasons.empty()) reasons.push_back("no urgency signal; keeps a " + suggested + " priority");
    all.push_back({t, score, suggested, join(reasons, ", "), i});
  }
  // The stable sort keeps input order among equal scores, so the order values are deterministic.
  std::stable_sort(all.begin(), all.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  json out = json::array();
  int high = 0, low = 0;
  for (std::size_t k = 0; k < all.size(); ++k) {
    high += all[k].suggested == "high";
    low += all[k].suggested == "low";
    std::string expl = capitalize(all[k].why) + ".";
    out.push_back({{"id", all[k].task["id"]},
                   {"suggested_priority", all[k].suggested},
                   {"order", static_cast<int>(k + 1)},
                   {"explanation", expl}});
  }
  // all is non-empty here because an empty list was refused above; the strategy names the top task
  // and counts the high, low and remaining suggestions.
  std::string first_title = str_or(all[0].task, "title");
  std::string strategy = "Start with \"" + first_title + "\". " + std::to_string(high) + " task" +
                         (high == 1 ? "" : "s") + " need attention first (deadlines, urgency, bugs), " +
                         std::to_string(all.size() - high - low) + " can follow, and " + std::to_string(low) +
                         " can wait.";
  return {{"prioritized_tasks", out}, {"overall_strategy", strategy}};
}

}  // namespace brindle::gateway::ai
