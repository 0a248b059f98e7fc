// Places the bridge token into an HTML page as <meta name="brindle-ipc-token" content="...">,
// right after the opening <head> tag (or at the very start when the page has none).
#pragma once

#include <string>
#include <string_view>

namespace brindle::serve {

std::string with_token_meta(std::string_view html, std::string_view token);

}  // namespace brindle::serve
