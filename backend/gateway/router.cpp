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
#include "realtime.h"
#include "rest/rest_handler.h"
#include "server.h"
#include "storage.h"

namespace brindle::gateway {

Context::Context(Settings s)
    : settings(std::move(s)), pool(settings.pg_conninfo, settings.encryption_key, settings.db_connections), catalog(pool) {}

std::string Context::public_url() const {
  if (!settings.public_url.empty()) return settings.public_url;
  return "http://" + settings.bind_address + ":" + std::to_string(port);
}

namespace {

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
    default: return rest_error(401, message == "JWT expired" ? "PGRST303" : "PGRST301", message);
  }
}

bool is_uuid(const std::string& s) {
  static const std::regex re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(s, re);
}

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

std::optional<Caller> caller_from_token(const Context& ctx, const std::string& token) {
  auto v = jwt::verify(token, ctx.settings.jwt_secret, jwt::now_seconds());
  if (!v.claims) return std::nullopt;
  return caller_from_claims(*v.claims, token);
}

Caller resolve_caller(const Context& ctx, const Request& req, ErrorFlavor flavor) {
  std::string apikey = req.header("apikey");
  std::string auth = req.header("authorization"), bearer;
  if (auth.size() > 7 && (auth.compare(0, 7, "Bearer ") == 0 || auth.compare(0, 7, "bearer ") == 0)) bearer = auth.substr(7);
  if (apikey.empty() && bearer.empty()) throw key_error(flavor, "No API key found in request");
  const std::string& key = apikey.empty() ? bearer : apikey;
  long long now = jwt::now_seconds();
  bool key_ok = crypto::constant_time_equal(key, ctx.settings.anon_key);
  if (!key_ok) {
    auto v = jwt::verify(key, ctx.settings.jwt_secret, now);
    key_ok = v.claims && v.claims->value("role", "") == "service_role";
  }
  if (!key_ok) throw key_error(flavor, "Invalid API key");
  const std::string& token = bearer.empty() ? key : bearer;
  auto v = jwt::verify(token, ctx.settings.jwt_secret, now);
  if (!v.claims)
    throw token_error(flavor, v.failure == jwt::Failure::expired ? "JWT expired" : "Invalid JWT: signature or format");
  auto c = caller_from_claims(*v.claims, token);
  if (!c) throw token_error(flavor, "JWT role or subject is not allowed");
  return *c;
}

ApiError map_pg_error(const pg::Failure& f, const Caller& caller) {
  const std::string& s = f.sqlstate;
  int status = 500;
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
  if (status == 500) spdlog::error("database error {}: {}", s, f.message);
  return rest_error(status, s, f.message, f.detail.empty() ? nlohmann::json(nullptr) : nlohmann::json(f.detail),
                    f.hint.empty() ? nlohmann::json(nullptr) : nlohmann::json(f.hint));
}

namespace {

Response dispatch(Context& ctx, Request& req) {
  try {
    if (req.method == "OPTIONS") {
      Response r;
      r.status = 204;
      return r;
    }
    const std::string& p = req.path;
    auto under = [&](const char* prefix) { return p.rfind(prefix, 0) == 0; };
    if (under("/rest/v1/")) {
      Caller caller = resolve_caller(ctx, req, ErrorFlavor::rest);
      return rest::handle(ctx, req, caller, p.substr(9));
    }
    if (under("/auth/v1/")) return auth::handle(ctx, req, p.substr(9));
    if (under("/storage/v1/")) return storage::handle(ctx, req, p.substr(12));
    if (under("/api/")) return ai::handle(ctx, req);
    if (p == "/__dev/mail" && ctx.settings.dev_mailbox && req.method == "GET")
      return Response::json(200, ctx.mailbox.list(req.param("to").value_or("")));
    if (p == "/health") return Response::json(200, {{"status", "ok"}});
    return Response::json(404, {{"code", 404}, {"message", "Not found"}});
  } catch (const ApiError& e) {
    return Response::json(e.status, e.body);
  } catch (const pg::Failure& f) {
    bool down = f.sqlstate.rfind("08", 0) == 0;
    spdlog::error("{} {}: database error {} {}", req.method, req.path, f.sqlstate, f.message);
    return Response::json(down ? 503 : 500, {{"code", f.sqlstate}, {"message", down ? "Database unavailable" : "Database error"},
                                             {"details", nullptr}, {"hint", nullptr}});
  } catch (const std::exception& e) {
    spdlog::error("{} {}: {}", req.method, req.path, e.what());
    return Response::json(500, {{"code", "500"}, {"message", "Internal error"}, {"details", nullptr}, {"hint", nullptr}});
  }
}

void add_cors(const Request&, Response& r) {
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  r.headers.emplace_back("Access-Control-Allow-Methods", "GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS");
  r.headers.emplace_back("Access-Control-Allow-Headers",
                         "authorization, apikey, content-type, x-client-info, prefer, accept, accept-profile, "
                         "content-profile, range, range-unit, x-upsert, cache-control, x-supabase-api-version");
  r.headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Content-Location, X-Supabase-Api-Version");
  r.headers.emplace_back("Access-Control-Max-Age", "86400");
}

}  // namespace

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

Server::Server(Settings settings) : impl_(std::make_unique<Impl>(std::move(settings))) { crypto::init(); }

Server::~Server() { stop(); }

void Server::start() {
  auto& I = *impl_;
  if (I.running) return;
  if (I.ctx.settings.jwt_secret.size() < 32) throw std::runtime_error("the JWT secret must have at least 32 characters");
  I.ctx.catalog.refresh();  // fails early when the database cannot be reached
  I.hub = std::make_unique<realtime::Hub>(I.ctx, I.workers);
  HttpCallbacks cb;
  Context* ctx = &I.ctx;
  cb.handle = [ctx](Request& r) { return dispatch(*ctx, r); };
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
  I.http = std::make_unique<HttpServer>(I.io, I.workers, std::move(cb));
  I.http->listen(I.ctx.settings.bind_address, I.ctx.settings.port);
  I.ctx.port = I.http->port();
  I.hub->start();
  I.guard.emplace(I.io.get_executor());
  for (int i = 0; i < 2; ++i) I.io_threads.emplace_back([&I] { I.io.run(); });
  I.running = true;
  spdlog::info("brindle-backend listening on {}", url());
}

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

std::string make_anon_key(const std::string& secret) {
  crypto::init();
  long long now = jwt::now_seconds();
  return jwt::sign({{"role", "anon"}, {"iss", "brindle"}, {"iat", now}, {"exp", now + 10LL * 365 * 24 * 3600}}, secret);
}

}  // namespace brindle::gateway
