#include "store/record_lanes.h"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brindle::store {

namespace asio = boost::asio;

RecordLanes::Turn::Turn(Turn&& other) noexcept : lanes_(std::move(other.lanes_)), id_(std::move(other.id_)) {
  other.lanes_.reset();
}

RecordLanes::Turn& RecordLanes::Turn::operator=(Turn&& other) noexcept {
  if (this != &other) {
    release();
    lanes_ = std::move(other.lanes_);
    id_ = std::move(other.id_);
    other.lanes_.reset();
  }
  return *this;
}

RecordLanes::Turn::~Turn() { release(); }

void RecordLanes::Turn::release() {
  if (auto lanes = lanes_.lock()) (*lanes)->leave(id_);
  lanes_.reset();
}

RecordLanes::~RecordLanes() {
  // Waiters still parked are woken; they find the lanes gone and stop.
  self_.reset();
  for (auto& [id, lane] : lanes_)
    for (auto& t : lane.waiting) t->cancel();
}

asio::awaitable<RecordLanes::Turn> RecordLanes::enter(std::string id) {
  auto [it, fresh] = lanes_.try_emplace(id);
  if (!fresh) {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    it->second.waiting.push_back(timer);
    std::weak_ptr<RecordLanes*> alive = self_;
    try {
      co_await timer->async_wait(asio::use_awaitable);
    } catch (const boost::system::system_error&) {
      // Cancelled: the turn was handed over (or the lanes are going away).
    }
    // The store went away while this write waited: it must not go on.
    if (alive.expired()) throw boost::system::system_error(asio::error::operation_aborted);
  }
  co_return Turn(self_, std::move(id));
}

void RecordLanes::leave(const std::string& id) {
  auto it = lanes_.find(id);
  if (it == lanes_.end()) return;
  if (it->second.waiting.empty()) {
    lanes_.erase(it);
    return;
  }
  // The lane stays: its next waiter now holds the turn.
  auto next = std::move(it->second.waiting.front());
  it->second.waiting.pop_front();
  next->cancel();
}

}  // namespace brindle::store
