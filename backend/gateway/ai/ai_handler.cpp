/*
 * Serves the AI, embedding and semantic-search routes. handle() wraps route(), which answers 404
 * for unknown paths, then requires a signed-in caller before dispatching on path and method. Text
 * operations go through ai_call: it rate-limits, then looks up a per-user cache keyed by a SHA-256
 * of the operation and request. On a miss it computes the answer, consumes a credit and writes
 * cost and cache rows. Each database step is its own short transaction, run either as the caller
 * (as_user) or as service_role keyed by the caller's id (as_server); reads see only the caller's
 * rows while bookkeeping can still be written. Errors are ApiError values that handle() reshapes
 * into error/message bodies, with database failures mapped to 500 or 503.
 */
#include "ai/ai_handler.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <functional>
#include <regex>

#include "ai/embedding.h"
#include "ai/local_engine.h"
#include "ai/rate_limiter.h"
#include "crypto.h"
#include "multipart.h"

namespace brindle::gateway::ai {
namespace {

using nlohmann::json;

// Recorded as the model of every answer the local engine gives.
constexpr const char* kLocalModel = "brindle-local-rules-1";

// Builds the body shape handle() expects: `error` is the short label and `message` the sentence
// shown to the user.
ApiError api_error(int status, const std::string& error, const std::string& message) {
  return ApiError(status, {{"error", error}, {"message", message}});
}

// For client errors one sentence serves as both label and message; the first argument is still the
// HTTP code, 400 at every call site shown.
ApiError bad_request(int status, const std::string& message) { return api_error(status, message, message); }

// The token of a Supabase-style session cookie: its value is the session as JSON (an object
// with access_token, or an array whose first item is it), possibly "base64-" and base64.
std::string token_from_session_cookie(std::string value) {
  // rfind at position 0 is a prefix test; the seven bytes skipped by substr are exactly "base64-".
  if (value.rfind("base64-", 0) == 0) {
    std::string b = value.substr(7);
    // Maps the standard base64 alphabet onto the URL-safe one and, on the next line, strips
    // padding, so a cookie written in either alphabet decodes through base64url_decode.
    for (auto& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!b.empty() && b.back() == '=') b.pop_back();
    auto d = crypto::base64url_decode(b);
    // A payload that does not decode yields an empty token, which signed_in turns into 401.
    if (!d) return {};
    value = *d;
  }
  // Any JSON parse or type error falls through to the empty result instead of propagating, so a
  // malformed cookie ends as 401 rather than 500.
  try {
    json j = json::parse(value);
    if (j.is_object() && j.contains("access_token") && j["access_token"].is_string()) return j["access_token"];
    // Array form: only a string first element counts, e.g. ["tok","refresh"] gives "tok".
    if (j.is_array() && !j.empty() && j[0].is_string()) return j[0];
  } catch (const json::exception&) {
  }
  return {};
}

// Decodes %XX escapes whose two following bytes are hex digits, e.g. "a%2Cb" becomes "a,b"; a lone
// or malformed percent sign is copied as is, and '+' is not turned into a space.
std::string percent_decode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // stoi in base 16 cannot throw here because both digits were checked just above.
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Precedence: a bearer header wins over cookies, and an sb-access-token cookie is returned as soon
// as it is met; among several session cookies the last one seen is used.
std::string token_of(const Request& req) {
  std::string auth = req.header("authorization");
  // Requires at least one byte after the scheme, so a bare "Bearer " falls through to the cookies;
  // only these two spellings of the scheme are accepted.
  if (auth.size() > 7 && (auth.compare(0, 7, "Bearer ") == 0 || auth.compare(0, 7, "bearer ") == 0)) return auth.substr(7);
  std::string cookies = req.header("cookie"), session_cookie;
  std::size_t pos = 0;
  // Splits the Cookie header on ';'. Pairs without '=' are skipped, and only leading spaces of the
  // name are removed; values are kept untrimmed.
  while (pos < cookies.size()) {
    std::size_t end = cookies.find(';', pos);
    if (end == std::string::npos) end = cookies.size();
    std::string pair = cookies.substr(pos, end - pos);
    pos = end + 1;
    std::size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string name = pair.substr(0, eq), value = pair.substr(eq + 1);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    if (name == "sb-access-token") return percent_decode(value);
    // Matches names shaped sb-<something>-auth-token: the length test (more than 14) demands a
    // non-empty middle between the 3-byte prefix and the 11-byte suffix.
    if (name.rfind("sb-", 0) == 0 && name.size() > 14 && name.compare(name.size() - 11, 11, "-auth-token") == 0)
      session_cookie = percent_decode(value);
  }
  return session_cookie.empty() ? std::string() : token_from_session_cookie(session_cookie);
}

// Resolves the request to a Caller or throws 401; the role must be exactly "authenticated" and the
// user id non-empty, so a token with any other role is refused here.
Caller signed_in(const Context& ctx, const Request& req) {
  std::string token = token_of(req);
  auto c = token.empty() ? std::nullopt : caller_from_token(ctx, token);
  if (!c || c->role != "authenticated" || c->user_id.empty())
    throw api_error(401, "Non authentifié", "Session absente ou expirée : reconnectez-vous pour utiliser l'IA.");
  return *c;
}

// Runs `f` in one transaction as the caller (row-level security applies) and commits.
template <typename F>
auto as_user(Context& ctx, const Caller& c, F f) {
  // The pooled connection stays leased until the function returns, after the commit.
  auto lease = ctx.pool.acquire();
  pg::Transaction tx(*lease, "authenticated", c.claims.dump());
  // commit is reached only when f returns normally; an exception from f skips it and propagates up
  // to handle().
  auto r = f(tx);
  tx.commit();
  return r;
}

// Runs `f` as service_role, for bookkeeping the caller may not write; every statement in
// `f` is keyed by the caller's id.
template <typename F>
auto as_server(Context& ctx, const Caller& c, F f) {
  auto lease = ctx.pool.acquire();
  // The session claims carry only the service role and the caller's id as sub, not the caller's
  // own claims.
  pg::Transaction tx(*lease, "service_role", json{{"role", "service_role"}, {"sub", c.user_id}}.dump());
  auto r = f(tx);
  tx.commit();
  return r;
}

// An empty body counts as an empty object, so routes with only optional fields accept no body;
// JSON that is not an object (array, string, number) is a 400.
json body_object(const Request& req) {
  if (req.body.empty()) return json::object();
  json j;
  try {
    j = json::parse(req.body);
  } catch (const json::parse_error&) {
    throw bad_request(400, "Corps de requête JSON invalide");
  }
  if (!j.is_object()) throw bad_request(400, "Le corps de la requête doit être un objet JSON");
  return j;
}

// Missing and null are treated alike: a required field gives 400, an optional one the empty
// string. A present non-string value is always 400, e.g. a number for command.
std::string text_field(const json& body, const char* name, bool required) {
  if (!body.contains(name) || body[name].is_null()) {
    if (required) throw bad_request(400, std::string("Champ requis manquant : ") + name);
    return {};
  }
  if (!body[name].is_string()) throw bad_request(400, std::string("Le champ ") + name + " doit être un texte");
  return body[name].get<std::string>();
}

// Throws 429 when take_call refuses the call under the per-minute allowance ai_calls_per_minute.
void check_rate(Context& ctx, const Caller& c) {
  if (!take_call(ctx.pool, c.user_id, ctx.settings.ai_calls_per_minute))
    throw api_error(429, "Limite de requêtes atteinte",
                    "Trop de requêtes IA en une minute. Réessayez dans un instant.");
}

// 0.01 per 1000 tokens, rounded to six decimals: 250 tokens give 0.0025 and 1 token gives 0.00001.
double cost_of(int tokens) { return std::round(tokens / 1000.0 * 0.01 * 1e6) / 1e6; }

// One AI operation: rate limit, answer from the cache when the same request was answered
// within the cache lifetime, else a credit, the engine's answer, then the cache entry and the
// cost record.
Response ai_call(Context& ctx, const Caller& c, const std::string& operation, const json& request_key,
                 const std::function<json()>& compute) {
  // Rate limiting comes before the cache lookup, so cached answers also count against the
  // per-minute limit.
  check_rate(ctx, c);
  // The newline keeps the operation apart from the key text. nlohmann's default json object keeps
  // its keys sorted, so the same fields always dump to the same text and hash.
  const std::string hash = crypto::sha256_hex(operation + "\n" + request_key.dump());
  auto cached = as_user(ctx, c, [&](pg::Transaction& tx) -> std::optional<json> {
    // Bumps hit_count on the newest unexpired matching entry and returns its stored answer in the
    // same statement; no row or a NULL response counts as a miss.
    auto r = tx.exec(
        "UPDATE public.ai_cache SET hit_count = hit_count + 1 WHERE id = (SELECT id FROM public.ai_cache "
        "WHERE user_id = auth.uid() AND prompt_hash = $1 AND operation = $2 AND expires_at > now() "
        "ORDER BY created_at DESC LIMIT 1) RETURNING response::text",
        {hash, operation});
    if (r.rows() == 0 || r.is_null(0, 0)) return std::nullopt;
    return json::parse(r.get(0, 0));
  });
  if (cached) {
    // A hit costs no credit but still leaves a from_cache row in the cost records.
    as_server(ctx, c, [&](pg::Transaction& tx) {
      tx.exec("INSERT INTO public.ai_cost_tracking (user_id, operation, provider, model, from_cache) "
              "VALUES ($1, $2, 'local', $3, true)",
              {c.user_id, operation, std::string(kLocalModel)});
      return 0;
    });
    // The metadata is written onto the copy, so a hit reports zero tokens and zero cost whatever
    // the original answer recorded.
    json body = *cached;
    body["fromCache"] = true;
    body["tokensUsed"] = 0;
    body["estimatedCost"] = 0;
    return Response::json(200, body);
  }
  json answer;
  try {
    // The answer is computed before any credit is taken; a BadInput from the engine becomes a 400
    // with nothing charged, cached or recorded.
    answer = compute();
  } catch (const BadInput& e) {
    throw bad_request(400, e.what());
  }
  // Token counts are estimates of one token per four bytes, rounded up: a 10-byte key gives 3
  // input tokens.
  const int input_tokens = static_cast<int>((request_key.dump().size() + 3) / 4);
  const int output_tokens = static_cast<int>((answer.dump().size() + 3) / 4);
  const int tokens = input_tokens + output_tokens;
  const double cost = cost_of(tokens);
  bool charged = as_server(ctx, c, [&](pg::Transaction& tx) {
    // The local engine calls no provider, so a provider key of the user's pays for nothing here:
    // every computed answer costs a credit, key or not.
    auto left = tx.exec("SELECT brindle_internal.consume_ai_credit($1)", {c.user_id});
    // consume_ai_credit returning no row or NULL means no credit was left; no cost row is written,
    // and the computed answer is dropped with a 402.
    if (left.rows() == 0 || left.is_null(0, 0)) return false;
    tx.exec("INSERT INTO public.ai_cost_tracking (user_id, operation, provider, model, input_tokens, output_tokens, "
            "tokens_used, estimated_cost, from_cache) VALUES ($1, $2, 'local', $3, $4, $5, $6, $7, false)",
            {c.user_id, operation, std::string(kLocalModel), std::to_string(input_tokens),
             std::to_string(output_tokens), std::to_string(tokens), std::to_string(cost)});
    return true;
  });
  if (!charged)
    throw api_error(402, "Crédits IA épuisés",
                    "Vous n'avez plus de crédits IA. Ajoutez votre propre clé API dans votre profil pour continuer.");
  // The cache row is written only after the charge succeeded, as the caller, and expires
  // ai_cache_ttl_seconds from now. The charge and the cache insert are separate transactions.
  as_user(ctx, c, [&](pg::Transaction& tx) {
    tx.exec("INSERT INTO public.ai_cache (user_id, prompt_hash, operation, model, response, tokens_used, expires_at) "
            "VALUES (auth.uid(), $1, $2, $3, $4::jsonb, $5, now() + make_interval(secs => $6::int))",
            {hash, operation, std::string(kLocalModel), answer.dump(), std::to_string(tokens),
             std::to_string(ctx.settings.ai_cache_ttl_seconds)});
    return 0;
  });
  // These fields are added after caching, so the stored response never holds them and a later hit
  // sets its own values.
  answer["fromCache"] = false;
  answer["tokensUsed"] = tokens;
  answer["estimatedCost"] = cost;
  return Response::json(200, answer);
}

// The recording arrives as a multipart form; when several parts are named audio, the last one is
// used.
Response transcribe(Context& ctx, const Request& req, const Caller& c) {
  std::string ct = req.header("content-type");
  auto parts = parse_multipart(ct, req.body);
  if (!parts) throw bad_request(400, "Envoyez l'enregistrement en formulaire multipart (champ \"audio\")");
  const FormPart* audio = nullptr;
  for (const auto& p : *parts)
    if (p.name == "audio") audio = &p;
  if (!audio || audio->data.empty()) throw bad_request(400, "Aucun fichier audio reçu (champ \"audio\")");
  // Only the leading bytes are checked, through looks_like_audio; the content itself is never
  // decoded.
  if (!looks_like_audio(audio->data))
    throw bad_request(400, "Le fichier reçu n'est pas un enregistrement audio reconnu");
  // The cache key is the SHA-256 of the recording, so sending the same bytes again is answered
  // from the cache without a credit.
  const std::string digest = crypto::sha256_hex(audio->data);
  const std::size_t size = audio->data.size();
  // The answer reports the received byte count and transcribed=false.
  return ai_call(ctx, c, "transcribe", json{{"audio", digest}}, [size] {
    // The local engine has no speech model: it says so instead of inventing words.
    std::string text =
        "Transcription automatique indisponible : l'enregistrement a bien été reçu, mais le moteur local ne "
        "reconnaît pas la parole.";
    return json{{"text", text},
                {"segments", json::array({{{"id", 0}, {"start", 0.0}, {"end", 0.0}, {"text", text}}})},
                {"language", "fr"},
                {"transcribed", false},
                {"engine", "local"},
                {"bytes", size}};
  });
}

// Accepts only the 8-4-4-4-12 hexadecimal form, in either case; braces or missing hyphens are
// refused.
bool is_uuid(const std::string& s) {
  // Compiled once on first use; a function-local static is initialised once even with several
  // worker threads.
  static const std::regex re("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  return std::regex_match(s, re);
}

// A missing or non-string field defaults to "both" when that is allowed and otherwise to "", which
// is then refused with 400.
std::string resource_type(const json& body, const char* name, bool allow_both) {
  std::string t = body.contains(name) && body[name].is_string() ? body[name].get<std::string>() : (allow_both ? "both" : "");
  if (t == "note" || t == "task" || (allow_both && t == "both")) return t;
  throw bad_request(400, std::string("Le champ ") + name + (allow_both ? " doit valoir both, note ou task" : " doit valoir note ou task"));
}

// Queues one note or task for embedding after checking, as the caller, that a record with that id
// belongs to them. This check does not look at deleted_at.
Response queue_one(Context& ctx, const Request& req, const Caller& c) {
  json body = body_object(req);
  std::string type = resource_type(body, "resourceType", false);
  std::string id = text_field(body, "resourceId", true);
  if (!is_uuid(id)) throw bad_request(400, "resourceId doit être un identifiant valide");
  bool own = as_user(ctx, c, [&](pg::Transaction& tx) {
    auto r = tx.exec(type == "note" ? "SELECT 1 FROM public.notes WHERE id = $1 AND user_id = auth.uid()"
                                    : "SELECT 1 FROM public.tasks WHERE id = $1 AND user_id = auth.uid()",
                     {id});
    return r.rows() == 1;
  });
  if (!own) throw api_error(404, "Ressource introuvable", "Aucune note ou tâche de ce compte ne porte cet identifiant");
  // When the insert conflicts with an existing queue row it is skipped, and the request still
  // reports success.
  as_server(ctx, c, [&](pg::Transaction& tx) {
    tx.exec("INSERT INTO public.embedding_queue (user_id, resource_type, resource_id) VALUES ($1, $2, $3) "
            "ON CONFLICT DO NOTHING",
            {c.user_id, type, id});
    return 0;
  });
  return Response::json(200, {{"success", true}, {"queued", true}});
}

// Counts the entries still waiting or being worked on; completed and failed ones are left out.
Response pending_count(Context& ctx, const Caller& c) {
  long n = as_user(ctx, c, [&](pg::Transaction& tx) {
    return std::stol(tx.exec("SELECT count(*) FROM public.embedding_queue WHERE user_id = auth.uid() "
                             "AND status IN ('pending', 'processing')")
                         .get(0, 0));
  });
  return Response::json(200, {{"pending", n}});
}

// queue_missing_embeddings receives the caller's id; the count it returns is reported as queued.
Response queue_all(Context& ctx, const Caller& c) {
  long n = as_server(ctx, c, [&](pg::Transaction& tx) {
    return std::stol(tx.exec("SELECT brindle_internal.queue_missing_embeddings($1)", {c.user_id}).get(0, 0));
  });
  return Response::json(200, {{"queued", n}});
}

// Reads one row of five counts in column order. The "without" figures come by subtraction, e.g. 10
// notes with 7 embedded give 3 without.
Response embedding_stats(Context& ctx, const Caller& c) {
  return as_server(ctx, c, [&](pg::Transaction& tx) {
    auto r = tx.exec("SELECT * FROM brindle_internal.embedding_stats($1)", {c.user_id});
    long notes = std::stol(r.get(0, 0)), notes_with = std::stol(r.get(0, 1));
    long tasks = std::stol(r.get(0, 2)), tasks_with = std::stol(r.get(0, 3));
    return Response::json(200, {{"totalNotes", notes},
                                {"notesWithEmbeddings", notes_with},
                                {"notesWithoutEmbeddings", notes - notes_with},
                                {"totalTasks", tasks},
                                {"tasksWithEmbeddings", tasks_with},
                                {"tasksWithoutEmbeddings", tasks - tasks_with},
                                {"pendingQueue", std::stol(r.get(0, 4))}});
  });
}

// Builds a PostgreSQL array literal such as {a,b}; an empty list gives {}, so ANY matches nothing.
std::string pg_uuid_array(const std::vector<std::string>& ids) {
  std::string out = "{";
  for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
  return out + "}";
}

// Drains up to embedding_batch queue entries in three transactions: claim as service_role, read
// texts as the caller, then write embeddings and final statuses as service_role.
Response process_queue(Context& ctx, const Caller& c) {
  struct Item {
    std::string queue_id, type, resource_id;
  };
  // Claim a batch first, so two processors running at once never embed the same entry twice.
  // An entry claimed by a processor that never finished (the server stopped mid-batch) is
  // taken again after five minutes instead of staying pending for ever.
  auto batch = as_server(ctx, c, [&](pg::Transaction& tx) {
    // FOR UPDATE SKIP LOCKED lets concurrent processors pass over rows another one is claiming.
    // The oldest entries go first, and each claim increments attempts.
    auto r = tx.exec(
        "UPDATE public.embedding_queue SET status = 'processing', attempts = attempts + 1, updated_at = now() "
        "WHERE id IN (SELECT id FROM public.embedding_queue WHERE user_id = $1 AND (status = 'pending' OR "
        "(status = 'processing' AND updated_at < now() - interval '5 minutes')) "
        "ORDER BY created_at LIMIT $2 FOR UPDATE SKIP LOCKED) RETURNING id, resource_type, resource_id",
        {c.user_id, std::to_string(ctx.settings.embedding_batch)});
    std::vector<Item> items;
    for (int i = 0; i < r.rows(); ++i) items.push_back({r.get(i, 0), r.get(i, 1), r.get(i, 2)});
    return items;
  });
  // When nothing can be claimed, the result is zero with no further transactions.
  if (batch.empty()) return Response::json(200, {{"processed", 0}, {"failed", 0}});
  std::vector<std::string> note_ids, task_ids;
  // Any type other than note goes to the task list; the types come from the claimed queue rows.
  for (const auto& it : batch) (it.type == "note" ? note_ids : task_ids).push_back(it.resource_id);
  // The texts are read as the caller, so only the caller's own live records can be embedded.
  auto texts = as_user(ctx, c, [&](pg::Transaction& tx) {
    // Title and body are joined with a newline and that text is what gets embedded; NULL columns
    // count as empty.
    auto r = tx.exec(
        "SELECT 'note', id::text, coalesce(title, '') || E'\\n' || coalesce(content, '') FROM public.notes_decrypted "
        "WHERE id = ANY($1::uuid[]) AND user_id = auth.uid() AND deleted_at IS NULL "
        "UNION ALL SELECT 'task', id::text, coalesce(title, '') || E'\\n' || coalesce(description, '') "
        "FROM public.tasks_decrypted WHERE id = ANY($2::uuid[]) AND user_id = auth.uid() AND deleted_at IS NULL",
        {pg_uuid_array(note_ids), pg_uuid_array(task_ids)});
    std::map<std::string, std::string> out;
    // Keys are type:id, so a note and a task with the same id cannot collide.
    for (int i = 0; i < r.rows(); ++i) out[r.get(i, 0) + ":" + r.get(i, 1)] = r.get(i, 2);
    return out;
  });
  int processed = 0, failed = 0;
  as_server(ctx, c, [&](pg::Transaction& tx) {
    for (const auto& it : batch) {
      auto found = texts.find(it.type + ":" + it.resource_id);
      // No text means the record is deleted, belongs to someone else or no longer exists. Its
      // entry is marked failed, and the claim query never picks up failed entries again.
      if (found == texts.end()) {
        tx.exec("UPDATE public.embedding_queue SET status = 'failed', last_error = 'Resource not found', "
                "updated_at = now() WHERE id = $1",
                {it.queue_id});
        ++failed;
        continue;
      }
      // Embedding happens inside this write transaction, once per entry.
      auto v = embed(found->second);
      // The hash of the exact text embedded is stored with the vector. On conflict the existing
      // row is replaced only when it belongs to the same user.
      tx.exec("INSERT INTO public.embeddings (user_id, resource_type, resource_id, content_hash, model, embedding) "
              "VALUES ($1, $2, $3, $4, $5, $6::float8[]) ON CONFLICT (resource_type, resource_id) DO UPDATE SET "
              "embedding = EXCLUDED.embedding, content_hash = EXCLUDED.content_hash, model = EXCLUDED.model, "
              "updated_at = now() WHERE public.embeddings.user_id = EXCLUDED.user_id",
              {c.user_id, it.type, it.resource_id, crypto::sha256_hex(found->second), std::string(kEmbeddingModel),
               to_pg_array(v)});
      tx.exec("UPDATE public.embedding_queue SET status = 'completed', processed_at = now(), updated_at = now(), "
              "last_error = NULL WHERE id = $1",
              {it.queue_id});
      ++processed;
    }
    return 0;
  });
  // processed plus failed equals the number of entries claimed.
  return Response::json(200, {{"processed", processed}, {"failed", failed}});
}

// Search validates every input before rate limiting, takes no credit and uses no cache.
Response semantic_search(Context& ctx, const Request& req, const Caller& c) {
  json body = body_object(req);
  std::string query = text_field(body, "query", true);
  // A query made only of spaces, tabs or line breaks is refused.
  if (query.find_first_not_of(" \t\r\n") == std::string::npos) throw bad_request(400, "La recherche est vide");
  std::string kind = resource_type(body, "resourceType", true);
  double threshold = 0.3;
  if (body.contains("matchThreshold")) {
    if (!body["matchThreshold"].is_number()) throw bad_request(400, "matchThreshold doit être un nombre");
    // Out-of-range values are clamped, not refused: 1.5 becomes 1.0 and -2 becomes 0.
    threshold = std::clamp(body["matchThreshold"].get<double>(), 0.0, 1.0);
  }
  int count = 20;
  if (body.contains("matchCount")) {
    if (!body["matchCount"].is_number_integer()) throw bad_request(400, "matchCount doit être un entier");
    // matchCount must be an integer and is clamped into 1..100, so 500 becomes 100.
    count = std::clamp(body["matchCount"].get<int>(), 1, 100);
  }
  check_rate(ctx, c);
  auto v = embed(query);
  json notes = json::array(), tasks = json::array();
  as_user(ctx, c, [&](pg::Transaction& tx) {
    // Scores every stored embedding of the caller of the chosen type and joins each to a live note
    // or task. It keeps scores at or above the threshold and orders by score, then by id for ties,
    // before applying the limit.
    auto r = tx.exec(
        "WITH m AS (SELECT e.resource_type, e.resource_id, "
        "brindle_internal.cosine_similarity(e.embedding, $1::float8[]) AS sim FROM public.embeddings e "
        "WHERE e.user_id = auth.uid() AND ($2 = 'both' OR e.resource_type = $2)) "
        "SELECT m.resource_type, m.resource_id::text, m.sim, coalesce(n.title, t.title, ''), n.content, "
        "t.description, coalesce(n.tags, t.tags, '[]'::jsonb)::text, t.status, t.priority "
        "FROM m LEFT JOIN public.notes_decrypted n ON m.resource_type = 'note' AND n.id = m.resource_id "
        "AND n.user_id = auth.uid() AND n.deleted_at IS NULL "
        "LEFT JOIN public.tasks_decrypted t ON m.resource_type = 'task' AND t.id = m.resource_id "
        "AND t.user_id = auth.uid() AND t.deleted_at IS NULL "
        "WHERE m.sim >= $3::float8 AND (n.id IS NOT NULL OR t.id IS NOT NULL) ORDER BY m.sim DESC, m.resource_id "
        "LIMIT $4::int",
        {to_pg_array(v), kind, std::to_string(threshold), std::to_string(count)});
    for (int i = 0; i < r.rows(); ++i) {
      // Similarity is clamped into [0,1], then rounded to four decimals: 0.123456 becomes 0.1235.
      json item = {{"id", r.get(i, 1)},
                   {"title", r.get(i, 3)},
                   {"similarity", std::round(std::clamp(std::stod(r.get(i, 2)), 0.0, 1.0) * 1e4) / 1e4}};
      // Parsing without exceptions returns a discarded value on bad text, which is not an array,
      // so tags fall back to [].
      json tags = json::parse(r.get(i, 6), nullptr, false);
      item["tags"] = tags.is_array() ? tags : json::array();
      if (r.get(i, 0) == "note") {
        item["content"] = r.opt(i, 4).value_or("");
        notes.push_back(item);
      } else {
        item["description"] = r.opt(i, 5).value_or("");
        item["status"] = r.opt(i, 7).value_or("");
        item["priority"] = r.opt(i, 8).value_or("");
        tasks.push_back(item);
      }
    }
    return 0;
  });
  // tokensUsed is the same four-bytes-per-token estimate, here of the query; nothing is charged
  // for it.
  return Response::json(200, {{"notes", notes},
                              {"tasks", tasks},
                              {"totalResults", notes.size() + tasks.size()},
                              {"cached", false},
                              {"tokensUsed", static_cast<int>((query.size() + 3) / 4)}});
}

// The daily limit comes back from ai_usage_stats, which is given ai_daily_limit; a caller without
// a profile row shows 0 credits.
Response usage_stats(Context& ctx, const Caller& c) {
  return as_server(ctx, c, [&](pg::Transaction& tx) {
    auto r = tx.exec("SELECT tokens_used, cache_hits, daily_used, daily_limit FROM brindle_internal.ai_usage_stats($1, $2)",
                     {c.user_id, std::to_string(ctx.settings.ai_daily_limit)});
    auto credits = tx.exec("SELECT ai_credits FROM public.profiles WHERE id = $1", {c.user_id});
    long tokens = std::stol(r.get(0, 0));
    return Response::json(200, {{"tokensUsed", tokens},
                                {"cacheHits", std::stol(r.get(0, 1))},
                                {"estimatedCost", cost_of(static_cast<int>(tokens))},
                                {"credits", credits.rows() == 1 ? std::stol(credits.get(0, 0)) : 0},
                                {"rateLimitStats",
                                 {{"dailyUsed", std::stol(r.get(0, 2))},
                                  {"dailyLimit", std::stol(r.get(0, 3))},
                                  {"perMinuteLimit", ctx.settings.ai_calls_per_minute}}}});
  });
}

// Unknown paths are refused with 404 before any authentication; a known path with another method
// gets 405 only after the caller is signed in.
Response route(Context& ctx, const Request& req) {
  const std::string& p = req.path;
  const std::string& m = req.method;
  auto is = [&](const char* path, const char* method) { return p == path && m == method; };
  bool known = p == "/api/ai/note-command" || p == "/api/ai/generate-template" || p == "/api/ai/transcribe" ||
               p == "/api/ai/voice-analysis" || p == "/api/ai/suggest-prompts" || p == "/api/ai/generate-subtasks" ||
               p == "/api/ai/prioritize-tasks" || p == "/api/ai/stats" || p == "/api/embeddings/generate" ||
               p == "/api/embeddings/process" || p == "/api/embeddings/queue-all" || p == "/api/embeddings/stats" ||
               p == "/api/search/semantic";
  if (!known) throw api_error(404, "Introuvable", "Aucun service à cette adresse");
  // Every known route needs a signed-in caller, the read-only statistics included.
  Caller c = signed_in(ctx, req);
  if (is("/api/ai/note-command", "POST")) {
    json b = body_object(req);
    std::string command = text_field(b, "command", true), text = text_field(b, "text", true);
    std::string title = text_field(b, "noteTitle", false);
    // The lambdas capture locals by reference; ai_call runs compute before it returns, while these
    // locals are still alive.
    return ai_call(ctx, c, "note-command", {{"command", command}, {"text", text}, {"noteTitle", title}},
                   [&] { return note_command(command, text, title); });
  }
  if (is("/api/ai/generate-template", "POST")) {
    json b = body_object(req);
    std::string d = text_field(b, "projectDescription", true), cat = text_field(b, "category", false);
    std::string cx = text_field(b, "complexity", false);
    // A missing or non-integer duration becomes 0, which generate_template takes as no duration
    // given.
    int duration = b.contains("duration") && b["duration"].is_number_integer() ? b["duration"].get<int>() : 0;
    return ai_call(ctx, c, "generate-template",
                   {{"projectDescription", d}, {"category", cat}, {"complexity", cx}, {"duration", duration}},
                   [&] { return generate_template(d, cat, cx, duration); });
  }
  if (is("/api/ai/transcribe", "POST")) return transcribe(ctx, req, c);
  if (is("/api/ai/voice-analysis", "POST")) {
    json b = body_object(req);
    std::string t = text_field(b, "transcription", true), action = text_field(b, "action", false);
    // The request key includes action, so the same transcription sent with a different action is a
    // separate cache entry.
    return ai_call(ctx, c, "voice-analysis", {{"transcription", t}, {"action", action}},
                   [&] { return voice_analysis(t); });
  }
  if (is("/api/ai/suggest-prompts", "POST") || is("/api/ai/generate-subtasks", "POST")) {
    json b = body_object(req);
    std::string t = text_field(b, "taskTitle", true), d = text_field(b, "taskDescription", false);
    // The two routes share one body shape; the path alone picks the operation name, and with it
    // the cache entry and the engine function.
    bool prompts = p == "/api/ai/suggest-prompts";
    return ai_call(ctx, c, prompts ? "suggest-prompts" : "generate-subtasks", {{"taskTitle", t}, {"taskDescription", d}},
                   [&] { return prompts ? suggest_prompts(t, d) : generate_subtasks(t, d); });
  }
  if (is("/api/ai/prioritize-tasks", "POST")) {
    json b = body_object(req);
    // Only the array shape is checked here; prioritize_tasks checks each entry and refuses an
    // empty list.
    if (!b.contains("tasks") || !b["tasks"].is_array()) throw bad_request(400, "Le champ tasks doit être une liste");
    json tasks = b["tasks"];
    return ai_call(ctx, c, "prioritize-tasks", {{"tasks", tasks}}, [&] { return prioritize_tasks(tasks); });
  }
  if (is("/api/ai/stats", "GET")) return usage_stats(ctx, c);
  if (is("/api/embeddings/generate", "POST")) return queue_one(ctx, req, c);
  if (is("/api/embeddings/generate", "GET")) return pending_count(ctx, c);
  if (is("/api/embeddings/process", "POST")) return process_queue(ctx, c);
  if (is("/api/embeddings/queue-all", "POST")) return queue_all(ctx, c);
  if (is("/api/embeddings/stats", "GET")) return embedding_stats(ctx, c);
  if (is("/api/search/semantic", "POST")) return semantic_search(ctx, req, c);
  // Reached only for known paths with a method they do not serve.
  throw api_error(405, "Méthode non autorisée", "Méthode " + m + " non prise en charge pour " + p);
}

}  // namespace

// Compares signatures at fixed offsets. starts() checks the length first, so short input never
// reads past its end.
bool looks_like_audio(const std::string& b) {
  auto starts = [&](std::size_t at, std::string_view sig) { return b.size() >= at + sig.size() && b.compare(at, sig.size(), sig) == 0; };
  if (starts(0, "\x1A\x45\xDF\xA3")) return true;                      // WebM / Matroska (EBML)
  if (starts(0, "OggS")) return true;                                  // Ogg (Opus, Vorbis)
  if (starts(0, "RIFF") && starts(8, "WAVE")) return true;             // WAV
  if (starts(0, "ID3")) return true;                                   // MP3 with an ID3 tag
  if (starts(0, "fLaC")) return true;                                  // FLAC
  if (starts(4, "ftyp")) return true;                                  // MP4 / M4A / 3GP
  // Frame sync means the first eleven bits are set: 0xFF, then the top three bits of the second
  // byte.
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0)
    return true;                                                       // MPEG audio frame sync
  return false;
}

// Public entry to the same token lookup the routes use.
std::string request_token(const Request& req) { return token_of(req); }

// Normalises ApiError and pg::Failure into the error shape of these routes; other exception types
// propagate unchanged.
Response handle(Context& ctx, const Request& req) {
  try {
    return route(ctx, req);
  } catch (const ApiError& e) {
    // Gateway-wide errors (database mapping) come in the REST shape; the pages read `error`.
    if (e.body.contains("error")) throw;
    // An error with no `error` label takes its message as the label too, with a default text when
    // message is absent.
    std::string msg = e.body.value("message", "Erreur du service IA");
    throw api_error(e.status, msg, msg);
  } catch (const pg::Failure& f) {
    // SQLSTATE class 08 is a connection exception, answered 503. Every other database failure is
    // logged and answered 500 without its details.
    bool down = f.sqlstate.rfind("08", 0) == 0;
    spdlog::error("{} {}: database error {} {}", req.method, req.path, f.sqlstate, f.message);
    throw api_error(down ? 503 : 500, "Erreur du service IA",
                    down ? "Base de données indisponible" : "Erreur interne du service IA");
  }
}

}  // namespace brindle::gateway::ai
