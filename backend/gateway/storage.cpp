/*
 * Serves the /storage/v1/object routes: handle picks a route by path prefix and method, and hands
 * it to upload, owner read, signing, signed read, public read or bulk delete. Caller-scoped routes
 * first require a signed-in caller, then take a pooled connection and open a pg::Transaction with
 * the caller's role and claims, so row-level security decides which rows exist for them. Database
 * failures become storage-shaped errors through map_failure. Public and signed reads query the
 * bare lease once the address or token has been checked. Object bytes travel as hex in both
 * directions, and both read paths answer through object_response.
 */
#include "storage.h"

#include <sodium.h>

#include "crypto.h"
#include "jwt.h"
#include "multipart.h"

namespace brindle::gateway::storage {
namespace {

// A bucket and an object name taken from a route; split_target fills and validates both.
struct Target {
  std::string bucket, name;
};

// "<bucket>/<name>" from what follows an object route.
Target split_target(const std::string& rest) {
  // With no slash the whole rest becomes the bucket and the name stays empty, which
  // valid_object_name rejects; e.g. "avatars/u1/a.png" gives bucket "avatars" and name "u1/a.png",
  // while "avatars" alone gives InvalidKey.
  auto slash = rest.find('/');
  Target t;
  t.bucket = rest.substr(0, slash);
  t.name = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  if (!valid_bucket_name(t.bucket)) throw storage_error(400, "InvalidBucketName", "Invalid bucket name");
  if (!valid_object_name(t.name)) throw storage_error(400, "InvalidKey", "Invalid key: " + t.name);
  return t;
}

// Maps PostgreSQL SQLSTATEs. 23505 (unique violation) gives 409, and 23503 (foreign key violation,
// an insert naming no existing bucket) gives 404. 42501 (insufficient privilege, a row-level
// security refusal) gives 403. Any class 22 data exception gives 400 with the database's own
// message. Everything else gives 500 without the message.
ApiError map_failure(const pg::Failure& f) {
  if (f.sqlstate == "23505") return storage_error(409, "Duplicate", "The resource already exists");
  if (f.sqlstate == "23503") return storage_error(404, "Bucket not found", "Bucket not found");
  if (f.sqlstate == "42501") return storage_error(403, "Unauthorized", "new row violates row-level security policy");
  if (f.sqlstate.rfind("22", 0) == 0) return storage_error(400, "InvalidRequest", f.message);
  return storage_error(500, "internal", "Database error");
}

Response object_response(const std::string& content_type, const std::string& hex) {
  Response r;
  r.status = 200;
  r.content_type = content_type;
  // The row's data arrives as encode(data, 'hex') text and is turned back into raw bytes here.
  r.body = crypto::from_hex(hex);
  r.headers.emplace_back("Cache-Control", "no-cache");
  // Objects are whatever users uploaded: an HTML page or a script served from this origin would
  // run with the origin's rights. A browser downloads them instead of showing them, sniffs no
  // other type, and runs nothing in them even when opened. Media elements still play them.
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.headers.emplace_back("Content-Disposition", "attachment");
  r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; sandbox");
  return r;
}

Caller require_signed_in(Context& ctx, const Request& req) {
  Caller c = resolve_caller(ctx, req, ErrorFlavor::storage);
  // The anon role is refused, so every route that calls this needs a signed-in user's token.
  if (c.role == "anon") throw storage_error(403, "Unauthorized", "Sign in to use storage");
  return c;
}

Response upload(Context& ctx, const Request& req, const Target& t, bool upsert) {
  Caller caller = require_signed_in(ctx, req);
  std::string content_type = req.header("content-type");
  std::string data;
  // For a form, the first part that has a filename, has no name, or is named "file" is stored, and
  // its own content type replaces the request's. Other parts are ignored.
  if (content_type.rfind("multipart/form-data", 0) == 0) {
    auto parts = parse_multipart(content_type, req.body);
    if (!parts) throw storage_error(400, "InvalidRequest", "Malformed multipart body");
    const FormPart* file = nullptr;
    for (const auto& p : *parts)
      if (!file && (!p.filename.empty() || p.name.empty() || p.name == "file")) file = &p;
    if (!file) throw storage_error(400, "InvalidRequest", "No file in the form");
    data = file->data;
    content_type = file->content_type;
  } else {
    data = req.body;
  }
  if (content_type.empty()) content_type = "application/octet-stream";
  // The type is stored and later sent back as the Content-Type header by object_response, so it is
  // capped at 255 bytes and may hold no CR or LF.
  if (content_type.size() > 255 || content_type.find_first_of("\r\n") != std::string::npos)
    throw storage_error(400, "InvalidRequest", "Invalid content type");
  try {
    auto lease = ctx.pool.acquire();
    pg::Transaction tx(*lease, caller.role, caller.claims.dump());
    auto b = tx.exec("SELECT file_size_limit FROM storage.buckets WHERE id = $1", {t.bucket});
    // The bucket lookup already runs as the caller, so no visible row is answered as a missing
    // bucket.
    if (b.rows() == 0) throw storage_error(404, "Bucket not found", "Bucket not found");
    // A null file_size_limit means no per-bucket limit. E.g. a limit of 1048576 and a 2 MB body
    // gives 413.
    if (!b.is_null(0, 0) && static_cast<long long>(data.size()) > std::stoll(b.get(0, 0)))
      throw storage_error(413, "Payload too large", "The object exceeded the maximum allowed size");
    if (ctx.settings.storage_quota_bytes > 0) {
      // Uploads of one user take turns here, so two at once cannot both fit the last room left.
      auto used = tx.exec("SELECT pg_advisory_xact_lock(hashtext('storage-quota:' || auth.uid()::text)), "
                          "(SELECT coalesce(sum(size), 0) FROM storage.objects WHERE owner = auth.uid() "
                          " AND NOT ($2 AND bucket_id = $1 AND name = $3))::text",
                          {t.bucket, upsert ? "true" : "false", t.name});
      // E.g. a quota of 100 MiB with 80 MiB used and a 30 MiB upload gives 110 > 100, so 413.
      if (std::stoll(used.get(0, 1)) + static_cast<long long>(data.size()) > ctx.settings.storage_quota_bytes)
        throw storage_error(413, "Payload too large", "Storage quota exceeded");
    }
    std::string sql =
        "INSERT INTO storage.objects (bucket_id, name, owner, content_type, size, data) "
        "VALUES ($1, $2, auth.uid(), $3, $4::bigint, decode($5, 'hex'))";
    // Without upsert, a second upload to the same bucket and name fails with 23505 and becomes 409
    // Duplicate. The update leaves owner untouched.
    if (upsert)
      sql += " ON CONFLICT (bucket_id, name) DO UPDATE SET content_type = EXCLUDED.content_type, size = EXCLUDED.size, "
             "data = EXCLUDED.data, updated_at = now()";
    sql += " RETURNING id";
    // The size goes as decimal text cast to bigint, and the bytes as hex decoded in SQL.
    auto r = tx.exec(sql, {t.bucket, t.name, content_type, std::to_string(data.size()), crypto::to_hex(data)});
    tx.commit();
    return Response::json(200, {{"Key", t.bucket + "/" + t.name}, {"Id", r.get(0, 0)}});
  } catch (const pg::Failure& f) {
    throw map_failure(f);
  }
}

Response read_as_caller(Context& ctx, const Request& req, const Target& t) {
  Caller caller = require_signed_in(ctx, req);
  try {
    auto lease = ctx.pool.acquire();
    pg::Transaction tx(*lease, caller.role, caller.claims.dump());
    auto r = tx.exec("SELECT content_type, encode(data, 'hex') FROM storage.objects WHERE bucket_id = $1 AND name = $2",
                     {t.bucket, t.name});
    tx.commit();
    // Row-level security filters the select, so an object the caller may not see gives the same
    // 404 as one that does not exist.
    if (r.rows() == 0) throw storage_error(404, "not_found", "Object not found");
    return object_response(r.get(0, 0), r.get(0, 1));
  } catch (const pg::Failure& f) {
    throw map_failure(f);
  }
}

// Trusted read after the address itself was checked: a public bucket's object, or (object_id
// set) the very object a signed token names.
Response read_trusted(Context& ctx, const Target& t, bool public_only, const std::string& object_id = "") {
  auto lease = ctx.pool.acquire();
  // Runs on the lease without a Transaction, so no caller role or claims are set. The
  // route-specific filters below decide what is served: public_only adds b.public, and object_id
  // pins the exact row a token named. $3 is bound only when the query text uses it.
  auto r = lease->exec(std::string("SELECT o.content_type, encode(o.data, 'hex') FROM storage.objects o "
                                   "JOIN storage.buckets b ON b.id = o.bucket_id "
                                   "WHERE o.bucket_id = $1 AND o.name = $2") +
                           (public_only ? " AND b.public" : "") + (object_id.empty() ? "" : " AND o.id = $3::uuid"),
                       object_id.empty() ? pg::Params{t.bucket, t.name} : pg::Params{t.bucket, t.name, object_id});
  if (r.rows() == 0) throw storage_error(404, "not_found", "Object not found");
  return object_response(r.get(0, 0), r.get(0, 1));
}

// A signed address serves one object to whoever holds it, without a key, for at most
// signed_url_max_seconds (an hour). Its token names the object's id, so the address ends with
// the object (a new upload under the same name is another object), and the signer's session,
// so it ends when that session does (signing out there or everywhere, a password change made
// in another session, a replayed refresh token).
Response sign(Context& ctx, const Request& req, const Target& t) {
  Caller caller = require_signed_in(ctx, req);
  // An empty body becomes {}, so a missing expiresIn falls to 0 and is refused.
  nlohmann::json body = req.body.empty() ? nlohmann::json::object()
                                         : parse_json_body(req.body, [](int s, const std::string& m) {
                                             return storage_error(s, "InvalidJSON", m);
                                           });
  // Only a JSON integer counts. 60.5 or "60" becomes 0 and gets the 400 below.
  long long expires = body.is_object() && body.contains("expiresIn") && body["expiresIn"].is_number_integer()
                          ? body["expiresIn"].get<long long>()
                          : 0;
  // E.g. with the default maximum of 3600, values from 1 to 3600 pass, while 0 and 3601 are
  // refused.
  if (expires <= 0 || expires > ctx.settings.signed_url_max_seconds)
    throw storage_error(400, "InvalidRequest", "expiresIn must be between 1 and " +
                                                   std::to_string(ctx.settings.signed_url_max_seconds) + " seconds");
  std::string object_id;
  try {
    auto lease = ctx.pool.acquire();
    pg::Transaction tx(*lease, caller.role, caller.claims.dump());
    // The lookup runs under row-level security, so a caller can sign only objects they can see.
    auto r = tx.exec("SELECT id FROM storage.objects WHERE bucket_id = $1 AND name = $2", {t.bucket, t.name});
    tx.commit();
    if (r.rows() == 0) throw storage_error(404, "not_found", "Object not found");
    object_id = r.get(0, 0);
  } catch (const pg::Failure& f) {
    throw map_failure(f);
  }
  nlohmann::json claims = {{"url", t.bucket + "/" + t.name}, {"object", object_id}, {"iat", jwt::now_seconds()},
                           {"exp", jwt::now_seconds() + expires}};
  // A token is tied to a session only when the caller has one. serve_signed skips the liveness
  // check when the claim is absent.
  if (!caller.session_id.empty()) claims["session"] = caller.session_id;
  std::string token = jwt::sign(claims, ctx.settings.jwt_secret);
  std::string path;
  // Each byte other than '/' goes through percent_encode, and slashes stay literal so the name's
  // segments remain path segments.
  for (char c : t.name) path += c == '/' ? std::string("/") : percent_encode(std::string(1, c));
  // The address is relative and starts with /object/sign/, which handle routes on GET to
  // serve_signed.
  return Response::json(200, {{"signedURL", "/object/sign/" + t.bucket + "/" + path + "?token=" + token}});
}

Response serve_signed(Context& ctx, const Request& req, const Target& t) {
  auto v = jwt::verify(req.param("token").value_or(""), ctx.settings.jwt_secret, jwt::now_seconds());
  // Yields an empty string when verification produced no claims or the claim is missing or not a
  // string, so every failure reaches the same InvalidSignature answer.
  const auto text = [&](const char* claim) {
    return v.claims && v.claims->contains(claim) && (*v.claims)[claim].is_string() ? (*v.claims)[claim].get<std::string>()
                                                                                   : std::string();
  };
  // The claims are this server's own (the signature held): the ids in them are well formed.
  const std::string object_id = text("object"), session = text("session");
  // The url claim must equal the requested bucket/name exactly, so a token cannot be replayed
  // against another path.
  if (text("url") != t.bucket + "/" + t.name || object_id.empty() || (!session.empty() && !session_live(ctx, session)))
    throw storage_error(400, "InvalidSignature", "The signature is invalid or has expired");
  // public_only is false: a signed address serves objects of private buckets too.
  return read_trusted(ctx, t, false, object_id);
}

Response remove(Context& ctx, const Request& req, const std::string& bucket) {
  Caller caller = require_signed_in(ctx, req);
  // The bucket comes straight from the route, since there is no name segment to split off.
  if (!valid_bucket_name(bucket)) throw storage_error(400, "InvalidBucketName", "Invalid bucket name");
  auto body = parse_json_body(req.body, [](int s, const std::string& m) { return storage_error(s, "InvalidJSON", m); });
  if (!body.is_object() || !body.contains("prefixes") || !body["prefixes"].is_array())
    throw storage_error(400, "InvalidRequest", "prefixes must be a list of object names");
  auto names = nlohmann::json::array();
  // Entries are whole object names matched exactly with IN, not prefixes. One invalid entry
  // refuses the whole request before any database work.
  for (const auto& p : body["prefixes"]) {
    if (!p.is_string() || !valid_object_name(p.get<std::string>())) throw storage_error(400, "InvalidKey", "Invalid key");
    names.push_back(p);
  }
  try {
    auto lease = ctx.pool.acquire();
    pg::Transaction tx(*lease, caller.role, caller.claims.dump());
    // Row-level security leaves other users' objects out of the deletion: they stay, and the
    // answer lists only what was removed, as the hosted platform's does.
    auto r = tx.exec(R"SQL(WITH d AS (DELETE FROM storage.objects WHERE bucket_id = $1
                                     AND name IN (SELECT json_array_elements_text($2::json)) RETURNING *)
                           SELECT coalesce(json_agg(json_build_object(
                             'name', d.name, 'bucket_id', d.bucket_id, 'owner', d.owner, 'owner_id', d.owner,
                             'id', d.id, 'version', NULL, 'created_at', d.created_at, 'updated_at', d.updated_at,
                             'last_accessed_at', d.updated_at,
                             'metadata', json_build_object('size', d.size, 'mimetype', d.content_type,
                                                           'contentLength', d.size, 'cacheControl', 'no-cache',
                                                           'lastModified', d.updated_at, 'httpStatusCode', 200))
                             ORDER BY d.name), '[]')::text
                           FROM d)SQL",
                     {bucket, names.dump()});
    tx.commit();
    Response res;
    // The body is the JSON array text the statement built.
    res.body = r.get(0, 0);
    return res;
  } catch (const pg::Failure& f) {
    throw map_failure(f);
  }
}

}  // namespace

