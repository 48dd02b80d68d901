#include "platform/win32_names.h"

#include <algorithm>
#include <array>

#include "platform/win32_text.h"

namespace gv {

SysError WideName(const std::string& path, std::wstring* wide) {
  if (WidenExactly(path, wide)) return SysError::None();
  return SysError::Of(kErrInvalid, "the name is not valid Unicode");
}

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsDeviceName(const std::string& path) {
  std::size_t start = path.find_last_of("\\/");
  std::string name = path.substr(start == std::string::npos ? 0 : start + 1);
  // "C:nul" is the device too.
  if (name.size() >= 2 && name[1] == ':') name.erase(0, 2);
  // What Windows drops: a stream or a colon, the extension, then blanks
  // and dots at the end.
  name = name.substr(0, name.find_first_of(":."));
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  std::transform(name.begin(), name.end(), name.begin(), Upper);
  static const std::array<const char*, 6> kPlain = {"NUL", "CON",    "AUX",
                                                    "PRN", "CONIN$", "CONOUT$"};
  if (std::find(kPlain.begin(), kPlain.end(), name) != kPlain.end()) return true;
  if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  std::string digit = name.substr(3);
  // The superscripts one, two and three in UTF-8 count as digits there.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" ||
         digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace gv
