/*
 * Makes and checks UUID text. new_uuid_v4 fills 16 bytes from getrandom, stamps the version and
 * variant bits and writes them as 8-4-4-4-12 lower-case hex. is_uuid checks only that shape.
 */
#include "store/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace brindle::store {

std::string new_uuid_v4() {
  std::uint8_t b[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, or be interrupted, so it is called again until
  // all 16 bytes are filled.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source for a new id");
    }
    got += static_cast<std::size_t>(n);
  }
  // Example: a byte of 0xAB becomes 0x4B, so the 15th character of the text is always 4.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // The dashes go before bytes 4, 6, 8 and 10, which puts them at the text positions 8, 13, 18
    // and 23 that is_uuid checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0x0F]);
  }
  return out;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace brindle::store
