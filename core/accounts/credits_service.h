// CreditsService: the AI credits the header shows, read from the signed-in user's `profiles` row,
// and a live feed of changes to that row. The stored OpenAI key itself never leaves the core:
// pages only learn whether one is set. Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>

#include "store/backend_client.h"

namespace brindle::accounts {

class CreditsService {
 public:
  // Called on the core thread whenever the backend reports a change of the user's profile row.
  using ChangeListener = std::function<void()>;

  CreditsService(store::BackendClient& client, ChangeListener on_change);
  ~CreditsService();
  CreditsService(const CreditsService&) = delete;
  CreditsService& operator=(const CreditsService&) = delete;

  // The signed-in user's credits: {"credits": n, "hasCustomKey": bool}, or null when nobody is
  // signed in. A user without a profile row gets one (10 credits, empty preferences) and the row
  // is read again; when that insert fails the answer is 0 credits without a key. Any other
  // failure throws brindle::Error with the backend's message and changes nothing.
  boost::asio::awaitable<nlohmann::json> load();

  // Subscribes (once per signed-in user) to changes of that user's profile row on the realtime
  // channel "ai-credits-changes". A later call for another user moves the subscription; signed
  // out, any subscription is dropped. Returns whether a subscription is in place.
  bool watch();
  // Drops the subscription (sign-out).
  void unwatch();

 private:
  boost::asio::awaitable<store::BackendResult> read_profile(const std::string& user_id);

  store::BackendClient& client_;
  ChangeListener on_change_;
  int subscription_ = -1;
  std::string watched_user_;
  int auth_listener_ = -1;
};

}  // namespace brindle::accounts
