#include "platform/posix_writeback.h"

#include <fcntl.h>
#include <signal.h>

#include <system_error>

namespace gv {

namespace {

void HandToDisk(int fd, std::uint64_t from, std::uint64_t end) {
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(fd, static_cast<off_t>(from), static_cast<off_t>(end - from),
                          SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)from;
  (void)end;
#endif
}

}  // namespace

void Writeback::Start(std::uint64_t from, std::uint64_t end) {
  if (!thread_.joinable()) {
    // Signals stay with the main thread, which notes Ctrl-C and cuts lock
    // waits short: the thread starts with every one blocked.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had (a limit on processes, say).
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!thread_.joinable()) {
      HandToDisk(fd_, from, end);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stretch not yet taken grows by this one.
    if (end_ == from_) from_ = from;
    end_ = end;
  }
  changed_.notify_one();
}

Writeback::~Writeback() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  thread_.join();
}

void Writeback::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || end_ != from_; });
    if (stopping_) return;
    std::uint64_t from = from_;
    std::uint64_t end = end_;
    from_ = end_;
    lock.unlock();
    HandToDisk(fd_, from, end);
    lock.lock();
  }
}

}  // namespace gv
