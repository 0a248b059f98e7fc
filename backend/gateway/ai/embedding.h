// The local embedding: a fixed-size vector computed from a text without any outside service,
// so that texts sharing words, word stems or word pieces point the same way. Words are folded
// (lower case, no accents), stop words dropped and lightly stemmed; each stem and each
// character trigram of it is hashed to a signed coordinate; the vector is L2-normalised.
// Pure and deterministic; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace brindle::gateway::ai {

inline constexpr std::size_t kEmbeddingDimensions = 512;
inline constexpr const char* kEmbeddingModel = "brindle-local-ngram-1";

// All zeros when the text holds no topic word.
std::vector<double> embed(std::string_view text);
// The vector as a PostgreSQL array literal ("{0.1,-0.2,...}").
std::string to_pg_array(const std::vector<double>& v);

}  // namespace brindle::gateway::ai
