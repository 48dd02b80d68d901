#include "platform/path.h"

namespace gv {

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

}  // namespace

std::size_t BaseNameStart(const std::string& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  return i;
}

namespace {

// The length of the root that begins `path`: "/", or on Windows "C:", "C:\"
// or "\\"; 0 for a relative name.
std::size_t RootLength(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') {
    return path.size() >= 3 && (path[2] == '/' || path[2] == '\\') ? 3 : 2;
  }
#endif
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

}  // namespace

std::string DirName(const std::string& path) {
  std::string dir = path.substr(0, BaseNameStart(path));
  std::size_t root = RootLength(dir);
  while (dir.size() > root && IsSeparator(dir.back())) dir.pop_back();
  return dir.empty() ? "." : dir;
}

}  // namespace gv
