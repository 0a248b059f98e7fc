/*
 * Carries HTTP requests over libcurl's multi interface on one worker thread and hands each answer
 * to a completion callback; `fetch` turns that callback into an awaitable for coroutines. `start`
 * queues a Transfer under the mutex and wakes the worker. The worker's `run` loop moves queued
 * transfers into `active` through `begin`, drives curl, and passes finished handles to `finish`,
 * which removes the Transfer and calls its completion on the worker thread. The body and header
 * callbacks write into the Transfer in place, so each Transfer keeps one address from `begin`
 * until it is freed. When stopping, the loop answers every queued and active transfer with
 * "cancelled".
 */
#include "store/http_client.h"

#include <curl/curl.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cctype>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace brindle::store {

namespace asio = boost::asio;

// The completion runs on the transport's thread and posts the result back to the coroutine's
// executor, so the coroutine always resumes there and never on the curl worker.
asio::awaitable<HttpResponse> fetch(HttpTransport& transport, HttpRequest request) {
  auto ex = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(HttpResponse)>(
      [&transport, ex](auto handler, HttpRequest req) {
        // The awaitable's handler is move-only, but Completion is a std::function and needs a
        // copyable callable; holding the handler in a shared_ptr makes the lambda copyable.
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        // Keeps the core's io_context running while the answer is on its way.
        auto tracked = asio::prefer(ex, asio::execution::outstanding_work.tracked);
        transport.start(std::move(req), [h, tracked](HttpResponse r) {
          asio::post(tracked, [h, r = std::move(r)]() mutable { (*h)(std::move(r)); });
        });
      },
      asio::use_awaitable, std::move(request));
}

// Each byte outside the unreserved set becomes '%' and two upper-case hex digits, so UTF-8 is
// encoded byte by byte: a space gives "%20" and "é" gives "%C3%A9".
std::string url_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Reading bytes as unsigned char keeps values above 127 non-negative for isalnum and for the
  // nibble shifts below.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {

// These deleters let unique_ptr free each curl object with its matching curl cleanup call.
struct EasyDeleter {
  void operator()(CURL* e) const noexcept { curl_easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};

// One request in flight and everything curl points into while it runs: the URL and body strings,
// the header list and the error buffer. They live together, and the Transfer is freed only after
// its handle leaves the multi handle.
struct Transfer {
  HttpRequest request;
  HttpTransport::Completion done;
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  HttpResponse response;
  char error[CURL_ERROR_SIZE] = {0};
};

// Appends each body chunk. Returning any count other than size * n would make curl abort the
// transfer.
size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->response.body.append(data, size * n);
  return size * n;
}

// Called for every header line, including the status line and the blank line that ends a header
// block. Example: "Content-Type:  text/html\r\n" is stored as "content-type" → "text/html".
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  // After an interim 1xx response, a second header block follows. Clearing on each status line
  // leaves only the final response's headers.
  if (line.rfind("HTTP/", 0) == 0) t->response.headers.clear();  // a new status line (100-continue)
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t\r\n") + 1);
    // A repeated header keeps only its last value.
    t->response.headers[name] = value;
  }
  return size * n;
}

// curl_global_init must run before any other curl use and is not thread-safe, so it runs once per
// process before the first multi handle is made.
CURLM* new_multi() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return curl_multi_init();
}

}  // namespace

// Only `incoming` is touched by both callers and the worker, and only under `mu`; `active` and the
// easy handles are used by the worker alone; `stopping` is the atomic flag the destructor sets.
struct CurlTransport::Impl {
  std::unique_ptr<CURLM, MultiDeleter> multi{new_multi()};
  std::mutex mu;
  std::deque<std::unique_ptr<Transfer>> incoming;
  std::list<std::unique_ptr<Transfer>> active;
  std::atomic<bool> stopping{false};
  std::thread worker;

