/*
 * Keeps development mail in brindle_internal.dev_mail sealed under a key derived from the token
 * secret: send writes through the caller's connection, list takes its own pooled one, and both
 * lower-case the recipient so lookups ignore case.
 */
#include "mailbox.h"

#include <sodium.h>

#include <algorithm>

#include "crypto.h"

namespace brindle::gateway {
namespace {

constexpr int kKeptMails = 1000;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

Mailbox::Mailbox(pg::Pool& pool, const std::string& token_secret, bool keep)
    : pool_(pool), key_(crypto::hmac_sha256(token_secret, "brindle development mailbox")), keep_(keep) {}

void Mailbox::send(pg::Connection& c, const Mail& m) const {
  if (!keep_) return;
  nlohmann::json content = {{"to", m.to}, {"subject", m.subject}, {"text", m.text}, {"link", m.link}};
  // The sealed bytes travel as a hex text parameter and are decoded to bytea in SQL.
  std::string sealed = crypto::seal(key_, content.dump());
  c.exec("INSERT INTO brindle_internal.dev_mail (recipient, sealed) VALUES ($1, decode($2, 'hex'))",
         {lower(m.to), crypto::to_hex(sealed)});
  // A development aid: keep it bounded.
  c.exec("DELETE FROM brindle_internal.dev_mail WHERE id <= (SELECT id FROM brindle_internal.dev_mail "
         "ORDER BY id DESC OFFSET $1 LIMIT 1)",
         {std::to_string(kKeptMails)});
}

std::vector<Mail> Mailbox::list(const std::string& to, int limit) const {
  std::vector<Mail> out;
  if (!keep_) return out;
  auto lease = pool_.acquire();
  auto r = lease->exec(
      "SELECT encode(sealed, 'hex'), to_char(sent_at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') "
      "FROM brindle_internal.dev_mail WHERE recipient = $1 ORDER BY id DESC LIMIT $2",
      {lower(to), std::to_string(limit)});
  for (int i = 0; i < r.rows(); ++i) {
    auto plain = crypto::open(key_, crypto::from_hex(r.get(i, 0)));
    if (!plain) continue;
    auto j = nlohmann::json::parse(*plain, nullptr, false);
    if (!j.is_object()) continue;
    out.push_back({j.value("to", ""), j.value("subject", ""), j.value("text", ""), j.value("link", ""), r.get(i, 1)});
  }
  return out;
}

nlohmann::json mails_json(const std::vector<Mail>& mails) {
  auto out = nlohmann::json::array();
  for (const auto& m : mails) out.push_back({{"to", m.to}, {"subject", m.subject}, {"text", m.text}, {"link", m.link}});
  return out;
}

}  // namespace brindle::gateway
