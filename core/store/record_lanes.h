// RecordLanes: the writes a store sends to the backend for one record go one after another, in
// the order they were started. Without it, a delete sent while the record's create (or an edit) is
// still travelling can reach the backend first and be undone by it: the PATCH finds no row, then
// the insert lands, and the record the user deleted comes back. Writes to different records still
// run side by side. Core thread only.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>

namespace brindle::store {

class RecordLanes {
 public:
  // Holding a Turn means the record's earlier writes have ended; dropping it lets the next go.
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&& other) noexcept;
    Turn& operator=(Turn&& other) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn();

   private:
    friend class RecordLanes;
    Turn(std::shared_ptr<RecordLanes*> lanes, std::string id) : lanes_(std::move(lanes)), id_(std::move(id)) {}
    void release();
    std::weak_ptr<RecordLanes*> lanes_;
    std::string id_;
  };

  RecordLanes() = default;
  ~RecordLanes();
  RecordLanes(const RecordLanes&) = delete;
  RecordLanes& operator=(const RecordLanes&) = delete;

  // Waits until every write of `id` started before this one has ended.
  boost::asio::awaitable<Turn> enter(std::string id);

  bool idle() const { return lanes_.empty(); }

 private:
  struct Lane {
    // One timer per waiter, in arrival order; the front one is woken when the current turn ends.
    std::deque<std::shared_ptr<boost::asio::steady_timer>> waiting;
  };
  void leave(const std::string& id);

  std::map<std::string, Lane> lanes_;  // a lane exists while some write of its record holds a turn
  std::shared_ptr<RecordLanes*> self_ = std::make_shared<RecordLanes*>(this);
};

}  // namespace brindle::store
