/*
 * Runs a repeating background batch on an io_context timer. start() creates a Run that holds its
 * own timer, id and start time, and spawns schedule(), which sleeps until each due second and then
 * calls tick(). tick() spawns the batch unless one is still in flight. Stopping flags the Run and
 * cancels its timer, and the alive_ flag keeps a finishing batch from writing into a destroyed
 * processor.
 */
#include "insight/embedding_processor.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace brindle::insight {

namespace asio = boost::asio;

struct EmbeddingProcessor::Run {
  Run(asio::io_context& io, std::uint64_t id, std::int64_t started) : timer(io), id(id), started(started) {}
  asio::steady_timer timer;
  std::uint64_t id;
  std::int64_t started;  // the schedule counts from the call to start(), not from when it first runs
  bool stopped = false;
};

EmbeddingProcessor::EmbeddingProcessor(asio::io_context& io, Batch batch, ProcessorOptions options)
    : io_(io), batch_(std::move(batch)), options_(std::move(options)) {}

// alive_ is cleared before stop() so that a batch still in flight leaves busy_ untouched once this
// object is gone.
EmbeddingProcessor::~EmbeddingProcessor() {
  *alive_ = false;
  stop();
}

std::int64_t EmbeddingProcessor::now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::uint64_t EmbeddingProcessor::start() {
  // Any earlier run is ended first; its coroutine keeps its own Run and returns at its next
  // resumption.
  stop();
  run_ = std::make_shared<Run>(io_, next_id_++, now());
  asio::co_spawn(io_, schedule(run_), asio::detached);
  return run_->id;
}

void EmbeddingProcessor::stop(std::uint64_t id) {
  if (!run_ || (id != 0 && id != run_->id)) return;
  run_->stopped = true;
  // Cancelling wakes the sleeping coroutine at once so it can see `stopped` and return; resetting
  // run_ only drops this object's reference.
  run_->timer.cancel();
  run_.reset();
}

asio::awaitable<void> EmbeddingProcessor::schedule(std::shared_ptr<Run> run) {
  // Every resumption checks `stopped` first: once stopped, `this` may be gone.
  const std::int64_t started = run->started;
  // Example: started 1000, first_delay 5, period 60 gives first 1005 and next 1060; the tick at
  // 1005 clears first_pending and the next one is due at 1060.
  std::int64_t first = started + options_.first_delay.count();
  std::int64_t next = started + std::max<std::int64_t>(options_.period.count(), 1);
  bool first_pending = true;
  for (;;) {
    const std::int64_t due = first_pending ? std::min(first, next) : next;
    while (!run->stopped && now() < due) {
      std::chrono::milliseconds wait = std::chrono::seconds(due - now());
      // recheck caps each sleep so that a clock moved by hand is noticed within that many
      // milliseconds.
      if (options_.recheck.count() > 0) wait = std::min(wait, options_.recheck);
      run->timer.expires_after(wait);
      boost::system::error_code ec;
      co_await run->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    if (run->stopped) co_return;
    const std::int64_t t = now();
    if (first_pending && t >= first) first_pending = false;
    // After a long sleep (a suspended machine) the missed minutes make one tick, not a burst.
    while (next <= t) next += std::max<std::int64_t>(options_.period.count(), 1);
    tick();
  }
}

void EmbeddingProcessor::tick() {
  if (busy_) {
    ++skipped_;
    return;
  }
  busy_ = true;
  ++sent_;
  // The completion handler ignores the exception, so a failed batch only clears busy_.
  asio::co_spawn(io_, batch_(), [this, alive = alive_](std::exception_ptr) {
    if (*alive) busy_ = false;
  });
}

}  // namespace brindle::insight
