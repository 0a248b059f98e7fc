// Web addresses that leave the application: links a user keeps on a record (a task's Git link) and
// the addresses the desktop window hands to the system browser. Only http and https with a host
// qualify; anything else (javascript:, file:, data:, a custom scheme, text that is no address)
// could run code or reach local files when opened, so it is never stored as a link nor opened.
// Pure function, any thread.
#pragma once

#include <string_view>

namespace brindle {

// True for an absolute http:// or https:// address with a host, read by libcurl's URL parser
// (so what is checked is what a browser would open). Surrounding blanks are not allowed.
bool is_web_address(std::string_view text);

// True for the base address of an outside service the core sends requests to (a configured API
// or engine): `https://` with a host, or `http://` only on this machine's loopback address
// (127.0.0.1, localhost or [::1], any port), so a plain-text request never leaves the machine.
bool is_service_base(std::string_view text);

}  // namespace brindle
