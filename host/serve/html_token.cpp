/*
 * Returns a copy of an HTML page with the bridge token's meta tag placed just after the first real
 * <head ...> tag. The search runs on a lower-cased copy of at most the first 64 KiB of the page.
 */
#include "serve/html_token.h"

#include <algorithm>
#include <cctype>

namespace brindle::serve {

std::string with_token_meta(std::string_view html, std::string_view token) {
  const std::string meta = "<meta name=\"brindle-ipc-token\" content=\"" + std::string(token) + "\">";
  std::string lower(html.substr(0, std::min<size_t>(html.size(), 64 * 1024)));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t head = lower.find("<head");
  // "<header" is not the head element.
  while (head != std::string::npos && head + 5 < lower.size() && std::isalpha(static_cast<unsigned char>(lower[head + 5])))
    head = lower.find("<head", head + 5);
  // If there is no head tag, or its '>' is missing from the scanned prefix, insert_at stays 0 and
  // the meta goes before everything.
  size_t insert_at = 0;
  if (head != std::string::npos) {
    const size_t close = lower.find('>', head);
    if (close != std::string::npos) insert_at = close + 1;
  }
  std::string out;
  out.reserve(html.size() + meta.size());
  out.append(html.substr(0, insert_at)).append(meta).append(html.substr(insert_at));
  return out;
}

}  // namespace brindle::serve
