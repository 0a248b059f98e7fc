/*
 * Builds the development mailbox as a French HTML page. mailbox_page_open decides access from
 * local-dev mode, a loopback peer, the absence of proxy headers and a loopback Host; mailbox_page
 * cleans the `to` parameter, reads mail through ctx.mailbox.list and hands the markup to page,
 * which adds the fixed layout, the form and the response headers. Request and mail values go
 * through escape before entering the HTML.
 */
#include "mailbox_page.h"

#include <algorithm>

namespace brindle::gateway {
namespace {

// Byte-wise replacement of the five HTML-special characters, both quotes included, so the output
// fits in text and in quoted attributes; bytes of multi-byte UTF-8 never match and pass through.
std::string escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// The host named by a Host header, without its port; lower case.
std::string host_of(std::string header) {
  // Lowered first, then the bracketed IPv6 form is unwrapped ("[::1]:54321" gives "::1", an
  // unclosed bracket gives an empty string), and otherwise the port is cut at the first colon
  // ("LocalHost:80" gives "localhost").
  std::transform(header.begin(), header.end(), header.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!header.empty() && header[0] == '[') {
    auto close = header.find(']');
    return close == std::string::npos ? std::string() : header.substr(1, close - 1);
  }
  auto colon = header.find(':');
  return colon == std::string::npos ? header : header.substr(0, colon);
}

// "2025-03-14T09:26:53.000Z" -> "14/03/2025 à 09:26:53 (UTC)"
std::string french_time(const std::string& iso) {
  // A value shorter than 19 characters comes back unchanged; otherwise fixed offsets pick the day,
  // month, year and the hh:mm:ss part.
  if (iso.size() < 19) return iso;
  return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4) + " à " + iso.substr(11, 8) + " (UTC)";
}

// Prefix test: only http and https links become a button, so a link with any other scheme gets
// none.
bool web_link(const std::string& link) { return link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0; }

const char* kStyle =
    "body{font-family:system-ui,sans-serif;margin:0;background:#f6f7f9;color:#1b1f24}"
    "main{max-width:46rem;margin:0 auto;padding:2rem 1rem}"
    "h1{font-size:1.5rem;margin:0 0 .5rem}h2{font-size:1.15rem;margin:2rem 0 1rem}h3{font-size:1rem;margin:0 0 .25rem}"
    "p{line-height:1.5}.muted{color:#4a525c}"
    "form{display:flex;flex-wrap:wrap;gap:.5rem;align-items:center;margin:1.5rem 0}"
    "label{font-weight:600;width:100%}input{flex:1;min-width:14rem;padding:.5rem;border:1px solid #8a939e;border-radius:6px;font:inherit}"
    "button{padding:.5rem 1rem;border:0;border-radius:6px;background:#1d4ed8;color:#fff;font:inherit;cursor:pointer}"
    "ol{list-style:none;padding:0}li{background:#fff;border:1px solid #d5d9df;border-radius:8px;padding:1rem;margin:0 0 1rem}"
    "a.confirm{display:inline-block;margin:.5rem 0;padding:.5rem 1rem;border-radius:6px;background:#15803d;color:#fff;"
    "text-decoration:none;font-weight:600}"
    "pre{white-space:pre-wrap;overflow-wrap:anywhere;background:#f0f2f5;padding:.75rem;border-radius:6px;font-size:.85rem}"
    ".error{color:#b91c1c;font-weight:600}";

// `to` is escaped into the input's value, but `content` is inserted as is, so callers escape it
// themselves.
Response page(int status, const std::string& to, const std::string& content) {
  Response r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Boîte de réception de développement — Brindle</title><style>" +
           std::string(kStyle) +
           "</style></head><body><main>"
           "<h1>Boîte de réception de développement</h1>"
           "<p class=\"muted\">Cette installation locale n'envoie aucun e-mail : les messages qu'elle enverrait, "
           "comme le lien de confirmation d'une inscription, sont gardés ici. Cette page n'existe qu'en mode de "
           "développement local, et seulement sur cette machine.</p>"
           "<form method=\"get\" action=\"/__dev/mailbox\"><label for=\"to\">Adresse e-mail du compte</label>"
           "<input id=\"to\" name=\"to\" type=\"email\" required autocomplete=\"email\" value=\"" +
           escape(to) +
           "\"><button type=\"submit\">Afficher les messages</button></form>" + content + "</main></body></html>\n";
  // A page of live confirmation links: never cached, framed, or sent on as a referrer; it runs
  // no script and its form only comes back here.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("X-Frame-Options", "DENY");
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'; "
                         "base-uri 'none'");
  return r;
}

}  // namespace

bool mailbox_page_open(const Context& ctx, const Request& req) {
  if (!ctx.settings.local_dev || !req.peer_is_loopback) return false;
  if (!req.header("forwarded").empty() || !req.header("x-forwarded-for").empty() ||
      !req.header("x-forwarded-host").empty() || !req.header("x-real-ip").empty())
    return false;
  return is_loopback_host(host_of(req.header("host")));
}

Response mailbox_page(const Context& ctx, const Request& req) {
  // An absent parameter is treated like an empty one; spaces and tabs are trimmed from both ends,
  // so "  a@b  " is searched as "a@b".
  std::string to = req.param("to").value_or("");
  while (!to.empty() && (to.back() == ' ' || to.back() == '\t')) to.pop_back();
  while (!to.empty() && (to.front() == ' ' || to.front() == '\t')) to.erase(to.begin());
  if (to.empty())
    return page(200, "", "<p>Saisissez l'adresse avec laquelle vous vous êtes inscrit pour voir les messages qui lui "
                         "ont été envoyés.</p>");
  // Over 320 bytes, invalid UTF-8, a NUL or no '@' gives 400. The form echoes the entered address
  // only when it is valid UTF-8 without NUL; a too-long or '@'-less one is still shown.
  if (to.size() > 320 || !valid_utf8(to) || to.find('\0') != std::string::npos || to.find('@') == std::string::npos)
    return page(400, valid_utf8(to) && to.find('\0') == std::string::npos ? to : "",
                "<p class=\"error\" role=\"alert\">Cette adresse e-mail n'est pas valide.</p>");
  // Up to the default limit of 100 mails, newest first.
  auto mails = ctx.mailbox.list(to);
  std::string content = "<h2>Messages pour " + escape(to) + " (" + std::to_string(mails.size()) + ")</h2>";
  // No mails gives a count of 0 in the heading and a hint to reload after signing up.
  if (mails.empty()) {
    content += "<p>Aucun message pour cette adresse. Après une inscription ou un nouvel envoi du lien, rechargez "
               "cette page.</p>";
    return page(200, to, content);
  }
  content += "<ol>";
  for (const auto& m : mails) {
    // Every field is escaped, sent_at also inside the datetime attribute, and the mail text keeps
    // its line breaks in the pre block.
    content += "<li><article><h3>" + escape(m.subject) + "</h3><p class=\"muted\">Envoyé à " + escape(m.to) +
               " le <time datetime=\"" + escape(m.sent_at) + "\">" + escape(french_time(m.sent_at)) + "</time></p>";
    if (web_link(m.link))
      content += "<p><a class=\"confirm\" href=\"" + escape(m.link) + "\">Confirmer l'adresse e-mail</a></p>";
    content += "<pre>" + escape(m.text) + "</pre></article></li>";
  }
  content += "</ol>";
  return page(200, to, content);
}

}  // namespace brindle::gateway
