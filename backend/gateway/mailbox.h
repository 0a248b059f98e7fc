// Outgoing mail. This server sends no real mail: messages are kept in memory so a developer or a
// test can read them at GET /__dev/mail (answered only when the development mailbox is on).
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace brindle::gateway {

struct Mail {
  std::string to, subject, text, link;
};

class Mailbox {
 public:
  void send(Mail m);
  // Newest first; addresses compared without regard to case. Empty `to` lists every message.
  nlohmann::json list(const std::string& to) const;

 private:
  mutable std::mutex mu_;
  std::vector<Mail> mails_;
};

}  // namespace brindle::gateway
