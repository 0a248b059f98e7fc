// Request dispatch, caller identification and the Server that ties the parts together.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <spdlog/spdlog.h>

#include <regex>
#include <thread>

#include "ai/ai_handler.h"
#include "auth/auth_handler.h"
#include "context.h"
#include "crypto.h"
#include "http_server.h"
#include "jwt.h"
#include "mailbox_page.h"
#include "realtime.h"
#include "rest/rest_handler.h"
#include "server.h"
#include "storage.h"

namespace brindle::gateway {

// settings is initialised first and the other members read from it rather than from s, so settings
// must stay declared before pool, catalog and mailbox in Context. The mailbox is enabled by either
// dev_mailbox or local_dev.
Context::Context(Settings s)
    : settings(std::move(s)),
      pool(settings.pg_conninfo, settings.encryption_key, settings.db_connections, settings.statement_timeout_ms),
      catalog(pool),
      mailbox(pool, settings.jwt_secret, settings.dev_mailbox || settings.local_dev) {}

std::string Context::public_url() const {
  if (!settings.public_url.empty()) return settings.public_url;
  // port holds the port actually bound, which start() sets, so this is accurate even when port 0
  // was asked for.
  return "http://" + settings.bind_address + ":" + std::to_string(port);
}

namespace {

// Each route family answers in its own error body format, so a missing or bad key is reported in
// the shape that family's clients read.
ApiError key_error(ErrorFlavor flavor, const std::string& message) {
  switch (flavor) {
    case ErrorFlavor::auth: return auth_error(401, "no_api_key", message);
    case ErrorFlavor::storage: return storage_error(401, "Unauthorized", message);
    default: return rest_error(401, "PGRST301", message, nullptr, "A valid `apikey` header is required.");
  }
}

ApiError token_error(ErrorFlavor flavor, const std::string& message) {
  switch (flavor) {
    case ErrorFlavor::auth: return auth_error(401, "bad_jwt", message);
    case ErrorFlavor::storage: return storage_error(401, "InvalidJWT", message);
    // An expired token gets its own code, so clients can tell expiry from a bad signature.
    default: return rest_error(401, message == "JWT expired" ? "PGRST303" : "PGRST301", message);
  }
}

bool is_uuid(const std::string& s) {
  static const std::regex re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(s, re);
}

// Only three roles are accepted. An authenticated caller must carry a UUID sub, which becomes
// user_id. A session_id that is not a UUID is ignored rather than refused.
std::optional<Caller> caller_from_claims(nlohmann::json claims, const std::string& token) {
  if (!claims.contains("role") || !claims["role"].is_string()) return std::nullopt;
  Caller c;
  c.role = claims["role"];
  if (c.role != "anon" && c.role != "authenticated" && c.role != "service_role") return std::nullopt;
  if (c.role == "authenticated") {
    if (!claims.contains("sub") || !claims["sub"].is_string() || !is_uuid(claims["sub"])) return std::nullopt;
    c.user_id = claims["sub"];
  }
  if (claims.contains("session_id") && claims["session_id"].is_string() && is_uuid(claims["session_id"]))
    c.session_id = claims["session_id"];
  c.claims = std::move(claims);
  c.token = token;
  return c;
}

}  // namespace

// This is one database round trip. A revoked or unknown session gives false.
bool session_live(const Context& ctx, const std::string& session_id) {
  auto lease = ctx.pool.acquire();
  return lease->exec("SELECT 1 FROM auth.sessions WHERE id = $1::uuid AND revoked_at IS NULL", {session_id}).rows() == 1;
}

// Unlike resolve_caller, this checks no API key and reports failure as nullopt instead of
// throwing.
std::optional<Caller> caller_from_token(const Context& ctx, const std::string& token) {
  auto v = jwt::verify(token, ctx.settings.jwt_secret, jwt::now_seconds());
  if (!v.claims) return std::nullopt;
  auto c = caller_from_claims(*v.claims, token);
  if (c && !c->session_id.empty() && !session_live(ctx, c->session_id)) return std::nullopt;
  return c;
}

namespace {

// The key and token checks of resolve_caller, without asking the database whether the session
// is still open.
Caller caller_by_signature(const Context& ctx, const Request& req, ErrorFlavor flavor) {
  // The apikey header is preferred. Without it, the bearer token doubles as the key. Only the
  // spellings Bearer and bearer are recognised, and a header of exactly "Bearer " yields no token.
  std::string apikey = req.header("apikey");
  std::string auth = req.header("authorization"), bearer;
  if (auth.size() > 7 && (auth.compare(0, 7, "Bearer ") == 0 || auth.compare(0, 7, "bearer ") == 0)) bearer = auth.substr(7);
  if (apikey.empty() && bearer.empty()) throw key_error(flavor, "No API key found in request");
  const std::string& key = apikey.empty() ? bearer : apikey;
  long long now = jwt::now_seconds();
  // The key passes if it equals the anon key, compared in constant time, or if it is a valid JWT
  // whose role is service_role.
  bool key_ok = crypto::constant_time_equal(key, ctx.settings.anon_key);
  if (!key_ok) {
    auto v = jwt::verify(key, ctx.settings.jwt_secret, now);
    key_ok = v.claims && v.claims->contains("role") && (*v.claims)["role"] == "service_role";
  }
  if (!key_ok) throw key_error(flavor, "Invalid API key");
  // Without a bearer token the key itself supplies the claims. A request carrying only the anon
  // key therefore acts with that key's anon role.
  const std::string& token = bearer.empty() ? key : bearer;
  auto v = jwt::verify(token, ctx.settings.jwt_secret, now);
  if (!v.claims)
    throw token_error(flavor, v.failure == jwt::Failure::expired ? "JWT expired" : "Invalid JWT: signature or format");
  auto c = caller_from_claims(*v.claims, token);
  if (!c) throw token_error(flavor, "JWT role or subject is not allowed");
  return *c;
}

}  // namespace

Caller resolve_caller(const Context& ctx, const Request& req, ErrorFlavor flavor) {
  auto c = std::optional<Caller>(caller_by_signature(ctx, req, flavor));
  // The auth routes report an ended session as 403 session_not_found; the others report it as a
  // token error.
  if (!c->session_id.empty() && !session_live(ctx, c->session_id)) {
    if (flavor == ErrorFlavor::auth)
      throw auth_error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    throw token_error(flavor, "JWT session has ended");
  }
  return *c;
}

// The key (or, for /api/, the token) a request needs, checked before its body is read so that an
// unknown caller cannot make the server take in megabytes. Routes reached without a key (the
// mailed link, signed and public storage addresses) carry no body and are not asked here. This
// runs on an I/O thread, so it checks signatures only; the handler checks the session again.
static std::optional<Response> admit(const Context& ctx, const Request& req) {
  try {
    const std::string& p = req.path;
    // /api/ accepts no apikey, only a user token. caller_from_claims runs with an empty token just
    // to check role and subject.
    if (p.rfind("/api/", 0) == 0) {
      auto v = jwt::verify(ai::request_token(req), ctx.settings.jwt_secret, jwt::now_seconds());
      if (!v.claims || !caller_from_claims(*v.claims, ""))
        return Response::json(401, {{"error", "Non authentifié"},
                                    {"message", "Session absente ou expirée : reconnectez-vous pour utiliser l'IA."}});
    } else if (p.rfind("/rest/v1/", 0) == 0 || p.rfind("/auth/v1/", 0) == 0 || p.rfind("/storage/v1/", 0) == 0) {
      // The route family is read from the path's second character, r, a or s, once the prefixes
      // above have been matched.
      auto flavor = p[1] == 'r' ? ErrorFlavor::rest : p[1] == 'a' ? ErrorFlavor::auth : ErrorFlavor::storage;
      // Called only for its exceptions; the caller it returns is discarded.
      caller_by_signature(ctx, req, flavor);
    }
    return std::nullopt;
  } catch (const ApiError& e) {
    return Response::json(e.status, e.body);
  } catch (const std::exception& e) {
    spdlog::error("{} {}: {}", req.method, req.path, e.what());
    return Response::json(503, {{"code", "503"}, {"message", "Service unavailable"}, {"details", nullptr}, {"hint", nullptr}});
  }
}

ApiError map_pg_error(const pg::Failure& f, const Caller& caller) {
  const std::string& s = f.sqlstate;
  int status = 500;
  // The specific codes are tested before the general 22 and 23 classes, so a duplicate key is 409
  // and not 400. Permission denied is 401 for anon, since logging in may help, and 403 otherwise.
  if (s == "23505" || s == "23503" || s == "23P01") status = 409;
  else if (s == "42501") status = caller.role == "anon" ? 401 : 403;
  else if (s.rfind("22", 0) == 0 || s.rfind("23", 0) == 0 || s == "42703" || s == "P0001" || s == "42804") status = 400;
  // Limits reached because of what the request holds (a value too long for an index, a
  // document nested too deep): the request's fault, not the server's.
  else if (s.rfind("54", 0) == 0) status = 400;
  // A write the relation cannot take (a view's computed column): refused, like any other method
  // the relation does not allow.
  else if (s == "0A000") status = 405;
  else if (s == "42P01" || s == "42883") status = 404;
  else if (s == "40001" || s == "40P01") status = 409;
  else if (s.rfind("08", 0) == 0 || s == "57P01") status = 503;
  // Only unclassified failures are logged; mapped ones are the client's to see.
  if (status == 500) spdlog::error("database error {}: {}", s, f.message);
  return rest_error(status, s, f.message, f.detail.empty() ? nlohmann::json(nullptr) : nlohmann::json(f.detail),
                    f.hint.empty() ? nlohmann::json(nullptr) : nlohmann::json(f.hint));
}

namespace {

// The development mailbox holds every account's confirmation links: only the service key reads
// it (or, when the test harness asks for it, any caller on this machine), one address at a time.
Response read_mailbox(const Context& ctx, const Request& req) {
  // Keyless access needs both the setting and a loopback peer.
  bool allowed = ctx.settings.dev_mailbox_keyless_loopback && req.peer_is_loopback;
  if (!allowed) {
    std::string key = req.header("apikey");
    std::string auth = req.header("authorization");
    if (key.empty() && auth.size() > 7 && (auth.compare(0, 7, "Bearer ") == 0 || auth.compare(0, 7, "bearer ") == 0))
      key = auth.substr(7);
    // Only a service_role JWT opens the mailbox; the anon key fails because its role is anon.
    auto v = jwt::verify(key, ctx.settings.jwt_secret, jwt::now_seconds());
    allowed = v.claims && v.claims->contains("role") && (*v.claims)["role"] == "service_role";
  }
  if (!allowed) return Response::json(401, {{"code", 401}, {"message", "The mailbox needs the service key"}});
  std::string to = req.param("to").value_or("");
  if (to.empty()) return Response::json(400, {{"code", 400}, {"message", "Name the address: ?to=<address>"}});
  if (!valid_utf8(to) || to.find('\0') != std::string::npos)
    return Response::json(400, {{"code", 400}, {"message", "The address must be UTF-8 text"}});
  return Response::json(200, mails_json(ctx.mailbox.list(to)));
}

Response dispatch(Context& ctx, Request& req) {
  try {
    // CORS preflight is answered before any routing or key check, because browsers send it without
    // credentials; add_cors supplies the headers.
    if (req.method == "OPTIONS") {
      Response r;
      r.status = 204;
      return r;
    }
    const std::string& p = req.path;
    auto under = [&](const char* prefix) { return p.rfind(prefix, 0) == 0; };
    if (under("/rest/v1/")) {
      // Only REST resolves the caller here, with the session check; the auth, storage and AI
      // handlers identify callers themselves.
      Caller caller = resolve_caller(ctx, req, ErrorFlavor::rest);
      // 9 is the length of /rest/v1/, and 12 below is the length of /storage/v1/.
      return rest::handle(ctx, req, caller, p.substr(9));
    }
    if (under("/auth/v1/")) return auth::handle(ctx, req, p.substr(9));
    if (under("/storage/v1/")) return storage::handle(ctx, req, p.substr(12));
    if (under("/api/")) return ai::handle(ctx, req);
    if (p == "/__dev/mail" && ctx.settings.dev_mailbox && req.method == "GET") return read_mailbox(ctx, req);
    if (p == "/__dev/mailbox" && req.method == "GET" && mailbox_page_open(ctx, req)) return mailbox_page(ctx, req);
    if (p == "/health") return Response::json(200, {{"status", "ok"}});
    return Response::json(404, {{"code", 404}, {"message", "Not found"}});
  } catch (const ApiError& e) {
    return Response::json(e.status, e.body);
  } catch (const pg::Failure& f) {
    // The 08 class (connection exceptions) means the database is unreachable, so it is answered
    // 503. Other failures get a generic 500 whose details stay in the log.
    bool down = f.sqlstate.rfind("08", 0) == 0;
    spdlog::error("{} {}: database error {} {}", req.method, req.path, f.sqlstate, f.message);
    return Response::json(down ? 503 : 500, {{"code", f.sqlstate}, {"message", down ? "Database unavailable" : "Database error"},
                                             {"details", nullptr}, {"hint", nullptr}});
  } catch (const std::exception& e) {
    spdlog::error("{} {}: {}", req.method, req.path, e.what());
    return Response::json(500, {{"code", "500"}, {"message", "Internal error"}, {"details", nullptr}, {"hint", nullptr}});
  }
}

void add_cors(const Request& req, Response& r) {
  if (req.path.rfind("/__dev/", 0) == 0) return;  // development aids are for tools, never for pages
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         "authorization, apikey, content-type, x-client-info, prefer, accept, accept-profile, "
                         "content-profile, range, range-unit, x-upsert, cache-control, x-supabase-api-version");
  r.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Content-Location, X-Supabase-Api-Version");
  r.headers.emplace_back("Access-Control-Max-Age", "86400");
}

}  // namespace

