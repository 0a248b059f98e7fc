// MIME type of an asset answer: a recognised binary signature wins (except for ".svg"),
// then the extension table; "text/html" for any other extension and
// "application/octet-stream" when the path has no ".".
#pragma once

#include <optional>
#include <string_view>

namespace brindle::assets {

// The type named by a known file signature at the start of `content`, if any.
std::optional<std::string_view> sniff_signature(std::string_view content);

// The type named by the text after the last "." of `path`.
std::string_view mime_from_extension(std::string_view path);

std::string_view mime_type_for(std::string_view path, std::string_view content);

}  // namespace brindle::assets
