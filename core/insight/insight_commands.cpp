/*
 * Registers the insight commands; each handler looks up the InsightService through the given
 * function at call time and returns its view model.
 */
#include "insight/insight_commands.h"

namespace brindle::insight {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

namespace {

// TimeZone::named gives no value for an unknown name, and the call is then rejected as a timeZone
// error before any figure is computed.
TimeZone zone_of(const Args& a) {
  auto zone = TimeZone::named(a.string("timeZone"));
  if (!zone) a.fail("timeZone", "must be an IANA time zone name such as Europe/Paris");
  return *zone;
}

}  // namespace

void register_insight_commands(bridge::CommandRegistry& r, std::function<InsightService&()> service) {
  r.add("plugin:insight|getDashboard", [service](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return service().dashboard(zone_of(a));
  });
  r.add("plugin:insight|getAnalytics", [service](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return service().analytics(zone_of(a));
  });
  // Only this command awaits a server request; the other two are computed locally and need a zone.
  r.add("plugin:insight|getAIStats", [service](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await service().ai_stats();
  });
}

}  // namespace brindle::insight
