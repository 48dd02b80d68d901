/*
 * Finds, orders and extends the numbered backups beside a backup file, and compares two open files
 * byte for byte. A directory listing is filtered by taking the number out of each name and
 * building the name again from it, so reading and writing names share one rule. The matches are
 * sorted highest first, and the next name is derived from the front one. Numbers stay decimal
 * strings throughout, so no integer width limits them.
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

// The number of the numbered backup `name` of `backup`, "" where it is none.
std::string NumberOf(const std::string& backup, const std::string& name) {
  if (name.size() < 4 || name.back() != '~') return "";
  std::size_t open = name.rfind(".~");
  if (open == std::string::npos) return "";
  // For "a.~12~" the last ".~" is at 1 and the size is 6, so two characters are taken from
  // position 3: "12".
  std::string digits = name.substr(open + 2, name.size() - open - 3);
  // A leading zero is no number of ours: ~01~ would be another name of ~1~.
  if (digits.empty() || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return "";
  }
  // Building the name again also matches backups whose base name was cut to fit, which a plain
  // prefix comparison would miss.
  return NumberedName(backup, digits) == name ? digits : "";
}

// Decimal strings without leading zeros: the longer is the higher.
bool Higher(const std::string& a, const std::string& b) {
  // At equal length, character order is numeric order; the length test puts "10" above "9".
  return a.size() != b.size() ? a.size() > b.size() : a > b;
}

// Reads until `size` bytes are in `buffer` or the file ends.
SysError ReadFull(File& file, unsigned char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  while (*got < size) {
    std::size_t n = 0;
    SysError e = file.Read(buffer + *got, size - *got, &n);
    if (e.Failed()) return e;
    // A read may return less than asked, so only zero bytes count as the end; a short total
    // therefore means the file ended.
    if (n == 0) break;
    *got += n;
  }
  return SysError::None();
}

}  // namespace

std::string NextDecimal(const std::string& digits) {
  std::string next = digits;
  std::size_t at = next.size();
  while (at > 0 && next[at - 1] == '9') next[--at] = '0';
  // All nines, now all zeros: "999" becomes "1000". Otherwise the digit before the zeros goes up:
  // "199" becomes "100", then "200".
  if (at == 0) return "1" + next;
  ++next[at - 1];
  return next;
}

std::string NumberedName(const std::string& backup, const std::string& digits) {
  const std::string suffix = ".~" + digits + "~";
  // Not a byte of the backup's own name would be left: a name that is the
  // number alone could be anybody's.
  if (suffix.size() >= kMaxNameBytes) return "";
  std::string name = WithSuffix(backup, suffix);
  return name.size() > suffix.size() + BaseNameStart(backup) ? name : "";
}

SysError NumberedBackups(Directory& dir, const std::string& backup,
                         std::vector<std::string>* names) {
  std::vector<std::string> all;
  SysError e = dir.List(&all);
  if (e.Failed()) return e;
  std::vector<std::pair<std::string, std::string>> numbered;
  for (const std::string& name : all) {
    std::string n = NumberOf(backup, name);
    if (!n.empty()) numbered.emplace_back(std::move(n), name);
  }
  std::sort(numbered.begin(), numbered.end(),
            [](const auto& a, const auto& b) { return Higher(a.first, b.first); });
  // Cleared only after the listing succeeded; on failure the caller's list is untouched.
  names->clear();
  for (auto& [n, name] : numbered) names->push_back(std::move(name));
  return e;
}

SysError NextNumberedName(Directory& dir, const std::string& backup, std::string* name) {
  std::vector<std::string> numbered;
  SysError e = NumberedBackups(dir, backup, &numbered);
  if (e.Failed()) return e;
  // Starting from "0" makes the first backup number 1. Gaps are not filled: after 1 and 3 comes 4.
  std::string highest = numbered.empty() ? "0" : NumberOf(backup, numbered.front());
  const std::string next = NextDecimal(highest);
  *name = NumberedName(backup, next);
  if (name->empty()) {
    return SysError::Of(kErrNameTooLong,
                        "the next number of its earlier backups makes a name too long for a "
                        "directory entry");
  }
  return e;
}

SysError SameBytes(File& a, File& b, bool* same) {
  *same = false;
  FileInfo x;
  FileInfo y;
  SysError e = a.Info(&x);
  if (!e.Failed()) e = b.Info(&y);
  // Different sizes settle it without reading: success, with `*same` still false.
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
    // Differing counts mean that one file ended earlier, which can happen despite equal sizes if a
    // file changes meanwhile.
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
