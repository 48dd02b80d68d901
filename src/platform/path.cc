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

#ifdef _WIN32
// The end of the component of `path` that starts at `at`, its separator
// included.
std::size_t PastComponent(const std::string& path, std::size_t at) {
  while (at < path.size() && path[at] != '\\' && path[at] != '/') ++at;
  return at < path.size() ? at + 1 : at;
}

// The root of a UNC name, "\\server\share\", whose first `at` characters
// are its prefix.
std::size_t UncRoot(const std::string& path, std::size_t at) {
  return PastComponent(path, PastComponent(path, at));
}
#endif

// The length of the root that begins `path`: "/", or on Windows "C:", "C:\",
// "\\server\share\" or one of those behind "\\?\" (which also leads to
// volumes by name); 0 for a relative name.
std::size_t RootLength(const std::string& path) {
#ifdef _WIN32
  auto drive = [&](std::size_t at) {
    if (path.size() < at + 2 || path[at + 1] != ':') return std::string::npos;
    return path.size() > at + 2 && (path[at + 2] == '/' || path[at + 2] == '\\') ? at + 3 : at + 2;
  };
  if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0) {
    if (path.compare(4, 4, "UNC\\") == 0) return UncRoot(path, 8);
    std::size_t root = drive(4);
    return root != std::string::npos ? root : PastComponent(path, 4);
  }
  auto slash = [&](std::size_t at) { return path[at] == '\\' || path[at] == '/'; };
  if (path.size() > 2 && slash(0) && slash(1) && !slash(2)) return UncRoot(path, 2);
  std::size_t root = drive(0);
  if (root != std::string::npos) return root;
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

std::string ParentName(const std::string& dir) {
  if (dir.empty() || dir == ".") return "..";
  if (BaseName(dir) == "..") return JoinPath(dir, "..");
  return DirName(dir);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir == "." || dir.empty()) return name;
  if (IsSeparator(dir.back())) return dir + name;
#ifdef _WIN32
  // A \\?\ name takes no forward slash; any other keeps the user's kind.
  if (dir.find('\\') != std::string::npos) return dir + "\\" + name;
#endif
  return dir + "/" + name;
}

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 sequence that starts at `at`, or 0 when there is
// no well-formed one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t SequenceLength(const std::string& text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char c = byte(at);
  std::size_t n = c < 0x80                 ? 1
                  : c >= 0xC2 && c <= 0xDF ? 2
                  : c >= 0xE0 && c <= 0xEF ? 3
                  : c >= 0xF0 && c <= 0xF4 ? 4
                                           : 0;
  if (n == 0 || at + n > text.size()) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (!IsContinuation(byte(at + i))) return 0;
  }
  unsigned char d = n > 1 ? byte(at + 1) : 0;
  if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
      (c == 0xF4 && d > 0x8F)) {
    return 0;
  }
  return n;
}

}  // namespace

std::size_t LastCodePoints(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t at = from; at < text.size();) {
    std::size_t n = SequenceLength(text, at);
    if (n == 0) return std::string::npos;
    at += n;
  }
  // Well formed: each code point ends where the next lead byte begins.
  std::size_t at = text.size();
  for (std::size_t k = 0; k < count && at > from; ++k) {
    do {
      --at;
    } while (at > from && IsContinuation(static_cast<unsigned char>(text[at])));
  }
  return at;
}

std::string WithSuffix(const std::string& path, const std::string& suffix) {
  std::size_t base = BaseNameStart(path);
  std::size_t room = kMaxNameBytes > suffix.size() ? kMaxNameBytes - suffix.size() : 0;
  std::size_t end = path.size();
  if (end - base > room) {
    end = base + room;
    while (end > base && IsContinuation(static_cast<unsigned char>(path[end]))) --end;
  }
  return path.substr(0, end) + suffix;
}

}  // namespace gv
