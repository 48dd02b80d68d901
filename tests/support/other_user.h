// Other users on Linux, for the tests of what one user can do to the runs
// of another: a command run as another uid, and a step of a test run in a
// child process that gave up root.
#ifndef GVMENU_TESTS_SUPPORT_OTHER_USER_H_
#define GVMENU_TESTS_SUPPORT_OTHER_USER_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace gv::test {

// The setpriv command that runs what follows it as `uid` with group `gid`,
// in `groups` besides (none when empty).
std::vector<std::string> AsUser(uid_t uid, gid_t gid, const std::vector<std::string>& groups = {});

// `step` in a child process of user `uid` (and group `uid`, no others);
// its answer is the child's exit status. The child is waited for at the
// latest when this goes; Stop() ends a step that never ends by itself.
class OtherUser {
 public:
  OtherUser(uid_t uid, const std::function<int()>& step);
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  ~OtherUser();
  int Wait();
  // Kills the child and waits for it.
  void Stop();

 private:
  pid_t pid_ = -1;
};

// How many times `path` could be opened for reading, tried again and again
// until `done` exists: for a step of another user that must never get in.
int OpensUntil(const std::string& path, const std::string& done);

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_OTHER_USER_H_
