/*
 * Registers the updater's bridge commands and implements check, download, install and restart on
 * top of the feed, minisign and install modules. Each async command validates its arguments on the
 * core thread, runs the network and disk work on a two-thread pool through off_core, and resumes
 * on the core thread. check stores the offered Release under a fresh handle, download stores a
 * verified Downloaded folder under another, and install or download_and_install consume them.
 * Before install_archive or the helper runs, the archive is read into memory once and those exact
 * bytes pass check_signature. When the install folder is not writable, an administrator copy of
 * this executable is started through pkexec and verifies again in run_install_helper.
 */
#include "updater/updater.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <curl/curl.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "bridge/error.h"
#include "commands/window_host.h"
#include "updater/minisign.h"
#include "updater/private_files.h"
#include "updater/release_feed.h"

extern char** environ;

namespace brindle::updater {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kCode = "updater";
constexpr const char* kLastCheckKey = "brindle-update-last-check";
constexpr const char* kAutoUpdateKey = "brindle-auto-update";

// Error with the updater code passes through off_core unchanged, so these sentences reach the
// caller as written; other exceptions are wrapped there.
[[noreturn]] void fail(const std::string& message) { throw Error(kCode, message); }

struct TransferOptions {
  std::vector<std::string> headers;
  long timeout_ms = 0;  // whole transfer; 0: none
  std::string proxy;
  std::string ca_file;
};

struct CurlEasy {
  // curl_easy_init can return null, which transfer checks. Freeing a null list or a null handle
  // does nothing, so the destructor is sound on that path.
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlEasy() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
  }
};

