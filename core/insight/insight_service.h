// InsightService: the dashboard's and the analytics page's figures for the signed-in user (see
// insight/dashboard.h for what each figure means), counted as the local records are written (see
// insight/maintained_figures.h), and the account's AI usage from /api/ai/stats. Only the
// signed-in user's rows count: the device database keeps every user who signed in on it. Core
// thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>

#include "insight/dashboard.h"
#include "insight/maintained_figures.h"
#include "store/store_context.h"
#include "store/ai_client.h"

namespace brindle::insight {

class InsightService {
 public:
  // `pomodoro_today` gives {totalSessions, totalMinutes} of the user's day in a zone; empty, the
  // dashboard shows none.
  InsightService(store::StoreContext& ctx, store::AiClient& ai,
                 std::function<Json(const TimeZone&)> pomodoro_today = {});

  // The dashboard's view model. Throws "User not authenticated" when nobody is signed in.
  Json dashboard(const TimeZone& zone);
  // The analytics page's view model. Throws "User not authenticated" when nobody is signed in.
  Json analytics(const TimeZone& zone);
  // The AI usage card's figures. A failed or unsuccessful request throws brindle::Error
  // ("ai_stats_failed"), so the page keeps what it showed.
  boost::asio::awaitable<Json> ai_stats();

  // The signed-in user's live tasks and notes.
  std::vector<Json> live_tasks(const std::string& user_id);
  std::vector<Json> live_notes(const std::string& user_id);

  // The counts the two views are read from (for tests and the benchmark).
  const MaintainedFigures& figures() const { return figures_; }

 private:
  std::vector<Json> coming_reminders(const std::string& user_id);

  store::StoreContext& ctx_;
  store::AiClient& ai_;
  std::function<Json(const TimeZone&)> pomodoro_today_;
  MaintainedFigures figures_;
};

}  // namespace brindle::insight
