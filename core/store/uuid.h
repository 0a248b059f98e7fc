// Record ids made on the device: random UUID v4 strings ("0b7e4f2a-3c1d-4e8f-9a6b-2d5c7e1f0a93").
// Safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace brindle::store {

// A new lower-case UUID v4 from the kernel's random source. Throws std::runtime_error only when
// the kernel gives no randomness (never in practice).
std::string new_uuid_v4();

// True for the canonical 8-4-4-4-12 hexadecimal form (any version, either case); the backend's
// ids keep whatever version it made, so only the shape is checked.
bool is_uuid(std::string_view text);

}  // namespace brindle::store
