// Text compared without regard to case, for every script: "École" and "école", "STRASSE" and
// "straße" are the same name. Unicode full case folding (ICU) of the NFC form, so a name typed
// with a combining accent matches one typed precomposed. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace brindle::store {

// The folded form of UTF-8 text; ill-formed bytes are replaced, never dropped silently into a match.
std::string fold_case(std::string_view utf8);

// The form titles are ordered by: folded, accents removed ("École" sorts with "ecole", before
// "Zèbre"). For ordering only, never for storing.
std::string sort_key(std::string_view utf8);

// True when `needle` occurs in `haystack`, both folded. An empty needle is found everywhere.
bool contains_folded(std::string_view haystack, std::string_view needle);

}  // namespace brindle::store
