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

}  // namespace

std::string FormatLockRecord(const LockRecord& record) {
  std::string text = kFirstLine;
  auto add = [&text](const char* key, const std::string& value) {
    if (!value.empty()) text += std::string(key) + " " + OneLine(value) + "\n";
  };
  add("run", record.run);
  add("host", record.host);
  add("boot", record.boot);
  add("pidns", record.pidns);
  add("pid", record.pid);
  return text + kLastLine;
}

RecordKind ParseLockRecord(const std::string& text, LockRecord* record) {
  // "gvmenu-lock" with another version still says whose it is.
  const std::string magic = "gvmenu-lock ";
  if (text.size() < magic.size()) {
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
    std::string* field = key == "run"     ? &record->run
                         : key == "host"  ? &record->host
                         : key == "boot"  ? &record->boot
                         : key == "pidns" ? &record->pidns
                         : key == "pid"   ? &record->pid
                                          : nullptr;
    if (field != nullptr) *field = line.substr(space + 1);
  }
  if (!ended) return RecordKind::kShort;
  return record->run.empty() ? RecordKind::kShort : RecordKind::kWhole;
}

std::string RunIdFromBytes(const unsigned char* random, std::size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < size; ++i) {
    id += kHex[random[i] >> 4];
    id += kHex[random[i] & 15];
  }
  return id;
}

}  // namespace gv
