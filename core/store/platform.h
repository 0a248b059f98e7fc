// Where the pages run, and the timings of the sign-in and dashboard flows that depend on it.
// "desktop": the desktop window; "static": pages opened from a file: address; "web": a browser
// (serve mode). Pure functions, any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace brindle::store {

// The platform of a page from its origin as the bridge transport reports it: an http(s) origin
// is a browser ("web"), a file: origin "static", the application's own scheme "desktop".
std::string platform_of_origin(std::string_view origin);

// The timing table for `platform`:
//   loginWaitMs 2000 / 5000, loginAttempts 20 / 50, loginDelayBeforeRedirect 0 / 500,
//   dashboardGracePeriodMs 10000 / 20000, dashboardInitialChecks 3 / 10,
//   dashboardCheckIntervalMs 200 / 200, storeFetchDelayMs 0 / 1000
// (web / desktop or static).
nlohmann::json auth_timeouts(std::string_view platform);

}  // namespace brindle::store
