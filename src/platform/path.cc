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

std::string DirName(const std::string& path) {
  std::size_t start = BaseNameStart(path);
  if (start == 0) return ".";
  std::size_t end = start;
  // Keep a root separator: "/x" lies in "/", not in "".
  while (end > 1 && IsSeparator(path[end - 1]) && IsSeparator(path[end - 2])) --end;
  if (end == 1) return path.substr(0, 1);
  return path.substr(0, end - 1);
}

}  // namespace gv
