// What a lock file holds: a short text record that says which run made it
// and where that run lives, so that a run that meets a lock file can tell
// its own from another's by what the file says, never by an inode number
// (some file-server clients give each name of a file its own).
//
//   gvmenu-lock 1
//   run 3f0c...      128 random bits, hex: the run's own id
//   host NAME        the host name
//   boot ID          the boot's id (Linux), or the machine's and its boot time
//   pidns ID         the PID namespace (Linux)
//   pid N            the process
//   start T          when the process started (Linux: field 22 of its stat;
//                    Windows: its creation time), which tells it from a
//                    later process of the same number
//   reaches yes|no   whether the maker's lock reaches every run that shares
//                    the directory (a file-server client that keeps locks
//                    on its own machine: no); an older record without it
//                    was made where locks were taken to reach
//   beat HEX16       the holder's heartbeat: a counter of a fixed width that
//                    the holder rewrites in place while it holds the lock, so
//                    that the file keeps one size for its whole life
//   end
//
// Lines are read tolerantly: any order between the first and the last, and
// keys a reader does not know are passed over, so that a later build can say
// more without an older one failing on it.
#ifndef GVMENU_PLATFORM_LOCK_RECORD_H_
#define GVMENU_PLATFORM_LOCK_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace gv {

struct LockRecord {
  std::string run;  // 32 hex digits
  std::string host;
  std::string boot;
  std::string pidns;
  std::string pid;
  std::string start;
  std::string reaches;  // "yes", "no", or "" in an older record
  std::uint64_t beat = 0;
};

// Whether the maker's lock reaches every run that shares the directory, as
// the record says; an older record, which does not say, was made where it did.
inline bool RecordReaches(const LockRecord& record) { return record.reaches != "no"; }

enum class RecordKind {
  kWhole,    // a record, its last line included
  kShort,    // empty, or the start of a record its maker is still writing
  kForeign,  // something else: no lock file
};

// Room enough for any record a run writes, and more.
constexpr std::size_t kLockRecordMax = 4096;

std::string FormatLockRecord(const LockRecord& record);
// Where in a record that FormatLockRecord made the heartbeat's digits are,
// kLockBeatDigits of them; FormatBeat gives their text for a count.
constexpr std::size_t kLockBeatDigits = 16;
std::size_t LockBeatOffset(const std::string& text);
std::string FormatBeat(std::uint64_t beat);
RecordKind ParseLockRecord(const std::string& text, LockRecord* record);

// The id of this run (of this process): 128 bits from `random`, as hex.
std::string RunIdFromBytes(const unsigned char* random, std::size_t size);

}  // namespace gv

#endif  // GVMENU_PLATFORM_LOCK_RECORD_H_
