/*
 * Two folds of UTF-8 text through ICU. fold_case normalises to NFC and then applies full case
 * folding, so precomposed and combining spellings compare equal. sort_key folds first, then
 * decomposes to NFD so that accents become separate marks that can be stripped for ordering.
 * contains_folded builds on fold_case. Each function decodes to an icu::UnicodeString, transforms
 * it and re-encodes it as UTF-8.
 */
#include "store/text_fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace brindle::store {

std::string fold_case(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // When ICU cannot supply or apply the normaliser, the text is folded without normalising instead
  // of failing.
  if (U_SUCCESS(status)) {
    icu::UnicodeString normalized = nfc->normalize(text, status);
    if (U_SUCCESS(status)) text = normalized;
  }
  text.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string sort_key(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_SUCCESS(status)) {
    icu::UnicodeString split = nfd->normalize(text, status);
    if (U_SUCCESS(status)) text = split;
  }
  // The accents, decomposed, are marks of their own: dropping them leaves the base letters.
  icu::UnicodeString bare;
  // This steps by code point, not by UTF-16 unit: a supplementary character takes two units, which
  // U16_LENGTH adds.
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    i += U16_LENGTH(c);
  }
  std::string out;
  bare.toUTF8String(out);
  return out;
}

bool contains_folded(std::string_view haystack, std::string_view needle) {
  return fold_case(haystack).find(fold_case(needle)) != std::string::npos;
}

}  // namespace brindle::store
