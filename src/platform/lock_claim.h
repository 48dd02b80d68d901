// How a run keeps its claim on a lock file where only the file itself can
// keep other workstations away, and how a waiter judges such a claim.
//
// Exclusive creation and renaming reach the file server through every
// client; a lock of the open file may not (a user-space client such as
// sshfs or smbnetfs keeps it on its own machine). A lock file whose
// maker's lock does not reach this run, or that this run's own lock does
// not reach, is held until it is judged stale: on the maker's own machine
// once that process is gone, elsewhere once the holder's heartbeat in its
// record has stood still for the bound, as this run's own steady clock
// measures it from the first look that saw it so. No file time and no
// other machine's clock is used.
#ifndef GVMENU_PLATFORM_LOCK_CLAIM_H_
#define GVMENU_PLATFORM_LOCK_CLAIM_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/lock_record.h"

namespace gv {

struct LockTimes {
  // How often a holder rewrites its heartbeat.
  std::chrono::milliseconds period{2000};
  // How long a heartbeat must stand still before its lock file is stale:
  // above what the clients cache of a file (sshfs keeps attributes for 20
  // seconds) and two periods.
  std::chrono::milliseconds bound{30000};
  // Called between the judgment that a lock file is stale and the rename
  // that takes it over; tests change the file there.
  std::function<void()> beforeTakeover;

  // The wait for a lock file judged so: the bound and a margin.
  std::chrono::milliseconds Wait() const { return bound + bound / 3; }
};

// Whether the record `theirs` was made on this machine, in this boot and
// PID namespace, as `ours` says them: only then does its process number
// name a process here.
bool SameMachine(const LockRecord& theirs, const LockRecord& ours);

// What a waiter saw of one lock file that it judges by its content.
class ClaimWatch {
 public:
  // The lock file's whole content as a look read it just now, through a
  // fresh open: true where that content has not changed for `bound` since
  // the first look that saw it.
  bool StoodStill(const std::string& content, std::chrono::milliseconds bound);
  // A new file, or none: the next look starts afresh.
  void Forget() { seen_ = false; }
  // When the content seen started to stand still.
  std::chrono::steady_clock::time_point Since() const { return since_; }

 private:
  bool seen_ = false;
  std::string content_;
  std::chrono::steady_clock::time_point since_;
};

// The holder's heartbeat: a thread of its own that calls `beat` with the
// next count every period, until stopped. `beat` writes the count through
// the held file and makes the server see it; it answers whether it did.
class Heartbeat {
 public:
  using Beat = std::function<bool(std::uint64_t count)>;
  // std::bad_alloc where no thread can be started.
  Heartbeat(std::chrono::milliseconds period, Beat beat);
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;
  ~Heartbeat() { Stop(); }
  // Stops the thread and waits for it: no beat comes after this.
  void Stop();
  // Whether the last refresh finished within `within` of now; the record
  // written when the lock was taken counts as the first.
  bool FinishedWithin(std::chrono::milliseconds within) const;

 private:
  void Run();

  std::chrono::milliseconds period_;
  Beat beat_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::atomic<std::chrono::steady_clock::rep> finished_;
  std::thread thread_;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_LOCK_CLAIM_H_
