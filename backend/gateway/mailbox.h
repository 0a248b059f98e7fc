// Outgoing mail. This server sends no real mail: while a development mailbox is on (the service-key
// mailbox or local development mode), messages are kept in the database
// (brindle_internal.dev_mail), so every gateway over that database reads the same mailbox,
// whichever one sent the mail; otherwise they are dropped. A kept mail holds a live confirmation
// link, so its content is sealed with a key derived from the token secret, which every gateway of
// one backend shares; only the recipient's address is kept readable, to find a person's mail.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "pg.h"

namespace brindle::gateway {

struct Mail {
  std::string to, subject, text, link;
  std::string sent_at;  // ISO 8601 UTC, filled in when listed
};

class Mailbox {
 public:
  // `keep`: whether mails are kept at all.
  Mailbox(pg::Pool& pool, const std::string& token_secret, bool keep);

  bool keeps() const { return keep_; }
  // Keeps the mail through `c`, inside the caller's transaction, so it exists exactly when the
  // link it carries does. Does nothing when the mailbox is off.
  void send(pg::Connection& c, const Mail& m) const;
  // The newest `limit` mails sent to `to` (compared without regard to case), newest first. A mail
  // that cannot be opened (sealed under another secret) is left out.
  std::vector<Mail> list(const std::string& to, int limit = 100) const;

 private:
  pg::Pool& pool_;
  std::string key_;
  bool keep_;
};

// [{to, subject, text, link}], the development mailbox's JSON answer.
nlohmann::json mails_json(const std::vector<Mail>& mails);

}  // namespace brindle::gateway
