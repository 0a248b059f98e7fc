/*
 * Maps a page origin to a platform by its prefix, and gives the sign-in timing table for a
 * platform; any platform but "web" gets the desktop values.
 */
#include "store/platform.h"

namespace brindle::store {

std::string platform_of_origin(std::string_view origin) {
  // The prefix checks are case-sensitive, and any other origin, an empty one included, counts as
  // "desktop".
  if (origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0) return "web";
  if (origin.rfind("file:", 0) == 0) return "static";
  return "desktop";
}

nlohmann::json auth_timeouts(std::string_view platform) {
  const bool web = platform == "web";
  return {
      {"loginWaitMs", web ? 2000 : 5000},
      {"loginAttempts", web ? 20 : 50},
      {"loginDelayBeforeRedirect", web ? 0 : 500},
      {"dashboardGracePeriodMs", web ? 10000 : 20000},
      {"dashboardInitialChecks", web ? 3 : 10},
      {"dashboardCheckIntervalMs", 200},
      {"storeFetchDelayMs", web ? 0 : 1000},
  };
}

}  // namespace brindle::store
