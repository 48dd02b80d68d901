#include "platform/lock_claim.h"

#include <new>
#include <system_error>
#include <utility>

namespace gv {

bool SameMachine(const LockRecord& theirs, const LockRecord& ours) {
  // A machine that cannot say its boot cannot prove it is the same.
  return !ours.host.empty() && !ours.boot.empty() && theirs.host == ours.host &&
         theirs.boot == ours.boot && theirs.pidns == ours.pidns;
}

bool ClaimWatch::StoodStill(const std::string& content, std::chrono::milliseconds bound) {
  const auto now = std::chrono::steady_clock::now();
  if (!seen_ || content != content_) {
    seen_ = true;
    content_ = content;
    since_ = now;
    return false;
  }
  return now - since_ >= bound;
}

Heartbeat::Heartbeat(std::chrono::milliseconds period, Beat beat)
    : period_(period),
      beat_(std::move(beat)),
      finished_(std::chrono::steady_clock::now().time_since_epoch().count()) {
  // A thread that cannot be had is memory that cannot: the run ends as out
  // of memory, its lock given up.
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    throw std::bad_alloc();
  }
}

void Heartbeat::Stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool Heartbeat::FinishedWithin(std::chrono::milliseconds within) const {
  const std::chrono::steady_clock::time_point finished{
      std::chrono::steady_clock::duration{finished_.load()}};
  return std::chrono::steady_clock::now() - finished < within;
}

void Heartbeat::Run() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (std::uint64_t count = 1;; ++count) {
    if (wake_.wait_for(hold, period_, [this] { return stopping_; })) return;
    hold.unlock();
    // When it finished, not when it began: a write that hung on the server
    // for a while is no sign of life until it is through.
    if (beat_(count)) finished_.store(std::chrono::steady_clock::now().time_since_epoch().count());
    hold.lock();
  }
}

}  // namespace gv