  // Runs on the worker thread only. It configures an easy handle from the request and adds it to
  // the multi handle.
  void begin(std::unique_ptr<Transfer> t) {
    CURL* e = curl_easy_init();
    t->easy.reset(e);
    const auto& r = t->request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // NOSIGNAL keeps curl from using signals for its timeouts, which is required when curl runs on
    // a thread other than the main one.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    // An empty string makes curl advertise, and decode, every content encoding it was built with.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    // PRIVATE is how `finish` finds the Transfer again from the bare easy handle.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_slist* list = nullptr;
    for (const auto& [name, value] : r.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    // An empty "Expect:" header stops curl from sending "Expect: 100-continue" before larger
    // bodies.
    list = curl_slist_append(list, "Expect:");
    t->headers.reset(list);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
    // HEAD uses NOBODY, and a plain GET with no body keeps curl's default. Every other case gets
    // CUSTOMREQUEST with the method name.
    if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method != "GET" || !r.body.empty()) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      // POSTFIELDS points at r.body without copying it, so the request must stay in the Transfer
      // until the transfer ends. The explicit size lets a body contain zero bytes.
      if (r.method != "GET" && r.method != "DELETE") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      } else if (!r.body.empty()) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
      }
    }
    curl_multi_add_handle(multi.get(), e);
    active.push_back(std::move(t));
  }

  // Finds the Transfer through its PRIVATE pointer and takes it out of `active`. It then sets
  // status or network_error and frees the Transfer before calling the completion.
  void finish(CURL* e, CURLcode code) {
    Transfer* raw = nullptr;
    curl_easy_getinfo(e, CURLINFO_PRIVATE, &raw);
    curl_multi_remove_handle(multi.get(), e);
    for (auto it = active.begin(); it != active.end(); ++it) {
      if (it->get() != raw) continue;
      std::unique_ptr<Transfer> t = std::move(*it);
      active.erase(it);
      if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        // CURLE_OK covers every HTTP answer, 4xx and 5xx included; only the status code tells them
        // apart.
        t->response.status = static_cast<int>(status);
      } else {
        // A curl failure (resolve, connect, timeout) gives status 0 and curl's error text, which
        // answered() treats as no answer.
        t->response.status = 0;
        t->response.network_error = curl_easy_strerror(code);
      }
      auto done = std::move(t->done);
      HttpResponse res = std::move(t->response);
      t.reset();
      // The completion runs on the worker thread, and every other transfer waits until it returns.
      done(std::move(res));
      return;
    }
  }

  void run() {
    while (!stopping) {
      {
        std::deque<std::unique_ptr<Transfer>> batch;
        {
          std::lock_guard lock(mu);
          // Swapping under the lock keeps the critical section short; `begin` runs outside it.
          batch.swap(incoming);
        }
        for (auto& t : batch) begin(std::move(t));
      }
      int running = 0;
      curl_multi_perform(multi.get(), &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
        if (m->msg == CURLMSG_DONE) finish(m->easy_handle, m->data.result);
      // Waits up to 1000 ms for socket activity. curl_multi_wakeup from `start` or the destructor
      // ends the wait early, so new requests and a stop are noticed at once.
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    // Whatever is left is answered, so no awaiting coroutine hangs for ever.
    std::deque<std::unique_ptr<Transfer>> rest;
    {
      std::lock_guard lock(mu);
      rest.swap(incoming);
    }
    // Handles leave the multi handle before their transfers are answered and freed.
    for (auto& t : active) {
      curl_multi_remove_handle(multi.get(), t->easy.get());
      rest.push_back(std::move(t));
    }
    active.clear();
    for (auto& t : rest) {
      HttpResponse r;
      r.network_error = "cancelled";
      // These responses have status 0 and network_error "cancelled".
      t->done(std::move(r));
    }
  }
};

// The worker holds the raw Impl pointer. Impl outlives the worker because the destructor joins the
// thread before impl_ is destroyed.
CurlTransport::CurlTransport() : impl_(std::make_unique<Impl>()) {
  impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

CurlTransport::~CurlTransport() {
  impl_->stopping = true;
  // The wakeup ends curl_multi_poll, so the loop sees the flag, answers every remaining transfer,
  // and returns before join.
  curl_multi_wakeup(impl_->multi.get());
  if (impl_->worker.joinable()) impl_->worker.join();
}

// Callable from any thread. The Transfer is only queued here; the worker configures it later.
void CurlTransport::start(HttpRequest request, Completion done) {
  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  {
    std::lock_guard lock(impl_->mu);
    impl_->incoming.push_back(std::move(t));
  }
  curl_multi_wakeup(impl_->multi.get());
}

}  // namespace brindle::store
