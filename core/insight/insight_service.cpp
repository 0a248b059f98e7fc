/*
 * Answers the dashboard and analytics requests from MaintainedFigures, which prepare() brings to
 * the signed-in user and zone before any count is read. The AI usage card comes from one server
 * request. Coming reminders are read from the reminders table through its compound user-and-time
 * key and joined to their task titles. The optional pomodoro callback adds the day's focus
 * sessions.
 */
#include "insight/insight_service.h"

#include <spdlog/spdlog.h>

namespace brindle::insight {

namespace asio = boost::asio;
using store::Query;

InsightService::InsightService(store::StoreContext& ctx, store::AiClient& ai,
                               std::function<Json(const TimeZone&)> pomodoro_today)
    : ctx_(ctx), ai_(ai), pomodoro_today_(std::move(pomodoro_today)), figures_(ctx.db) {}

std::vector<Json> InsightService::live_tasks(const std::string& user_id) {
  return ctx_.db.tasks.query(Query::where("user_id").equals(user_id).where_filter(store::is_live));
}

std::vector<Json> InsightService::live_notes(const std::string& user_id) {
  return ctx_.db.notes.query(Query::where("user_id").equals(user_id).where_filter(store::is_live));
}

// Reminders of the coming day that still wait to be shown, with their task's title; a reminder
// whose task is gone is left out, as its delivery would leave it.
std::vector<Json> InsightService::coming_reminders(const std::string& user_id) {
  const Moment now = ctx_.now();
  const Moment until = now + std::chrono::hours(24);
  std::vector<Json> out;
  // The compound key bounds both the user and the time, so only this user's reminders from now to
  // 24 hours ahead are returned.
  for (auto r : ctx_.db.reminders.query(Query::where("[user_id+reminder_time]")
                                            .between(Json::array({user_id, format_iso8601(now)}),
                                                     Json::array({user_id, format_iso8601(until)})))) {
    if (r.value("is_sent", false) || r.value("is_dismissed", false) || !store::is_live(r)) continue;
    // The task is looked up under the same user; a missing or deleted task drops the reminder as
    // well.
    auto task = store::owned_record(ctx_.db.tasks, user_id, store::text_of(r, "task_id"));
    if (!task || !store::is_live(*task)) continue;
    r["task_title"] = store::text_of(*task, "title");
    out.push_back(std::move(r));
  }
  return out;
}

Json InsightService::dashboard(const TimeZone& zone) {
  const std::string uid = ctx_.signed_in_user();
  // prepare must run before tally and the two lists, because it rebuilds the counts or reads back
  // the rows written since the last request.
  figures_.prepare(uid, zone);
  DashboardParts parts{figures_.tally(), figures_.earliest_due(3), figures_.latest_notes(3), figures_.notes_count(),
                       coming_reminders(uid), nullptr};
  if (pomodoro_today_) parts.pomodoro_today = pomodoro_today_(zone);
  return dashboard_view(parts, ctx_.now());
}

Json InsightService::analytics(const TimeZone& zone) {
  figures_.prepare(ctx_.signed_in_user(), zone);
  return analytics_view(figures_.tally(), ctx_.now());
}

asio::awaitable<Json> InsightService::ai_stats() {
  auto result = co_await ai_.get("/api/ai/stats");
  // A body that is not an object also counts as a failure, so ai_stats_view is only ever given an
  // object.
  if (!result.ok() || !result.data.is_object()) {
    spdlog::debug("[Dashboard] AI usage not available (status {})", result.status);
    throw Error("ai_stats_failed", "AI usage statistics are not available");
  }
  co_return ai_stats_view(result.data);
}

}  // namespace brindle::insight
