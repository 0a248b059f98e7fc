// Stable codes of the local database's brindle::Error (see bridge/error.h). The message names the
// table and the field or key at fault; the code is what callers branch on.
#pragma once

#include "bridge/error.h"

namespace brindle::store::codes {

// A record that cannot be stored: not an object, key missing or malformed, an indexed field of
// the wrong type. Nothing was written.
inline constexpr const char* kInvalidRecord = "invalid_record";
// add / bulk add of a key that already exists. Nothing was written.
inline constexpr const char* kDuplicateKey = "duplicate_key";
// A query naming an unknown table, index or field, or a look-up value of the wrong type.
inline constexpr const char* kInvalidQuery = "invalid_query";
// The file at the database path is not a database, or not one of ours. It was not modified.
inline constexpr const char* kNotADatabase = "not_a_database";
// The file was written by a newer release (schema version above ours). It was not modified.
inline constexpr const char* kNewerDatabase = "newer_database";
// SQLite itself failed (disk full, I/O error, locked file...). The operation did not happen.
inline constexpr const char* kDatabaseError = "database_error";

}  // namespace brindle::store::codes