// ctx must stay declared before workers, because the pool size is read from ctx.settings. While
// guard is set, io.run keeps going when idle.
struct Server::Impl {
  Context ctx;
  boost::asio::io_context io;
  boost::asio::thread_pool workers;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
  std::unique_ptr<HttpServer> http;
  std::unique_ptr<realtime::Hub> hub;
  std::vector<std::thread> io_threads;
  bool running = false;

  explicit Impl(Settings s) : ctx(std::move(s)), workers(static_cast<std::size_t>(ctx.settings.workers)) {}
};

// crypto::init runs before any key is compared or signed.
Server::Server(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) { crypto::init(); }

Server::~Server() { stop(); }

void Server::start() {
  auto& I = *impl_;
  if (I.running) return;
  // These repeat the checks settings_from_env makes, because a Settings passed straight to the
  // constructor has not gone through them.
  if (I.ctx.settings.jwt_secret.size() < 32) throw std::runtime_error("the JWT secret must have at least 32 characters");
  if (I.ctx.settings.local_dev && !is_loopback_host(I.ctx.settings.bind_address))
    throw std::runtime_error("local development mode needs a gateway listening on the loopback interface, not " +
                             I.ctx.settings.bind_address);
  I.ctx.catalog.refresh();  // fails early when the database cannot be reached
  I.hub = std::make_unique<realtime::Hub>(I.ctx, I.workers);
  HttpCallbacks cb;
  Context* ctx = &I.ctx;
  cb.handle = [ctx](Request& r) { return dispatch(*ctx, r); };
  // Chosen per request target before the body is read; the limit is large only for storage and
  // transcription.
  cb.body_limit = [ctx](const std::string& target) {
    // Recordings for transcription are as large as storage uploads.
    bool large = target.rfind("/storage/v1/", 0) == 0 || target.rfind("/api/ai/transcribe", 0) == 0;
    return large ? ctx->settings.max_storage_body : ctx->settings.max_json_body;
  };
  realtime::Hub* hub = I.hub.get();
  cb.on_upgrade = [hub](boost::asio::ip::tcp::socket s, boost::beast::http::request<boost::beast::http::string_body> r) {
    hub->accept(std::move(s), std::move(r));
  };
  cb.decorate = add_cors;
  cb.admit = [ctx](const Request& r) { return admit(*ctx, r); };
  cb.max_connections = ctx->settings.max_connections;
  I.http = std::make_unique<HttpServer>(I.io, I.workers, std::move(cb));
  I.http->listen(I.ctx.settings.bind_address, I.ctx.settings.port);
  // Listening on port 0 picks a free port, so the bound port is read back afterwards.
  I.ctx.port = I.http->port();
  I.hub->start();
  // The guard must exist before the threads start, or io.run could return at once with nothing to
  // do.
  I.guard.emplace(I.io.get_executor());
  for (int i = 0; i < 2; ++i) I.io_threads.emplace_back([&I] { I.io.run(); });
  I.running = true;
  spdlog::info("brindle-backend listening on {}", url());
}

// Teardown runs in reverse: stop the hub and listener, release the guard, stop io and join its
// threads, then drain the workers. The running flag lets the destructor call this after an
// explicit stop.
void Server::stop() {
  auto& I = *impl_;
  if (!I.running) return;
  I.running = false;
  I.hub->stop();
  I.http->close();
  I.guard.reset();
  I.io.stop();
  for (auto& t : I.io_threads) t.join();
  I.io_threads.clear();
  I.workers.join();
}

unsigned short Server::port() const { return impl_->ctx.port; }

std::string Server::url() const { return "http://" + impl_->ctx.settings.bind_address + ":" + std::to_string(port()); }

// crypto::init is called here too because a key may be made before any Server exists. The expiry
// is now plus 315,360,000 seconds.
std::string make_anon_key(const std::string& secret) {
  crypto::init();
  long long now = jwt::now_seconds();
  return jwt::sign({{"role", "anon"}, {"iss", "brindle"}, {"iat", now}, {"exp", now + 10LL * 365 * 24 * 3600}}, secret);
}

}  // namespace brindle::gateway