bool valid_bucket_name(const std::string& name) {
  // Accepts 1 to 100 bytes, each alphanumeric by std::isalnum or one of '-', '_', '.', except the
  // names "." and "..".
  if (name.empty() || name.size() > 100) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  return name != "." && name != "..";
}

bool valid_object_name(const std::string& name) {
  if (name.empty() || name.size() > 1024 || name.front() == '/') return false;
  if (name.find('\0') != std::string::npos || name.find('\\') != std::string::npos) return false;
  if (!valid_utf8(name)) return false;  // the database could not store it
  std::size_t start = 0;
  // Walks the '/'-separated segments. A leading, trailing or doubled slash yields an empty segment
  // and fails, as do "." and ".." segments and any control byte. E.g. "a/b/" ends with start ==
  // size, so its last segment is empty; "a/../b" fails on "..".
  while (start <= name.size()) {
    auto slash = name.find('/', start);
    std::string seg = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (unsigned char c : seg)
      if (c < 0x20 || c == 0x7f) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

Response handle(Context& ctx, const Request& req, const std::string& path) {
  const std::string object = "object/";
  if (path.rfind(object, 0) != 0) throw storage_error(404, "not_found", "Not found");
  std::string rest = path.substr(object.size());
  auto starts = [&](const char* p) { return rest.rfind(p, 0) == 0; };
  // The prefixed routes are tested before the generic ones, so GET object/public/x always means a
  // public read, never bucket "public". HEAD runs the same lookup and only marks the answer
  // head_only.
  if (starts("public/") && (req.method == "GET" || req.method == "HEAD")) {
    auto r = read_trusted(ctx, split_target(rest.substr(7)), true);
    r.head_only = req.method == "HEAD";
    return r;
  }
  if (starts("sign/") && req.method == "GET") return serve_signed(ctx, req, split_target(rest.substr(5)));
  if (starts("sign/") && req.method == "POST") return sign(ctx, req, split_target(rest.substr(5)));
  if (starts("authenticated/") && req.method == "GET") return read_as_caller(ctx, req, split_target(rest.substr(14)));
  // DELETE on a bare bucket is the bulk remove. DELETE with a slash falls through to the final
  // 404.
  if (req.method == "DELETE" && rest.find('/') == std::string::npos) return remove(ctx, req, rest);
  if (req.method == "GET") return read_as_caller(ctx, req, split_target(rest));
  if (req.method == "POST" || req.method == "PUT") {
    // PUT always overwrites; POST overwrites only with x-upsert: true.
    bool upsert = req.method == "PUT" || req.header("x-upsert") == "true";
    return upload(ctx, req, split_target(rest), upsert);
  }
  throw storage_error(404, "not_found", "Not found");
}

}  // namespace brindle::gateway::storage
