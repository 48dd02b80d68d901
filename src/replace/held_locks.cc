#include "replace/held_locks.h"

#include <algorithm>

namespace gv {

void HeldLocks::Hold(Lock* first, std::string firstFile, Lock* second, std::string secondFile) {
  locks_.clear();
  if (first != nullptr) locks_.push_back({first, std::move(firstFile)});
  if (second != nullptr) locks_.push_back({second, std::move(secondFile)});
}

SysError HeldLocks::StillHeld() {
  if (Lost()) return loss_;
  for (Held& held : locks_) {
    SysError e = held.lock->StillHeld();
    if (!e.Failed()) continue;
    // Whatever the lock's own answer, the run is as busy as one that never
    // got it.
    loss_ = SysError::Of(kErrBusy, e.cause);
    lostFile_ = held.file;
    return loss_;
  }
  return SysError::None();
}

void HeldLocks::Leave(const std::string& shown) {
  if (std::find(left_.begin(), left_.end(), shown) == left_.end()) left_.push_back(shown);
}

}  // namespace gv
