#include "platform/posix_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>

#include "platform/break_flag.h"

namespace gv {

namespace {

volatile std::sig_atomic_t boundReached = 0;

extern "C" void NoteBound(int /*signal*/) { boundReached = 1; }

struct flock WholeFile(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  return lock;
}

// A timer whose signal cuts the blocking lock call short at the bound; it
// is put back as it was afterwards.
class BoundTimer {
 public:
  explicit BoundTimer(std::chrono::milliseconds bound) {
    boundReached = 0;
    struct sigaction action = {};
    action.sa_handler = NoteBound;
    (void)sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // the lock call must return, not restart
    (void)sigaction(SIGALRM, &action, &oldAction_);
    struct itimerval timer = {};
    auto ms = bound.count() > 0 ? bound.count() : 1;
    timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    // Again and again after the bound, so that a signal that came just
    // before the lock call began cannot leave it waiting for ever.
    timer.it_interval.tv_usec = 50000;
    (void)setitimer(ITIMER_REAL, &timer, &oldTimer_);
  }
  BoundTimer(const BoundTimer&) = delete;
  BoundTimer& operator=(const BoundTimer&) = delete;
  ~BoundTimer() {
    (void)setitimer(ITIMER_REAL, &oldTimer_, nullptr);
    (void)sigaction(SIGALRM, &oldAction_, nullptr);
  }

 private:
  struct sigaction oldAction_ = {};
  struct itimerval oldTimer_ = {};
};

}  // namespace

SysError LockWholeFile(int fd, bool wait, std::chrono::milliseconds bound) {
  struct flock lock = WholeFile(F_WRLCK);
  if (!wait) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return SysError::None();
    if (errno == EAGAIN || errno == EACCES) return SysError::Of(kErrBusy, CauseOf(kErrBusy));
    return FromErrno(errno);
  }
  BoundTimer timer(bound);
  for (;;) {
    if (boundReached != 0) return SysError::Of(kErrBusy, CauseOf(kErrBusy));
    if (::fcntl(fd, F_OFD_SETLKW, &lock) == 0) return SysError::None();
    if (errno != EINTR) return FromErrno(errno);
    if (BreakPending()) return SysError::Of(kErrInterrupted, CauseOf(kErrInterrupted));
    if (boundReached != 0) return SysError::Of(kErrBusy, CauseOf(kErrBusy));
  }
}

}  // namespace gv
