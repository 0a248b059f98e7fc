// The note block envelope: any stored value reads back or is refused; a block list survives
// serialize then deserialize unchanged; a backend row becomes a note or a brindle::Error.
#include <cstdlib>

#include "bridge/error.h"
#include "fuzz_input.h"
#include "notes/note.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = nlohmann::json::parse(data, data + size, nullptr, false);
  if (doc.is_discarded()) doc = std::string(reinterpret_cast<const char*>(data), size);
  try {
    (void)brindle::notes::deserialize_blocks(doc);
    (void)brindle::notes::is_envelope(doc);
    if (doc.is_array()) {
      auto stored = brindle::notes::serialize_blocks(doc);
      auto back = brindle::notes::deserialize_blocks(stored);
      if (!back || *back != doc) std::abort();
    }
    if (doc.is_object()) (void)brindle::notes::transform_supabase_note(doc);
  } catch (const brindle::Error&) {
  } catch (const nlohmann::json::exception&) {
    std::abort();
  }
  return 0;
}