// One https GET. `on_data` gets each received chunk; the answer's status is returned. Throws
// std::runtime_error when no complete answer came.
long transfer(const std::string& url, const TransferOptions& o, const std::function<void(CURL*, std::string_view)>& on_data) {
  CurlEasy c;
  if (!c.h) throw std::runtime_error("the network library could not start");
  // Passed as CURLOPT_WRITEDATA so the C callback can reach the std::function and carry an
  // exception back out of libcurl.
  struct Ctx {
    CURL* h;
    const std::function<void(CURL*, std::string_view)>* sink;
    std::exception_ptr error;
  } ctx{c.h, &on_data, nullptr};
  curl_easy_setopt(c.h, CURLOPT_URL, url.c_str());
  // Both the first request and every redirect are restricted to https, with at most 5 redirects.
  curl_easy_setopt(c.h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c.h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.h, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which matters because transfers run on pool
  // threads.
  curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(c.h, CURLOPT_USERAGENT, "brindle-updater");
  if (o.timeout_ms > 0) curl_easy_setopt(c.h, CURLOPT_TIMEOUT_MS, o.timeout_ms);
  // A connection that stalls (a server gone quiet halfway) fails instead of waiting for ever.
  curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c.h, CURLOPT_LOW_SPEED_TIME, 20L);
  if (!o.proxy.empty()) curl_easy_setopt(c.h, CURLOPT_PROXY, o.proxy.c_str());
  if (!o.ca_file.empty()) curl_easy_setopt(c.h, CURLOPT_CAINFO, o.ca_file.c_str());
  for (const auto& h : o.headers) c.headers = curl_slist_append(c.headers, h.c_str());
  if (c.headers) curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.headers);
  curl_easy_setopt(c.h, CURLOPT_WRITEDATA, &ctx);
  // The unary plus turns the captureless lambda into a plain function pointer, the form libcurl's
  // variadic setopt needs. Exceptions must not cross libcurl's C frames, so the callback stores
  // them and returns 0, which libcurl takes as a write error and which aborts the transfer.
  curl_easy_setopt(c.h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* p) -> size_t {
    auto* ctx = static_cast<Ctx*>(p);
    try {
      (*ctx->sink)(ctx->h, std::string_view(data, size * count));
      return size * count;
    } catch (...) {
      ctx->error = std::current_exception();
      return 0;
    }
  });
  const CURLcode rc = curl_easy_perform(c.h);
  // The sink's own exception is rethrown before curl's code is examined, so the caller sees, for
  // example, "the update feed is too large" rather than a generic write error.
  if (ctx.error) std::rethrow_exception(ctx.error);
  if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
  long status = 0;
  curl_easy_getinfo(c.h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("the downloaded update is gone");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement containing `from` is not replaced
  // again; replace_all("{{t}}-{{t}}", "{{t}}", "x") gives "x-x".
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// The one check every installation path goes through, on the exact bytes it is given: the
// release key signed them, and the signature names a release for `target` newer than the running
// `current_version`, so that an older release, however well signed, never replaces a newer one.
// Returns the release the signature names.
SignedRelease check_signature(const std::string& pubkey, const std::string& signature, std::string_view bytes,
                              const std::string& target, const std::string& current_version) {
  // Each step fails through fail with a sentence naming which step it was and, where there is one,
  // the lower-level reason.
  if (pubkey.empty()) fail("Updater does not have a public key set; the update cannot be verified.");
  PublicKey key;
  try {
    key = parse_public_key(pubkey);
  } catch (const std::exception& e) {
    fail(std::string("The updater's public key is unusable: ") + e.what());
  }
  SignedRelease named;
  try {
    named = parse_release_comment(verify(key, signature, bytes));
  } catch (const std::exception& e) {
    fail(std::string("The update's signature is not valid: ") + e.what());
  }
  // The target must equal the platform key exactly, so an archive signed for
  // "linux-x86_64-appimage" is refused for a bundle.
  if (named.target != target) fail("The update's signature is for " + named.target + ", not " + target + ".");
  bool newer = false;
  try {
    newer = compare_versions(named.version, current_version) > 0;
  } catch (const std::exception& e) {
    fail(std::string("The update's signature names no version: ") + e.what());
  }
  if (!newer)
    fail("The update's signature is for version " + named.version + ", which is not newer than the running " +
         current_version + ".");
  return named;
}

int run_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  pid_t pid;
  // posix_spawnp looks up argv[0] (pkexec) in PATH and hands down this process's environment. The
  // result is -1 when spawning fails or the child does not exit normally, for example when killed
  // by a signal; otherwise it is the exit code.
  if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A verified download, alone in a folder made for it (see private_files.h); the folder goes
// once the download is installed, fails or is left unused.
struct Downloaded {
  fs::path folder;
  Release release;
  fs::path file() const { return folder / "release.tar.gz"; }
};

void discard(const Downloaded& d) {
  std::error_code ec;
  // Errors are collected in `ec` and ignored; a folder already gone is no failure.
  fs::remove_all(d.folder, ec);
}

class Updater : public std::enable_shared_from_this<Updater> {
 public:
  Updater(bridge::CoreRuntime& core, UpdaterOptions o) : core_(core), o_(std::move(o)), pool_(2) {
    if (o_.download_dir.empty()) o_.download_dir = fs::temp_directory_path();
  }
  ~Updater() {
    // Joining first lets pool work still writing or reading a download finish before the folders
    // it uses are removed.
    pool_.join();
    for (auto& [rid, d] : bytes_) discard(d);
  }

  void register_commands() {
    auto& r = core_.registry();
    // Each handler holds a shared_ptr, so the Updater lives as long as the registry keeps its
    // handlers; register_updater_commands keeps no other reference.
    auto self = shared_from_this();
    r.add("plugin:updater|check", [self](const bridge::CallContext&, const bridge::Args& a) { return self->check(a); });
    r.add("plugin:updater|download", [self](const bridge::CallContext&, const bridge::Args& a) { return self->download(a); });
    r.add("plugin:updater|install", [self](const bridge::CallContext&, const bridge::Args& a) { return self->install(a); });
    r.add("plugin:updater|download_and_install",
          [self](const bridge::CallContext&, const bridge::Args& a) { return self->download_and_install(a); });
    r.add("plugin:updater|automaticCheck",
          [self](const bridge::CallContext&, const bridge::Args& a) { return self->automatic_check(a); });
    r.add_sync("plugin:updater|getAutoUpdate", [self](const bridge::CallContext&, const bridge::Args&) {
      return json(self->o_.available && self->o_.settings && self->o_.settings->get(kAutoUpdateKey) == "true");
    });
    r.add_sync("plugin:updater|setAutoUpdate", [self](const bridge::CallContext&, const bridge::Args& a) {
      self->ensure_available();
      const bool enabled = a.boolean("enabled");
      if (self->o_.settings) self->o_.settings->set(kAutoUpdateKey, enabled ? "true" : "false");
      return json(nullptr);
    });
    r.add_sync("plugin:process|restart", [self](const bridge::CallContext&, const bridge::Args&) { return self->restart(); });
  }

 private:
  // Runs `work` on the updater's threads and resumes on the core thread with its result.
  asio::awaitable<json> off_core(std::function<json()> work) {
    // The completion handler is moved into a shared_ptr so the copyable posted lambdas can carry
    // it. The work runs on pool_, any exception becomes an exception_ptr, and the handler is
    // called on core_.context(), so the coroutine resumes on the core thread and rethrows the
    // error at co_await.
    return asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, json)>(
        [this](auto handler, std::function<json()> w) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          asio::post(pool_, [this, w = std::move(w), shared] {
            std::exception_ptr error;
            json result;
            try {
              result = w();
            } catch (const Error&) {
              error = std::current_exception();
            } catch (const std::exception& e) {
              error = std::make_exception_ptr(Error(kCode, e.what()));
            }
            asio::post(core_.context(), [shared, error, result = std::move(result)]() mutable {
              (*shared)(error, std::move(result));
            });
          });
        },
        asio::use_awaitable, std::move(work));
  }

  void ensure_available() const {
    if (!o_.available) throw Error(codes::kUnsupported, kUnavailable);
  }

  asio::awaitable<json> check(const bridge::Args& a) {
    ensure_available();
    if (o_.endpoints.empty()) fail("Updater does not have any endpoints set.");
    TransferOptions t;
    t.ca_file = o_.ca_file;
    if (a.has("headers")) {
      const auto& h = a.raw().at("headers");
      // Headers are validated on the core thread before any work starts. Names holding ':', CR or
      // LF, and values holding CR or LF, are refused, so one header cannot add another line to the
      // request.
      if (!h.is_object()) a.fail("headers", "must be an object of texts");
      for (const auto& [name, value] : h.items()) {
        if (!value.is_string()) a.fail("headers", "must be an object of texts");
        const std::string v = value.get<std::string>();
        if (name.find_first_of(":\r\n") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
          a.fail("headers", "must not hold line breaks or colons in names");
        t.headers.push_back(name + ": " + v);
      }
    }
    if (a.has("timeout")) t.timeout_ms = static_cast<long>(a.integer("timeout"));
    if (auto proxy = a.optional_string("proxy")) t.proxy = *proxy;
    // The default target gains "-appimage" when the install is an AppImage, so the feed and the
    // signature must name that variant.
    const std::string target = a.optional_string("target").value_or(effective_target());
    // The lambda captures copies of everything it uses, because it runs on a pool thread while
    // check is suspended.
    std::function<json()> work = [endpoints = o_.endpoints, t, target, current = o_.current_version] {
      std::string last_error = "no feed answered";
      // Endpoints are tried in order. A 204, a version not newer than the running one, or a valid
      // newer feed ends the loop; each failure is logged and replaces last_error, so only the last
      // reason reaches the caller.
      for (const auto& endpoint : endpoints) {
        std::string url = replace_all(endpoint, "{{current_version}}", current);
        url = replace_all(url, "{{target}}", target);
        url = replace_all(url, "{{arch}}", "x86_64");
        try {
          std::string body;
          const long status =
              transfer(url, t, [&body](CURL*, std::string_view d) {
                // 4u << 20 is 4 MiB; a larger body throws from the sink and aborts the transfer.
                if (body.size() + d.size() > (4u << 20)) throw std::runtime_error("the update feed is too large");
                body.append(d);
              });
          if (status == 204) return json(nullptr);
          if (status != 200) throw std::runtime_error("the feed answered with status " + std::to_string(status));
          Release r = parse_feed(body, target);
          // Only a newer release is ever offered; its signature must say so too (check_signature).
          if (compare_versions(r.version, current) <= 0) return json(nullptr);
          return json{{"version", r.version}, {"target", r.target}, {"date", r.date}, {"body", r.notes},
                      {"url", r.url}, {"signature", r.signature}, {"rawJson", r.raw}};
        } catch (const std::exception& e) {
          last_error = e.what();
          spdlog::warn("update feed {} failed: {}", url, e.what());
        }
      }
      throw Error(kCode, "Could not fetch a valid release JSON from the remote: " + last_error);
    };
    json found = co_await off_core(std::move(work));
    if (found.is_null()) co_return json(nullptr);
    // The release crossed threads as JSON and is rebuilt here in Release's field order: version,
    // target, date, notes, url, signature, raw.
    Release r{found["version"].get<std::string>(), found["target"].get<std::string>(), found["date"].get<std::string>(),
              found["body"].get<std::string>(), found["url"].get<std::string>(), found["signature"].get<std::string>(),
              found["rawJson"]};
    // Releases and downloads share one counter starting at 1, so no release handle ever equals a
    // download handle.
    const int64_t rid = next_rid_++;
    releases_[rid] = r;
    co_return json{{"rid", rid},
                   {"available", true},
                   {"currentVersion", o_.current_version},
                   {"version", r.version},
                   {"date", r.date.empty() ? json(nullptr) : json(r.date)},
                   {"body", r.notes},
                   {"rawJson", r.raw}};
  }

  // Checks the feed unless a check started less than six hours ago. The time is stored before
  // checking, so a failing check is not repeated at every page. Answers the check's handle (null
  // when there is no newer release) under "update", and whether a check ran under "checked".
  asio::awaitable<json> automatic_check(const bridge::Args& a) {
    if (!o_.available || !o_.settings) co_return json{{"checked", false}, {"update", nullptr}};
    // now_ms, when set, replaces the system clock.
    const int64_t now = o_.now_ms ? o_.now_ms()
                                  : std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch()).count();
    if (const auto last = o_.settings->get(kLastCheckKey)) {
      char* end = nullptr;
      const double at = std::strtod(last->c_str(), &end);
      // A stored value that is empty, has trailing text or is not finite is ignored and a check
      // runs. Otherwise, a time stored at 1000 with now at 1000 + kAutoCheckIntervalMs - 1 returns
      // without checking.
      if (!last->empty() && *end == '\0' && std::isfinite(at) && now - at < kAutoCheckIntervalMs)
        co_return json{{"checked", false}, {"update", nullptr}};
    }
    o_.settings->set(kLastCheckKey, std::to_string(now));
    json update = co_await check(a);
    co_return json{{"checked", true}, {"update", std::move(update)}};
  }

  std::string effective_target() const {
    const auto t = install_target();
    return t && t->kind == InstallTarget::Kind::kAppImage ? o_.target + "-appimage" : o_.target;
  }

  std::optional<InstallTarget> install_target() const {
    return o_.install_target ? o_.install_target : detect_install_target();
  }

  const Release& release_of(const bridge::Args& a, const char* field) {
    const auto it = releases_.find(a.integer(field));
    if (it == releases_.end()) throw Error(codes::kNotFound, "Resource " + std::to_string(a.integer(field)) + " not found");
    return it->second;
  }

  std::string channel_of(const bridge::Args& a) {
    if (!a.has("onEvent")) return {};
    const std::string channel = a.string("onEvent");
    // The channel is validated here, before the download starts, so no event is ever sent on an
    // invalid name.
    if (!bridge::EventHub::valid_name(channel))
      a.fail("onEvent", "must be made of letters, digits, \"-\", \"/\", \":\" and \"_\"");
    return channel;
  }

  // Checks `bytes` are the release the feed offered: signed by the release key, for the version
  // and platform the feed named, and newer than the running version.
  void check_offered(const Release& r, std::string_view bytes) const {
    const SignedRelease named = check_signature(o_.pubkey, r.signature, bytes, r.target, o_.current_version);
    // check_signature already requires the target and a newer version; this also refuses a
    // signature for a different, newer release than the one the feed offered.
    if (named.version != r.version)
      fail("The update's signature is for version " + named.version + ", not the offered " + r.version + ".");
  }

  // Fetches and verifies the release's archive into a private folder of its own (see
  // private_files.h); the folder is removed when anything fails, so nothing unverified is left
  // behind to install. Answers the folder.
  std::function<json()> download_work(const Release& r, const std::string& channel) {
    // r and channel are captured by value because the work runs later on a pool thread; `this`
    // stays valid until the destructor has joined the pool.
    return [this, r, channel] {
      // Without a usable key nothing could ever be verified: do not fetch a byte.
      if (o_.pubkey.empty()) fail("Updater does not have a public key set; the update cannot be verified.");
      auto emit = [this, &channel](const char* event, json data) {
        if (!channel.empty()) core_.emit(channel, json{{"event", event}, {"data", std::move(data)}});
      };
      Downloaded d{{}, r};
      try {
        d.folder = make_private_folder(o_.download_dir, "brindle-update-");
      } catch (const std::exception& e) {
        fail(std::string("Download failed: the update cannot be saved: ") + e.what());
      }
      try {
        NewFile out(d.file());
        bool started = false;
        TransferOptions t;
        t.ca_file = o_.ca_file;
        const long status = transfer(r.url, t, [&](CURL* h, std::string_view data) {
          // The status is checked on the first chunk, before anything is written, so an error page
          // is never saved. Started carries contentLength only when the length is known, since
          // libcurl reports -1 otherwise.
          if (!started) {
            curl_off_t length = -1;
            curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            long code = 0;
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
            if (code != 200) throw std::runtime_error("the download answered with status " + std::to_string(code));
            emit("Started", length >= 0 ? json{{"contentLength", length}} : json::object());
            started = true;
          }
          out.write(data);
          emit("Progress", json{{"chunkLength", data.size()}});
        });
        // This repeats the status check for an answer with no body, where the sink never ran.
        if (status != 200) throw std::runtime_error("the download answered with status " + std::to_string(status));
        // Finishing flushes and closes the file before it is read back, and a failed write
        // surfaces here instead of as a short archive.
        out.finish();
        // The bytes verified are the ones read back from the file, the same route install_work
        // takes, not the chunks as they arrived.
        check_offered(r, read_file(d.file()));
        emit("Finished", json::object());
        return json(d.folder.string());
      } catch (const Error&) {
        discard(d);
        throw;
      } catch (const std::exception& e) {
        discard(d);
        fail(std::string("Download failed: ") + e.what());
      }
    };
  }

  // Installs verified bytes: here when the install folder is ours, else through the administrator
  // prompt, whose helper checks the signature again itself.
  std::function<json()> install_work(Downloaded d) {
    // The install target is resolved on the core thread, before the work is posted.
    const auto target = install_target();
    return [this, d, target] {
      if (!target) fail("This copy of Brindle does not run from an installed release, so it cannot be replaced.");
      try {
        const std::string bytes = read_file(d.file());
        check_offered(d.release, bytes);
        // When this process cannot create and rename entries beside the target, only a bundle goes
        // through the administrator helper; an AppImage fails instead.
        if (can_replace(*target)) {
          install_archive(bytes, *target);
        } else {
          if (target->kind != InstallTarget::Kind::kBundle) fail("Failed to move the new app into place");
          // Beside the download, in its private folder: the helper checks the signature itself.
          const fs::path sig = d.file().string() + ".minisig";
          NewFile sig_file(sig);
          sig_file.write(d.release.signature);
          sig_file.finish();
          // The helper is this same executable, resolved through /proc/self/exe and run by pkexec
          // with the install-update subcommand. A failed start (-1) or any nonzero exit counts as
          // failure.
          const fs::path exe = fs::canonical("/proc/self/exe");
          const int rc = run_and_wait({"pkexec", exe.string(), "install-update", "--archive", d.file().string(),
                                       "--signature", sig.string()});
          if (rc != 0) fail("Failed to move the new app into place");
        }
      } catch (const Error&) {
        discard(d);
        throw;
      } catch (const std::exception& e) {
        discard(d);
        spdlog::error("update installation failed: {}", e.what());
        fail(std::string("Failed to move the new app into place: ") + e.what());
      }
      // The folder is removed on success too; once installed, the archive is no longer needed.
      discard(d);
      spdlog::info("update {} installed into {}", d.release.version, target->path.string());
      return json(nullptr);
    };
  }

  asio::awaitable<json> download(const bridge::Args& a) {
    ensure_available();
    // The release is copied because the coroutine suspends, and another command may erase the map
    // entry in the meantime.
    const Release r = release_of(a, "rid");
    // Named locals only around co_await: g++ 12 destroys some coroutine temporaries twice.
    const std::string channel = channel_of(a);
    std::function<json()> work = download_work(r, channel);
    json folder = co_await off_core(std::move(work));
    const int64_t rid = next_rid_++;
    // A download handle exists only after verification succeeded; the folder path comes back from
    // the pool as JSON text.
    bytes_[rid] = Downloaded{folder.get<std::string>(), r};
    co_return json(rid);
  }

  asio::awaitable<json> install(const bridge::Args& a) {
    ensure_available();
    const int64_t update_rid = a.integer("updateRid"), bytes_rid = a.integer("bytesRid");
    // This only checks that the handle exists; the release used for verification is the one stored
    // with the download.
    release_of(a, "updateRid");
    const auto it = bytes_.find(bytes_rid);
    if (it == bytes_.end()) throw Error(codes::kNotFound, "Resource " + std::to_string(bytes_rid) + " not found");
    Downloaded d = it->second;
    bytes_.erase(it);  // installed or failed, these bytes are spent
    std::function<json()> work = install_work(d);
    co_await off_core(std::move(work));
    // The check handle is dropped only on success; after a failure the exception leaves before
    // this line, and the handle remains for another download.
    releases_.erase(update_rid);
    co_return json(nullptr);
  }

  asio::awaitable<json> download_and_install(const bridge::Args& a) {
    ensure_available();
    const int64_t rid = a.integer("rid");
    // This does the same work as download followed by install, but the verified folder never
    // enters bytes_. download_work and install_work each remove the folder when they fail.
    const Release r = release_of(a, "rid");
    const std::string channel = channel_of(a);
    std::function<json()> fetch = download_work(r, channel);
    json folder = co_await off_core(std::move(fetch));
    std::function<json()> put = install_work(Downloaded{folder.get<std::string>(), r});
    co_await off_core(std::move(put));
    releases_.erase(rid);
    co_return json(nullptr);
  }

  // Starts the installed version and closes this one.
  json restart() {
    ensure_available();
    if (!o_.window_host) throw Error(codes::kUnsupported, "plugin:process|restart is not supported on this platform");
    const auto target = install_target();
    // With no install target, the running file is restarted; for an AppImage, the AppImage file;
    // for a bundle, its bin/brindle. It starts with no arguments, and this instance quits only
    // after that start succeeded.
    const fs::path exe = !target ? fs::canonical("/proc/self/exe")
                         : target->kind == InstallTarget::Kind::kAppImage ? target->path
                                                                            : target->path / "bin" / "brindle";
    std::string path = exe.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
      fail("The application could not be started again.");
    o_.window_host->quit();
    return json(nullptr);
  }

  bridge::CoreRuntime& core_;
  UpdaterOptions o_;
  asio::thread_pool pool_;
  // Core thread only.
  int64_t next_rid_ = 1;
  // releases_ holds feed offers by handle; bytes_ holds verified downloads not yet installed,
  // whose folders the destructor removes.
  std::map<int64_t, Release> releases_;
  std::map<int64_t, Downloaded> bytes_;
};

}  // namespace

