/*
 * Chooses a MIME type for an asset from its decompressed bytes and its path. sniff_signature first
 * checks RIFF containers by their four bytes at offset 8, then walks the signature table in order,
 * and the first match wins. mime_from_extension maps the text after the last dot. mime_type_for
 * tries sniffing first, except for .svg paths, and falls back to the extension.
 */
#include "assets/mime_type.h"

#include <array>

namespace brindle::assets {
namespace {

// Expected bytes at a fixed offset from the start of the content, and the type they name.
struct Signature {
  size_t offset;
  std::string_view magic;
  std::string_view mime;
};

using namespace std::string_view_literals;

// Binary formats only: text formats have no reliable signature and go by extension.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{8, "WEBP"sv, "image/webp"sv},  // after "RIFF" + size; checked with the RIFF prefix below
    Signature{0, "BM"sv, "image/bmp"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/x-icon"sv},
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0, "PK\x03\x04"sv, "application/zip"sv},
    Signature{0, "\x1f\x8b"sv, "application/gzip"sv},
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"sv},
    Signature{0, "OTTO"sv, "font/otf"sv},
    Signature{4, "ftyp"sv, "video/mp4"sv},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"sv},
    Signature{0, "ID3"sv, "audio/mpeg"sv},
    Signature{0, "OggS"sv, "audio/ogg"sv},
    Signature{0, "fLaC"sv, "audio/x-flac"sv},
    Signature{0, "\x00" "asm"sv, "application/wasm"sv},
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string_view> sniff_signature(std::string_view content) {
  // Twelve bytes are needed: the four-byte prefix, four size bytes and the four-byte form type.
  if (content.size() >= 12 && content.substr(0, 4) == "RIFF") {
    if (content.substr(8, 4) == "WEBP") return "image/webp";
    if (content.substr(8, 4) == "WAVE") return "audio/wav";
    if (content.substr(8, 4) == "AVI ") return "video/x-msvideo";
  }
  for (const Signature& s : kSignatures) {
    // The WEBP entry is matched only through the RIFF check above; the loop alone would accept
    // "WEBP" at offset 8 without the RIFF prefix.
    if (s.magic == "WEBP") continue;
    // Entries are tried in table order, and the first one whose bytes fit within content and match
    // wins.
    if (content.size() >= s.offset + s.magic.size() && content.substr(s.offset, s.magic.size()) == s.magic) return s.mime;
  }
  return std::nullopt;
}

std::string_view mime_from_extension(std::string_view path) {
  // rfind searches the whole path, so "/a.b/c" yields the extension "b/c", which falls through to
  // text/html.
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = path.substr(dot + 1);
  // Comparisons are case-sensitive, so ".JS" also ends as text/html.
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "bin") return "application/octet-stream";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  if (ext == "webmanifest") return "application/manifest+json";
  return "text/html";
}

std::string_view mime_type_for(std::string_view path, std::string_view content) {
  // An .svg path never sniffs, so it always gets image/svg+xml from the extension table.
  if (!ends_with(path, ".svg")) {
    if (auto sniffed = sniff_signature(content)) return *sniffed;
  }
  return mime_from_extension(path);
}

}  // namespace brindle::assets
