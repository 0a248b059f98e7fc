// /storage/v1/: object upload (no overwrite unless x-upsert), owner reads, signed addresses and
// the public address of public buckets. Uploads and owner reads run as the caller with
// row-level security on storage.objects. Throws ApiError (storage-shaped) for refusals.
#pragma once

#include "context.h"

namespace brindle::gateway::storage {

// `path` is what follows /storage/v1/.
Response handle(Context& ctx, const Request& req, const std::string& path);

// Whether an object name is safe: not empty, no NUL or backslash, no absolute path, no empty,
// "." or ".." segment, at most 1024 bytes.
bool valid_object_name(const std::string& name);
bool valid_bucket_name(const std::string& name);

}  // namespace brindle::gateway::storage