void register_updater_commands(bridge::CoreRuntime& core, UpdaterOptions options) {
  // libcurl's global setup runs once here, before any easy handle is created on the pool threads.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::make_shared<Updater>(core, std::move(options))->register_commands();
}

// Entry point of the administrator helper. Returns 2 on a usage error, 1 with the reason on stderr
// on any failure, and 0 once installed. The target is detected from this executable and must be a
// bundle. The signature is checked against kBundleTarget and the current version given here, not
// against anything the unprivileged process sent beyond the two files.
int run_install_helper(const std::vector<std::string>& args, const std::string& pubkey, const std::string& current_version) {
  std::string archive, signature;
  // Arguments are read in flag and value pairs; unknown flags and an unpaired last argument are
  // ignored.
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--archive") archive = args[i + 1];
    else if (args[i] == "--signature") signature = args[i + 1];
  }
  if (archive.empty() || signature.empty()) {
    std::fprintf(stderr, "usage: brindle install-update --archive FILE --signature FILE\n");
    return 2;
  }
  try {
    const auto target = detect_install_target();
    if (!target || target->kind != InstallTarget::Kind::kBundle) throw std::runtime_error("this executable is not in an installed bundle");
    // Read once: the bytes checked are the bytes installed, whatever happens to the file meanwhile.
    const std::string bytes = read_file(archive);
    check_signature(pubkey, read_file(signature), bytes, kBundleTarget, current_version);
    install_archive(bytes, *target);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "install-update: %s\n", e.what());
    return 1;
  }
}

}  // namespace brindle::updater
