/*
 * Runs work as another user, through a setpriv command line or in a forked child that OtherUser
 * keeps until it has been waited for.
 */
#include "support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gv::test {

std::vector<std::string> AsUser(uid_t uid, gid_t gid, const std::vector<std::string>& groups) {
  std::vector<std::string> wrapper = {"setpriv", "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(gid)};
  if (groups.empty()) {
    wrapper.emplace_back("--clear-groups");
  } else {
    std::string list;
    for (const std::string& g : groups) list += (list.empty() ? "" : ",") + g;
    wrapper.push_back("--groups=" + list);
  }
  return wrapper;
}

OtherUser::OtherUser(uid_t uid, const std::function<int()>& step) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // The uid goes last: once root is given up, the groups can no longer be changed. Status 99
    // tells a failed switch.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(step());
  }
}

OtherUser::~OtherUser() {
  if (pid_ > 0) (void)Wait();
}

int OtherUser::Wait() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Marks the child as gone, so that the destructor does not wait again and Stop does not signal a
  // number the system may have reused.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void OtherUser::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  (void)Wait();
}

int OpensUntil(const std::string& path, const std::string& done) {
  int opened = 0;
  while (::access(done.c_str(), F_OK) != 0) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      ++opened;
      ::close(fd);
    }
  }
  return opened;
}

}  // namespace gv::test
