// Hands the written stretches of a file to the disk from a thread of its
// own: queueing them takes the kernel a while, which the pass need not wait
// for. Only a hint, like the call it makes; the sync at the end is what
// counts.
#ifndef GVMENU_PLATFORM_POSIX_WRITEBACK_H_
#define GVMENU_PLATFORM_POSIX_WRITEBACK_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace gv {

class Writeback {
 public:
  explicit Writeback(int fd) : fd_(fd) {}
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;
  // Waits for the stretch the thread is on, and ends the thread.
  ~Writeback();

  // Asks for the bytes from `from` up to `end` to go to the disk; never
  // waits for the thread. Where none can be started, hands them on here.
  void Start(std::uint64_t from, std::uint64_t end);

 private:
  void Run();

  int fd_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t from_ = 0;  // the stretch asked for and not taken yet
  std::uint64_t end_ = 0;
  bool stopping_ = false;
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_POSIX_WRITEBACK_H_
