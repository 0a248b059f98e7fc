#include "mailbox.h"

#include <algorithm>

namespace brindle::gateway {
namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

void Mailbox::send(Mail m) {
  std::lock_guard lock(mu_);
  mails_.push_back(std::move(m));
  // The mailbox is a development aid; keep it bounded.
  if (mails_.size() > 1000) mails_.erase(mails_.begin(), mails_.begin() + 100);
}

nlohmann::json Mailbox::list(const std::string& to) const {
  std::lock_guard lock(mu_);
  auto out = nlohmann::json::array();
  std::string want = lower(to);
  for (auto it = mails_.rbegin(); it != mails_.rend(); ++it) {
    if (!want.empty() && lower(it->to) != want) continue;
    out.push_back({{"to", it->to}, {"subject", it->subject}, {"text", it->text}, {"link", it->link}});
  }
  return out;
}

}  // namespace brindle::gateway
