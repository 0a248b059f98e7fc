// Minimal multipart/form-data reader for storage uploads (the storage client wraps a file in a
// form with a `cacheControl` field and the file part).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brindle::gateway {

struct FormPart {
  std::string name, filename, content_type;
  std::string data;
};

// nullopt when the content type has no boundary or the body is not well formed.
std::optional<std::vector<FormPart>> parse_multipart(const std::string& content_type, const std::string& body);

}  // namespace brindle::gateway
