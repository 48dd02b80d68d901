// The locks a run holds, asked before every step that other runs can see.
// Where a file-server client keeps locks on its own machine, only the lock
// file keeps other workstations away, and a run that stalled may have been
// judged gone and overtaken: from then on its names may be another run's,
// and it changes nothing more, not even to undo what it did.
#ifndef GVMENU_REPLACE_HELD_LOCKS_H_
#define GVMENU_REPLACE_HELD_LOCKS_H_

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace gv {

class HeldLocks {
 public:
  // The locks the run holds now, each with its lock file as the report
  // names it (a lock not held is null); a loss found before stays.
  void Hold(Lock* first, std::string firstFile, Lock* second, std::string secondFile);
  // None while the run still holds every lock; else the loss, from then on.
  SysError StillHeld();
  bool Lost() const { return loss_.Failed(); }
  const SysError& Loss() const { return loss_; }
  const std::string& LostFile() const { return lostFile_; }
  // A name of the run's own that it leaves where it stands, since it lost
  // its lock before it could remove or move it; said in the report.
  void Leave(const std::string& shown);
  const std::vector<std::string>& Left() const { return left_; }

 private:
  struct Held {
    Lock* lock;
    std::string file;
  };
  std::vector<Held> locks_;
  SysError loss_;
  std::string lostFile_;
  std::vector<std::string> left_;
};

// Asks `locks` where there are any (a replacement tested on its own has
// none).
inline SysError StillHeld(HeldLocks* locks) {
  return locks == nullptr ? SysError::None() : locks->StillHeld();
}

}  // namespace gv

#endif  // GVMENU_REPLACE_HELD_LOCKS_H_
