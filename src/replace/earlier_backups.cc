/*
 * Names the numbered copies of a backup in a directory and tells whether two open files hold the
 * same bytes. NumberedBackups lists the directory and sorts out the names NumberOf can read;
 * NextNumberedName takes the first of that list, the highest, and adds one. SameBytes works on
 * open files alone and shares nothing with the naming. Nothing here creates or renames a file, so
 * a name found free may be taken by the time the caller uses it.
 */
#include "replace/earlier_backups.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/path.h"

namespace gv {

namespace {

constexpr std::size_t kCompareBufferSize = std::size_t{64} * 1024;

// The number of the numbered backup `name` of `backup`, 0 where it is none.
unsigned NumberOf(const std::string& backup, const std::string& name) {
  if (name.size() < 4 || name.back() != '~') return 0;
  std::size_t open = name.rfind(".~");
  if (open == std::string::npos) return 0;
  // For "a.~12~" `open` is 1 and the length 6 - 1 - 3 = 2, which gives "12". For "abc.~" the
  // length wraps round, but the start is the end of the name, so the digits are empty and refused
  // below.
  const std::string digits = name.substr(open + 2, name.size() - open - 3);
  // Nine digits at most keep std::stoul from throwing and the value within 32 bits.
  if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  auto n = static_cast<unsigned>(std::stoul(digits));
  // Building the name again checks the part before the number too, however WithSuffix shaped it.
  return NumberedName(backup, n) == name ? n : 0;
}

// Reads until `size` bytes are in `buffer` or the file ends.
SysError ReadFull(File& file, unsigned char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    std::size_t n = 0;
    SysError e = file.Read(buffer + *got, size - *got, &n);
    if (e.Failed()) return e;
    if (n == 0) break;
    *got += n;
  }
  return SysError::None();
}

}  // namespace

std::string NumberedName(const std::string& backup, unsigned n) {
  return WithSuffix(backup, ".~" + std::to_string(n) + "~");
}

SysError NumberedBackups(Directory& dir, const std::string& backup,
                         std::vector<std::string>* names) {
  std::vector<std::string> all;
  SysError e = dir.List(&all);
  if (e.Failed()) return e;
  std::vector<std::pair<unsigned, std::string>> numbered;
  for (const std::string& name : all) {
    unsigned n = NumberOf(backup, name);
    if (n > 0) numbered.emplace_back(n, name);
  }
  std::sort(numbered.begin(), numbered.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  names->clear();
  for (auto& [n, name] : numbered) names->push_back(std::move(name));
  return e;
}

SysError NextNumberedName(Directory& dir, const std::string& backup, std::string* name) {
  std::vector<std::string> numbered;
  SysError e = NumberedBackups(dir, backup, &numbered);
  if (e.Failed()) return e;
  // Gaps are not filled: beside .~1~ and .~3~ the next is .~4~.
  unsigned highest = numbered.empty() ? 0 : NumberOf(backup, numbered.front());
  *name = NumberedName(backup, highest + 1);
  return e;
}

SysError SameBytes(File& a, File& b, bool* same) {
  *same = false;
  FileInfo x;
  FileInfo y;
  SysError e = a.Info(&x);
  if (!e.Failed()) e = b.Info(&y);
  // Different sizes settle it without reading: no error, and `*same` stays false.
  if (e.Failed() || x.size != y.size) return e;
  if (!(e = a.Seek(0)).Failed()) e = b.Seek(0);
  if (e.Failed()) return e;
  std::array<unsigned char, kCompareBufferSize> left;
  std::array<unsigned char, kCompareBufferSize> right;
  for (;;) {
    std::size_t gotLeft = 0;
    std::size_t gotRight = 0;
    e = ReadFull(a, left.data(), left.size(), &gotLeft);
    if (!e.Failed()) e = ReadFull(b, right.data(), right.size(), &gotRight);
    // The counts are compared first, so that memcmp looks at bytes both reads filled.
    if (e.Failed() || gotLeft != gotRight || std::memcmp(left.data(), right.data(), gotLeft) != 0) {
      return e;
    }
    if (gotLeft == 0) {
      *same = true;
      return e;
    }
  }
}

}  // namespace gv
