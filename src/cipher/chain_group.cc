#include "cipher/chain_group.h"

#include <chrono>

namespace {

// The longest a piece waits for the other members': some rounds of the
// group's pieces, so that a member still opening its file, or one the
// scheduler holds back, does not keep the others idle.
constexpr auto MeetWithin = std::chrono::milliseconds(2);

}  // namespace

void ChainGroup::Join() {
  const std::lock_guard lock(mutex_);
  ++members_;
}

void ChainGroup::Leave() {
  {
    const std::lock_guard lock(mutex_);
    --members_;
  }
  met_.notify_all();  // the pieces waiting may now be all there are
}

void ChainGroup::Encrypt(ChainLane& lane) {
  std::unique_lock lock(mutex_);
  Waiting me{&lane, false, false};
  waiting_.push_back(&me);
  const auto until = std::chrono::steady_clock::now() + MeetWithin;
  while (!me.done) {
    const bool all = static_cast<int>(waiting_.size()) >= members_;
    if (!me.taken && (all || std::chrono::steady_clock::now() >= until)) {
      RunWaiting(lock);
    } else if (me.taken) {
      met_.wait(lock);
    } else {
      met_.wait_until(lock, until);
    }
  }
}

// Takes every piece waiting and encrypts them with the lock released.
void ChainGroup::RunWaiting(std::unique_lock<std::mutex>& lock) {
  std::vector<Waiting*> taken;
  taken.swap(waiting_);
  for (Waiting* w : taken) w->taken = true;
  lock.unlock();
  std::vector<ChainLane> lanes;
  lanes.reserve(taken.size());
  for (const Waiting* w : taken) lanes.push_back(*w->lane);
  CbcEncryptLanes(key_, lanes);
  lock.lock();
  for (std::size_t i = 0; i < taken.size(); ++i) {
    *taken[i]->lane = lanes[i];
    taken[i]->done = true;
  }
  met_.notify_all();
}
