// EmbeddingProcessor: works through the server's queue of pending embeddings in the background
// while the signed-in layout is shown. Once started it sends one batch `first_delay` after the
// start and then one every `period` counted from the start (5 s, 60 s, 120 s, ...). A batch never
// overlaps another: a tick that comes while the previous batch is still in flight is skipped.
// Batches that fail are ignored. stop() ends the schedule; a batch already in flight finishes
// and its answer is dropped.
//
// Time is read from `clock`, the same seconds-since-1970 seam the session refresh uses, so a test
// can move time by hand. Core thread only: construct, call and destroy on the io_context's thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace brindle::insight {

struct ProcessorOptions {
  std::chrono::seconds first_delay{5};
  std::chrono::seconds period{60};
  // Seconds since 1970 as the core believes them (the session refresh's clock); empty: the system clock.
  std::function<std::int64_t()> clock;
  // The longest the timer sleeps before it looks at `clock` again; zero: it sleeps until the next
  // tick is due. Tests that move `clock` by hand set a few milliseconds.
  std::chrono::milliseconds recheck{0};
};

class EmbeddingProcessor {
 public:
  // One batch: POST /api/embeddings/process. Whatever it throws is ignored.
  using Batch = std::function<boost::asio::awaitable<void>()>;

  EmbeddingProcessor(boost::asio::io_context& io, Batch batch, ProcessorOptions options = {});
  ~EmbeddingProcessor();
  EmbeddingProcessor(const EmbeddingProcessor&) = delete;
  EmbeddingProcessor& operator=(const EmbeddingProcessor&) = delete;

  // Starts the schedule from now, ending any earlier one (each page that mounts the layout starts
  // its own). Returns the run's id, which stop() takes.
  std::uint64_t start();
  // Ends the run `id`; 0 ends whichever runs. Ending a run that was replaced since does nothing,
  // so a page that goes away cannot stop the schedule of the page that replaced it.
  void stop(std::uint64_t id = 0);

  bool running() const { return run_ != nullptr; }
  bool busy() const { return busy_; }       // a batch is in flight
  int batches_sent() const { return sent_; }
  int ticks_skipped() const { return skipped_; }

 private:
  struct Run;
  boost::asio::awaitable<void> schedule(std::shared_ptr<Run> run);
  void tick();
  std::int64_t now() const;

  boost::asio::io_context& io_;
  Batch batch_;
  ProcessorOptions options_;
  std::shared_ptr<Run> run_;
  std::uint64_t next_id_ = 1;
  bool busy_ = false;
  int sent_ = 0;
  int skipped_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindle::insight
