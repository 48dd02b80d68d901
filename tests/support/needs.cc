/*
 * Tells which of a test's needs the machine lacks: root is judged by the effective user id, other
 * names by a search of PATH, and the reasons are joined into one text.
 */
#include "support/needs.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace gv::test {
namespace {

bool OnPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t from = 0;;) {
    std::size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    // An empty entry in PATH means the current directory, as the second one in "/usr/bin::/bin".
    if (access(((dir.empty() ? "." : dir) + "/" + command).c_str(), X_OK) == 0) return true;
    if (colon == std::string::npos) return false;
    from = colon + 1;
  }
}

}  // namespace

std::string Lacking(std::initializer_list<const char*> needs) {
  std::string lacking;
  for (const char* need : needs) {
    std::string why;
    if (std::strcmp(need, kAsRoot) == 0) {
      if (geteuid() != 0) why = "needs root, which this run is not";
    } else if (!OnPath(need)) {
      why = std::string("needs ") + need + ", which is not installed";
    }
    if (!why.empty()) lacking += (lacking.empty() ? "" : "; ") + why;
  }
  return lacking;
}

}  // namespace gv::test
