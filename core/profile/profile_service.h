// ProfileService: the profile page's account operations, each working directly against the
// backend for the signed-in user (the page needs a connection; nothing here is queued):
// the overview, preferences, the password change, the security and activity cards, the AI
// provider keys and model preferences, the data export and the account deletion.
//
// Every operation that needs a user throws brindle::Error("not_authenticated", "User not
// authenticated") when nobody is signed in, and throws with the backend's message when a write
// is refused; the stored values then stay as they were. Provider keys go to the backend only
// (which moves them to its encrypted store): they are never logged, never part of an error text,
// and never read back — pages only learn whether a key is set. Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "profile/data_export.h"
#include "store/backend_client.h"
#include "store/database.h"
#include "store/moment.h"

namespace brindle::profile {

// The stored preferences merged over the defaults: top-level keys over the defaults, and
// `notifications` and `display` each key by key over theirs. Values of the wrong type fall back
// to their default, so what the page gets always has the documented shape.
Json merge_preferences(const Json& stored);

// Whether a new password meets the four criteria (8 characters, an A–Z capital, an a–z small
// letter, a digit; accented letters do not count).
bool password_meets_criteria(const std::string& password);

// The eight models the profile offers (key -> provider); "" for an unknown key.
std::string model_provider(const std::string& model);
// The profile column holding a provider's key ("openai" -> "custom_api_key"); "" when unknown.
std::string provider_key_column(const std::string& provider);

struct ProfileOptions {
  std::function<Moment()> now = [] {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  };
  // Removes the user's records from the device's database after the account is deleted. Empty:
  // the device's copy is left alone.
  std::function<void(const std::string& user_id)> forget_local_user;
};

class ProfileService {
 public:
  ProfileService(store::BackendClient& client, ProfileOptions options = {});

  // {user: {id, email, email_confirmed_at, created_at}, taskCount, noteCount}. The counts are of
  // live tasks and notes; a failed count is 0.
  boost::asio::awaitable<Json> overview();

  // {preferences (merged), failed}: `failed` is true when the row could not be read for another
  // reason than its absence (the defaults are then given).
  boost::asio::awaitable<Json> load_preferences();
  // Writes the whole (merged) object, then records a "preferences_updated" activity. Returns the
  // stored preferences.
  boost::asio::awaitable<Json> save_preferences(Json preferences);

  // Changes the password. The backend checks `current_password`; a wrong one is refused with its
  // message ("Current password is incorrect"). A new password failing the criteria is refused
  // before any request (code "weak_password").
  boost::asio::awaitable<void> change_password(std::string current_password, std::string new_password);

  // The security card: {suspicious: [<= 10 activities], loginCount, suspiciousLoginCount,
  // lastLogin (activity or null), signIns: [<= 10 login_history rows], securityEvents: [<= 10],
  // auditTrail: [<= 10 audit_logs rows]}. Rows with a user agent carry `device` (see
  // accounts/device_description.h). A read that fails leaves its part empty.
  boost::asio::awaitable<Json> security_overview();
  // The user's newest activities, at most `limit`, each with `device` when it has a user agent.
  boost::asio::awaitable<Json> activity_history(int limit);

  // {credits, keys: {openai, google, anthropic: bool}, model, fallback}. Failures give no key,
  // 0 credits and the default model.
  boost::asio::awaitable<Json> ai_settings();
  // Stores (or, with remove, empties) the provider's key, then records the activity.
  boost::asio::awaitable<void> set_api_key(std::string provider, std::string key);
  boost::asio::awaitable<void> remove_api_key(std::string provider);
  boost::asio::awaitable<void> save_model_preferences(std::string model, bool fallback);

  // Reads every exported table (live rows of the user, tasks and notes from the decrypted views)
  // at the same time. Any read that fails fails the export with its message.
  boost::asio::awaitable<ExportData> read_export();

  // Deletes the account and everything of it at the backend in one transaction
  // (delete_user_account), then forgets the device's copy. When the backend refuses, nothing was
  // deleted: throws "account_not_deleted" with the reason and the user stays signed in. The caller
  // signs out next (the page does, once it has noted what to tell the user on the sign-in page:
  // the sign-out moves every page there).
  boost::asio::awaitable<Json> delete_account();

 private:
  std::string require_user() const;
  boost::asio::awaitable<void> record_activity(std::string user_id, std::string type, std::string description,
                                               Json metadata);
  boost::asio::awaitable<void> write_key(std::string provider, Json value, const char* action);

  store::BackendClient& client_;
  ProfileOptions options_;
};

}  // namespace brindle::profile
