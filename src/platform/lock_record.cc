/*
 * Turns a lock record into lines of text and back, and makes the hexadecimal strings for run ids
 * and heartbeats. The writer puts a magic line first, then one "key value" line per field, and an
 * end line last, which lets the parser tell a whole record from one still being written. The beat
 * has a fixed width, so its digits can be found by offset and overwritten without moving the rest.
 */
#include "platform/lock_record.h"

#include <sstream>

namespace gv {

namespace {

constexpr const char* kFirstLine = "gvmenu-lock 1\n";
constexpr const char* kLastLine = "end\n";

// A value as one line: a host name with a line end in it cannot break the
// record.
std::string OneLine(const std::string& value) {
  std::string line;
  for (char c : value) line += (c == '\n' || c == '\r') ? '?' : c;
  return line;
}

// A heartbeat's count; what is no count reads as 0, since only a change of
// the text ever tells anything.
std::uint64_t ParseBeat(const std::string& text) {
  // Each digit shifts the sum by four bits: "1f" gives 1, then 1 * 16 + 15 = 31. Uppercase letters
  // count as no digit, and beyond 16 digits the highest are shifted out.
  std::uint64_t beat = 0;
  for (char c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return 0;
    beat = beat << 4 | static_cast<std::uint64_t>(digit);
  }
  return beat;
}

}  // namespace

std::string FormatBeat(std::uint64_t beat) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(kLockBeatDigits, '0');
  // Fills from the last digit backwards, so the unused leading places keep their '0'.
  for (std::size_t i = kLockBeatDigits; i-- > 0; beat >>= 4) text[i] = kHex[beat & 15];
  return text;
}

std::size_t LockBeatOffset(const std::string& text) {
  // The leading line end ties the key to the start of a line; OneLine keeps values from containing
  // such a match.
  const std::string key = "\nbeat ";
  const std::size_t at = text.find(key);
  return at == std::string::npos ? std::string::npos : at + key.size();
}

std::string FormatLockRecord(const LockRecord& record) {
  std::string text = kFirstLine;
  auto add = [&text](const char* key, const std::string& value) {
    // An empty field gets no line, and parsing leaves it empty again.
    if (!value.empty()) text += std::string(key) + " " + OneLine(value) + "\n";
  };
  add("run", record.run);
  add("host", record.host);
  add("boot", record.boot);
  add("pidns", record.pidns);
  add("pid", record.pid);
  add("start", record.start);
  add("reaches", record.reaches);
  add("beat", FormatBeat(record.beat));
  return text + kLastLine;
}

RecordKind ParseLockRecord(const std::string& text, LockRecord* record) {
  // "gvmenu-lock" with another version still says whose it is.
  const std::string magic = "gvmenu-lock ";
  if (text.size() < magic.size()) {
    // An empty text or a mere beginning of the magic is short, not foreign; `*record` is untouched
    // on both returns.
    return magic.compare(0, text.size(), text) == 0 ? RecordKind::kShort : RecordKind::kForeign;
  }
  if (text.compare(0, magic.size(), magic) != 0) return RecordKind::kForeign;
  *record = {};
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  bool ended = false;
  while (std::getline(lines, line)) {
    // A line the writer had not finished is no line yet.
    if (lines.eof()) break;
    if (line + "\n" == kLastLine) {
      ended = true;
      break;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space);
    std::string* field = key == "run"       ? &record->run
                         : key == "host"    ? &record->host
                         : key == "boot"    ? &record->boot
                         : key == "pidns"   ? &record->pidns
                         : key == "pid"     ? &record->pid
                         : key == "start"   ? &record->start
                         : key == "reaches" ? &record->reaches
                                            : nullptr;
    // Only the first space separates, so a value may contain spaces; a repeated key overwrites the
    // earlier value.
    if (field != nullptr) *field = line.substr(space + 1);
    if (key == "beat") record->beat = ParseBeat(line.substr(space + 1));
  }
  // `*record` already holds the fields read so far here.
  if (!ended) return RecordKind::kShort;
  return record->run.empty() ? RecordKind::kShort : RecordKind::kWhole;
}

std::string RunIdFromBytes(const unsigned char* random, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: byte 0x3a becomes "3a".
    id += kHex[random[i] >> 4];
    id += kHex[random[i] & 15];
  }
  return id;
}

}  // namespace gv
