/*
 * Reads the signed-in user's `ai_credits` and `custom_api_key` from their `profiles` row and
 * reduces them to a credit count and a has-key flag, creating the row with 10 credits when it is
 * missing. It also keeps at most one realtime subscription on that row, which calls `on_change_`.
 * `subscription_` is -1 when none is held, and `watched_user_` names the user it belongs to. The
 * constructor's auth listener drops the subscription on sign-out, and the destructor removes both.
 */
#include "accounts/credits_service.h"

#include <spdlog/spdlog.h>

#include "bridge/error.h"
#include "store/realtime_client.h"

namespace brindle::accounts {

namespace asio = boost::asio;
using Json = nlohmann::json;

namespace {

constexpr const char* kChannel = "ai-credits-changes";
constexpr int kNewProfileCredits = 10;

// A missing or non-integer `ai_credits` counts as 0, and the key is reduced to whether it is a
// non-empty string, so {"ai_credits": 7, "custom_api_key": ""} gives {"credits": 7,
// "hasCustomKey": false}.
Json credits_of(const Json& row) {
  const Json credits = row.value("ai_credits", Json());
  const Json key = row.value("custom_api_key", Json());
  return {{"credits", credits.is_number_integer() ? credits.get<long long>() : 0},
          {"hasCustomKey", key.is_string() && !key.get<std::string>().empty()}};
}

}  // namespace

CreditsService::CreditsService(store::BackendClient& client, ChangeListener on_change)
    : client_(client), on_change_(std::move(on_change)) {
  // The listener captures `this`; the destructor unsubscribes it before the object goes away.
  // Every event other than SIGNED_OUT is ignored.
  auth_listener_ = client_.auth().on_state_change([this](const std::string& event, const Json&) {
    if (event == "SIGNED_OUT") unwatch();
  });
}

CreditsService::~CreditsService() {
  client_.auth().unsubscribe(auth_listener_);
  unwatch();
}

asio::awaitable<store::BackendResult> CreditsService::read_profile(const std::string& user_id) {
  // One full expression: the query object must live until its request has been answered.
  co_return co_await client_.from("profiles").select("ai_credits,custom_api_key").eq("id", user_id).single().execute();
}

asio::awaitable<Json> CreditsService::load() {
  const std::string user_id = client_.auth().user_id();
  // Nobody signed in: no request is made.
  if (user_id.empty()) co_return nullptr;
  store::BackendResult row = co_await read_profile(user_id);
  if (row.ok()) co_return credits_of(row.data);
  // Any error other than PGRST116 is thrown; PGRST116 falls through to the creation of the missing
  // row below.
  if (row.error->code != "PGRST116") throw Error(row.error->code, row.error->message);

  // No profile yet (an account made before profiles were created with it).
  const auto& session = client_.auth().session();
  // The e-mail comes from the session's `user` object and is null when there is no session or no
  // address.
  Json email = session ? session->value("user", Json::object()).value("email", Json()) : Json();
  const Json profile = {{"id", user_id}, {"email", email}, {"ai_credits", kNewProfileCredits}, {"preferences", Json::object()}};
  store::BackendResult inserted = co_await client_.from("profiles").insert(profile).execute();
  if (!inserted.ok()) {
    spdlog::warn("the missing profile could not be created: {}", inserted.error->message);
    co_return Json{{"credits", 0}, {"hasCustomKey", false}};
  }
  // The row is read again rather than answered from `profile`, so the reply reflects what the
  // backend stored.
  row = co_await read_profile(user_id);
  if (!row.ok()) throw Error(row.error->code, row.error->message);
  co_return credits_of(row.data);
}

bool CreditsService::watch() {
  const std::string user_id = client_.auth().user_id();
  if (user_id.empty()) {
    unwatch();
    return false;
  }
  // The same user is already watched, so repeated calls do not stack subscriptions.
  if (subscription_ >= 0 && watched_user_ == user_id) return true;
  unwatch();
  store::ChangeFilter filter;
  filter.table = "profiles";
  // The filter "id=eq.<user_id>" limits events to this user's row; the callback ignores the
  // payload and only signals.
  filter.filter = "id=eq." + user_id;
  subscription_ = client_.realtime().subscribe(kChannel, filter, [this](const Json&) {
    if (on_change_) on_change_();
  });
  watched_user_ = user_id;
  return true;
}

void CreditsService::unwatch() {
  if (subscription_ < 0) return;
  client_.realtime().unsubscribe(subscription_);
  subscription_ = -1;
  watched_user_.clear();
}

}  // namespace brindle::accounts
