/*
 * Connects the bridge's auth and sync commands to the store services. Each auth command reads its
 * arguments, awaits the auth client and wraps the result with envelope, which replaces sessions
 * with their token-free public form before a page sees them. A state listener does the same for
 * the "auth:state" event. The sync commands answer synchronously, from the online state or from
 * the calling page's origin.
 */
#include "store/store_commands.h"

#include "brindle_config.h"
#include "store/platform.h"

namespace brindle::store {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;
using Json = nlohmann::json;

namespace {

// What a page may see of an auth result: sessions without their tokens.
Json envelope(const AuthResult& r) {
  // data is a copy, so the result keeps its full session while the page's copy goes through
  // public_session. A session that is not an object is passed as nullopt.
  Json data = r.data;
  if (data.is_object() && data.contains("session"))
    data["session"] = AuthClient::public_session(data["session"].is_object() ? std::optional<Json>(data["session"]) : std::nullopt);
  // A missing error becomes JSON null, which keeps the {data, error} shape.
  return {{"data", data}, {"error", r.error ? r.error->to_json() : Json(nullptr)}};
}

std::string redirect_of(const Args& a) {
  if (a.has("options")) {
    const Json& o = a.object("options");
    // An emailRedirectTo that is not text is ignored and falls through to the configured default.
    if (o.contains("emailRedirectTo") && o["emailRedirectTo"].is_string()) return o["emailRedirectTo"].get<std::string>();
  }
  // Without one from the page, the web deployment's callback page when one is configured.
  if (!config::kWebUrl.empty()) return std::string(config::kWebUrl) + "/auth/callback";
  // With neither a page redirect nor a web URL, an empty redirect is passed on.
  return {};
}

}  // namespace

void register_store_commands(bridge::CoreRuntime& core, StoreServices& services) {
  auto& r = core.registry();
  // The lambdas capture this raw pointer, which is why `services` must outlive the registered
  // commands.
  StoreServices* s = &services;

  services.auth().on_state_change([s](const std::string& event, const Json& session) {
    s->emit("auth:state", {{"event", event},
                           {"session", AuthClient::public_session(session.is_object() ? std::optional<Json>(session) : std::nullopt)}});
  });

  r.add("plugin:auth|signUp", [s](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // The arguments are read into owned strings before the first suspension and are moved into the
    // service call.
    std::string email = a.string("email"), password = a.string("password"), redirect = redirect_of(a);
    co_return envelope(co_await s->auth().sign_up(std::move(email), std::move(password), std::move(redirect)));
  });
  r.add("plugin:auth|signInWithPassword", [s](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string email = a.string("email"), password = a.string("password");
    co_return envelope(co_await s->auth().sign_in_with_password(std::move(email), std::move(password)));
  });
  r.add("plugin:auth|signOut", [s](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await s->auth().sign_out();
    co_return Json{{"error", nullptr}};
  });
  r.add("plugin:auth|getUser", [s](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return envelope(co_await s->auth().get_user());
  });
  r.add("plugin:auth|getSession", [s](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return envelope(co_await s->auth().get_session());
  });
  r.add("plugin:auth|exchangeCodeForSession", [s](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string code = a.string("code");
    co_return envelope(co_await s->auth().exchange_code_for_session(std::move(code)));
  });
  r.add("plugin:auth|resend", [s](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string type = a.string("type"), email = a.string("email"), redirect = redirect_of(a);
    // Any type but "signup" is reported through a.fail as an error on the "type" argument.
    if (type != "signup") a.fail("type", "must be \"signup\"");
    co_return envelope(co_await s->auth().resend(std::move(type), std::move(email), std::move(redirect)));
  });
  r.add("plugin:auth|updateUser", [s](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    const Json& attributes = a.object("attributes");
    // sent starts as an empty object, so empty attributes send {}.
    Json sent = Json::object();
    // Only what a user may change of themselves goes to the service.
    for (const auto& [k, v] : attributes.items()) {
      // Each key must be one of the three with the matching JSON type. For example, {"email": 5}
      // or an unknown key such as "role" goes to a.fail, while valid values pass through
      // unchanged.
      if (k == "password" && v.is_string()) sent[k] = v;
      else if (k == "data" && v.is_object()) sent[k] = v;
      else if (k == "email" && v.is_string()) sent[k] = v;
      else a.fail("attributes", "may hold only password (text), email (text) and data (object)");
    }
    co_return envelope(co_await s->auth().update_user(std::move(sent)));
  });

  r.add_sync("plugin:sync|setOnline", [s](const CallContext&, const Args& a) -> Json {
    s->online().set_online(a.boolean("online"));
    // The answer is JSON null.
    return nullptr;
  });
  r.add_sync("plugin:sync|getPlatform", [](const CallContext& ctx, const Args&) -> Json {
    // The platform is taken from the calling page's origin. The command's arguments are ignored.
    return platform_of_origin(ctx.origin);
  });
  r.add_sync("plugin:sync|getAuthTimeouts", [](const CallContext& ctx, const Args&) -> Json {
    // The timing table is chosen by the same platform, derived from the origin.
    return auth_timeouts(platform_of_origin(ctx.origin));
  });
}

}  // namespace brindle::store
