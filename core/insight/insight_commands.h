// Bridge bindings of the dashboard and analytics figures (group "insight"), see
// insight/insight_service.h:
//   plugin:insight|getDashboard {timeZone}  -> the dashboard's view model
//   plugin:insight|getAnalytics {timeZone}  -> {metrics, daily, priorities, aiUsage, insights}
//   plugin:insight|getAIStats   {}          -> {tokensUsed, cacheHits, dailyUsed, dailyLimit, cost, share, level}
// `timeZone` is the user's IANA zone ("Europe/Paris"); days are counted in it.
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "insight/insight_service.h"

namespace brindle::insight {

void register_insight_commands(bridge::CommandRegistry& registry, std::function<InsightService&()> service);

}  // namespace brindle::insight
