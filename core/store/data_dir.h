// Where the device keeps its data: $BRINDLE_DATA_DIR, else $XDG_DATA_HOME/brindle, else
// ~/.local/share/brindle. Created on first use, readable by its owner only.
#pragma once

#include <filesystem>

namespace brindle::store {

// Throws std::runtime_error when the folder cannot be created.
std::filesystem::path data_dir();

}  // namespace brindle::store
