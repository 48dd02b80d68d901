#include "platform/win32_lock.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <bcrypt.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/lock_record.h"
#include "platform/path.h"
#include "platform/win32_file.h"
#include "platform/win32_names.h"
#include "platform/win32_security.h"
#include "platform/win32_text.h"

// The NT status of the last call that failed: access denied is also what
// Windows says of a file that is being deleted.
extern "C" NTSTATUS NTAPI RtlGetLastNtStatus();

namespace gv {

namespace {

constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056);
// What the holder of a lock file lets others do with it: read its record
// and delete it (moving it aside is deleting its name). Nobody can open it
// for writing meanwhile, which is what every run, of this version or an
// earlier one (which shares nothing), asks for.
constexpr DWORD kHolderShares = FILE_SHARE_READ | FILE_SHARE_DELETE;
// Opens of a name whose file keeps going as it is looked at: plenty.
constexpr int kLooks = 8;

SysError Busy() { return SysError::Of(kErrBusy, CauseOf(kErrBusy)); }

std::uint64_t Ticks(const FILETIME& time) {
  return std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// When the process `process` was created, in the system's ticks; 0 where
// unknown.
std::uint64_t CreationOf(HANDLE process) {
  FILETIME created;
  FILETIME exited;
  FILETIME kernel;
  FILETIME user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return Ticks(created);
}

// The machine and its boot: the machine's GUID, which its installation
// gave it, and when it booted. "" where either is unknown: then no run
// takes this one's for its own machine.
std::string MachineBoot() {
  wchar_t guid[64] = {};
  DWORD size = sizeof guid;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size) != ERROR_SUCCESS) {
    return "";
  }
  // SYSTEM_TIMEOFDAY_INFORMATION, which winternl.h does not spell out.
  struct {
    LARGE_INTEGER bootTime;
    LARGE_INTEGER currentTime;
    LARGE_INTEGER timeZoneBias;
    ULONG timeZoneId;
    ULONG reserved;
    ULONGLONG bootTimeBias;
    ULONGLONG sleepTimeBias;
  } day = {};
  constexpr int kTimeOfDay = 3;
  if (NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(kTimeOfDay), &day, sizeof day,
                               nullptr) < 0 ||
      day.bootTime.QuadPart == 0) {
    return "";
  }
  return Narrow(guid) + " " + std::to_string(day.bootTime.QuadPart);
}

// Whether this run's lock reaches every run that shares the folder: on
// Windows, whose file servers keep every lock and open; not under Wine,
// whose unix file system below cannot be known.
bool OwnReaches() {
  static const bool reaches = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
  }();
  return reaches;
}

// This run's record, the same for every lock file it makes.
const LockRecord& OwnRecord() {
  static const LockRecord record = [] {
    LockRecord r;
    unsigned char random[16] = {};
    (void)BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    r.run = RunIdFromBytes(random, sizeof random);
    wchar_t host[256] = {};
    DWORD size = 256;
    if (GetComputerNameExW(ComputerNameDnsHostname, host, &size)) r.host = Narrow(host);
    r.boot = MachineBoot();
    r.pid = std::to_string(GetCurrentProcessId());
    const std::uint64_t created = CreationOf(GetCurrentProcess());
    if (created != 0) r.start = std::to_string(created);
    r.reaches = OwnReaches() ? "yes" : "no";
    return r;
  }();
  return record;
}

const std::string& OwnText() {
  static const std::string text = FormatLockRecord(OwnRecord());
  return text;
}

// Whether the process `pid` of this machine, created at `start`, still
// runs; where that cannot be told, it does.
bool ProcessLives(const std::string& pid, const std::string& start) {
  if (pid.empty() || pid.size() > 10 || pid.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(std::stoul(pid)));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool lives = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
                     std::to_string(CreationOf(process)) == start;
  CloseHandle(process);
  return lives;
}

RecordKind ReadRecord(HANDLE handle, LockRecord* record, std::string* content = nullptr) {
  std::string text(kLockRecordMax, '\0');
  OVERLAPPED at = {};
  DWORD got = 0;
  if (!ReadFile(handle, text.data(), static_cast<DWORD>(text.size()), &got, &at)) {
    got = 0;
  }
  text.resize(got);
  RecordKind kind = ParseLockRecord(text, record);
  if (content != nullptr) *content = std::move(text);
  return kind;
}

// Writes this run's record over whatever the file held.
bool WriteOwnRecord(HANDLE handle) {
  const std::string& text = OwnText();
  OVERLAPPED at = {};
  DWORD done = 0;
  if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &done, &at) ||
      done != text.size()) {
    return false;
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(text.size());
  return SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

// Whether the name `name` leads to a file that carries this run's id, as a
// fresh open of it reads.
bool NameCarriesOwnId(const std::wstring& name) {
  HANDLE look = CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (look == INVALID_HANDLE_VALUE) return false;
  LockRecord record;
  bool ours = ReadRecord(look, &record) == RecordKind::kWhole && record.run == OwnRecord().run;
  CloseHandle(look);
  return ours;
}

// Renames the open `handle` within its directory; false when that fails.
bool RenameOpen(HANDLE handle, const std::string& baseName) {
  std::wstring name;
  if (!WidenExactly(baseName, &name)) return false;
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;  // a bare name stays in its directory
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
  return SetFileInformationByHandle(handle, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != FALSE;
}

bool SetDeleted(HANDLE handle, bool deleted) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(deleted ? TRUE : FALSE)};
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != FALSE;
}

// Moves the open lock file `handle` at `path` to a name of its own, so that
// a run that opened it meanwhile, where the server does not refuse that,
// finds the name leading elsewhere once it has the lock. `*deleted`: the
// file is marked to be deleted once its handle is closed.
bool MoveAside(HANDLE handle, const std::string& path, bool* deleted) {
  const std::string base = BaseName(path);
  for (int n = 0; n < 8; ++n) {
    std::string aside = WithSuffix(
        base, ".gvgone" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n));
    if (RenameOpen(handle, aside)) return true;
    if (GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS) continue;
    // Some systems rename no file that is to be deleted: for the moment
    // of the rename it is not.
    if (!*deleted || !SetDeleted(handle, false)) return false;
    bool moved = RenameOpen(handle, aside);
    *deleted = SetDeleted(handle, true);
    if (moved) return true;
  }
  return false;
}

// A lock: the lock file, opened without sharing and locked. On one machine,
// or on one file server, nobody else can even open it while it is held;
// the lock is what holds between machines whose opens the server does not
// set against each other. It is marked to be deleted once its handle is
// closed, which the system also does for a run that died.
//
// Its heartbeat goes on until then, through the held handle, so that runs
// that can judge it only by its record see it alive.
class Win32Lock : public Lock {
 public:
  Win32Lock(HANDLE handle, std::string path, bool deleted, const FileInfo& file,
            std::chrono::milliseconds bound)
      : handle_(handle), path_(std::move(path)), deleted_(deleted), file_(file), bound_(bound) {}
  Win32Lock(const Win32Lock&) = delete;
  Win32Lock& operator=(const Win32Lock&) = delete;
  ~Win32Lock() override {
    // No beat may come once the name is gone, nor into a closed handle.
    heartbeat_.reset();
    FileInfo there;
    if (!StatPath(path_, false, &there).Failed() && SameFile(there, file_)) {
      // A run that may take the lock the instant it goes must find the name
      // leading elsewhere by then.
      (void)MoveAside(handle_, path_, &deleted_);
      if (!deleted_) (void)SetDeleted(handle_, true);
    } else if (deleted_) {
      // Taken over after a stall, and moved away by its taker: where the
      // system deletes a file by the name it was opened by (Wine does),
      // that name is another run's lock file by now.
      (void)SetDeleted(handle_, false);
    }
    CloseHandle(handle_);
  }

  // Starts the heartbeat; std::bad_alloc where it cannot, and the lock then
  // goes as it came.
  void Start(std::chrono::milliseconds period) {
    HANDLE handle = handle_;
    const std::size_t at = LockBeatOffset(OwnText());
    heartbeat_ = std::make_unique<Heartbeat>(
        period, [handle, at](std::uint64_t count) { return Beat(handle, at, count); });
  }

  SysError StillHeld() override {
    // A run judged only by its heartbeat is stale to others once it has
    // stood still for the bound: with half of it left, the run is sure.
    if (!heartbeat_ || !heartbeat_->FinishedWithin(bound_ / 2)) {
      return SysError::Of(kErrBusy,
                          "this run stalled past the bound of its lock, which another run may "
                          "have taken over");
    }
    std::wstring name;
    if (WideName(path_, &name).Failed() || !NameCarriesOwnId(name)) {
      return SysError::Of(kErrBusy, "another run took the lock over after this run stalled");
    }
    return SysError::None();
  }

 private:
  // Rewrites the count in place, the file's size unchanged, and makes the
  // server see it.
  static bool Beat(HANDLE handle, std::size_t at, std::uint64_t count) {
    if (at == std::string::npos) return false;
    const std::string digits = FormatBeat(count);
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    DWORD done = 0;
    return WriteFile(handle, digits.data(), static_cast<DWORD>(digits.size()), &done, &where) &&
           done == digits.size() && FlushFileBuffers(handle);
  }

  HANDLE handle_;
  std::string path_;
  bool deleted_;
  FileInfo file_;  // the file held
  std::chrono::milliseconds bound_;
  std::unique_ptr<Heartbeat> heartbeat_;
};

// Moves `from` to `to` where nothing is there.
bool MoveNoReplace(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
}

enum class Judged { kUse, kAgain, kDone };

// Takes over the lock file `name` (`path`), judged stale as holding
// `judged`: only by moving it to a name of this run's own and finding there
// exactly what was judged; it then goes, and a new one is made. One that
// holds anything else (its holder refreshed it meanwhile) goes back,
// replacing nothing, and is held. Of runs that take one over at once, only
// one's move finds it.
Judged TakeOver(const std::wstring& name, const std::string& path, const std::string& judged,
                Win32LockPlace* place, SysError* result) {
  *result = Busy();
  if (place->times.beforeTakeover) place->times.beforeTakeover();
  std::wstring own;
  if (WideName(WithSuffix(path, ".gvstale" + OwnRecord().run.substr(0, 16)), &own).Failed()) {
    return Judged::kDone;
  }
  if (!MoveNoReplace(name, own)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      place->watching = false;
      return Judged::kAgain;
    }
    // Held open without sharing deletion by a run of an earlier version,
    // or a folder this run may not change: it stays held.
    return Judged::kDone;
  }
  std::string there;
  bool same = false;
  HANDLE look = CreateFileW(own.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    LockRecord record;
    (void)ReadRecord(look, &record, &there);
    same = there == judged;
    CloseHandle(look);
  }
  if (!same) {
    // Back where it was; where a new one is there by now, its holder has
    // lost the lock anyway, and the moved file guards nothing.
    if (!MoveNoReplace(own, name)) (void)DeleteFileW(own.c_str());
    return Judged::kDone;
  }
  (void)DeleteFileW(own.c_str());
  place->watching = false;
  return Judged::kAgain;
}

// Judges the lock file `handle` at `name` (`path`), opened as another run's
// may be: kUse where its lock tells (its maker's and this run's reach
// every run there); else, its handle closed, it is held until stale: on
// the maker's own machine once its process is gone, elsewhere once its
// content has stood still for the bound, and a stale one is taken over.
Judged JudgeOpened(HANDLE handle, const std::wstring& name, const std::string& path,
                   Win32LockPlace* place, SysError* result) {
  LockRecord record;
  std::string content;
  const RecordKind kind = ReadRecord(handle, &record, &content);
  if (kind == RecordKind::kForeign ||
      (kind == RecordKind::kWhole && RecordReaches(record) && OwnReaches())) {
    place->watching = false;
    return Judged::kUse;
  }
  *result = Busy();
  // Held on this machine, or through a server that sets locks against each
  // other: nothing to judge.
  OVERLAPPED whole = {};
  const bool locked = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 MAXDWORD, MAXDWORD, &whole) != FALSE;
  if (locked) (void)UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(handle);
  if (!locked) return Judged::kDone;
  bool stale = false;
  if (kind == RecordKind::kWhole && !record.start.empty() && SameMachine(record, OwnRecord())) {
    place->watching = false;
    stale = !ProcessLives(record.pid, record.start);
  } else {
    const auto now = std::chrono::steady_clock::now();
    if (!place->watching) {
      place->watch.Forget();
      place->watchStarted = now;
    }
    place->watching = true;
    stale = place->watch.StoodStill(content, place->times.bound);
    // Each look costs a file server an open and a read: a few a period.
    place->nextLook = now + place->times.period / 4;
  }
  return stale ? TakeOver(name, path, content, place, result) : Judged::kDone;
}

SysError NoLockFile() { return SysError::Of(kErrAccessDenied, "not a lock file of gvmenu's"); }

// What a file at the lock's name that is no file of its own is, as the
// Linux build says it: a link is never followed, so that nothing is read,
// written or removed through it, and what it leads to stays as it is.
SysError NotALockFile(const FileInfo& info) {
  return SysError::Of(kErrAccessDenied, info.symlink ? "a symbolic link, not a lock file"
                                                     : "not a regular file, so not a lock file");
}

// Removes the lock file `path` (`name`) that this run may not open for
// writing, such as one that a run of another account left, where no run
// holds it: kErrBusy where one does, or where that cannot be told or the
// file may not go.
SysError RemoveUnheld(const std::wstring& name, const std::string& path) {
  // Without sharing, as every run opens it: this fails while a run holds
  // it, and no run can open it while this handle lasts. Reading is what the
  // lock needs, which holds between machines; deleting is what the
  // directory may allow where the file's own rules do not.
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (DWORD attributes : {DWORD{FILE_WRITE_ATTRIBUTES}, DWORD{0}}) {
    handle = CreateFileW(name.c_str(), GENERIC_READ | DELETE | attributes, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (handle == INVALID_HANDLE_VALUE) return Busy();
  FileInfo held;
  SysError e = InfoOf(handle, false, &held);
  LockRecord record;
  if (!e.Failed() && !held.regular) {
    e = NotALockFile(held);
  } else if (!e.Failed() && ReadRecord(handle, &record) == RecordKind::kForeign) {
    e = NoLockFile();
  }
  OVERLAPPED whole = {};
  if (!e.Failed() && !LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                 MAXDWORD, MAXDWORD, &whole)) {
    e = Busy();
  }
  // Another run may have replaced it between the open and the lock.
  FileInfo now;
  if (!e.Failed() && (StatPath(path, false, &now).Failed() || !SameFile(now, held))) e = Busy();
  if (!e.Failed()) {
    // The read-only attribute would keep it from being deleted.
    (void)SetAttributes(handle, ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), 0);
    bool deleted = false;
    bool moved = MoveAside(handle, path, &deleted);
    if (!deleted) deleted = SetDeleted(handle, true);
    if (!moved && !deleted) e = Busy();
  }
  CloseHandle(handle);
  return e;
}

// The lock whose lock file is `path`, without waiting; one that nobody
// holds but this run may not open for writing is removed where `replace`
// says so, and `*removed` then. A new one is made in one call with
// `security`; one that is there is opened as it is, and taken over with
// this run's record.
SysError TakeLockOnce(const std::string& path, const std::vector<BYTE>& security, bool replace,
                      Win32LockPlace* place, std::unique_ptr<Lock>* lock, bool* removed) {
  *removed = false;
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return e;
  // A lock file judged by its content is looked at a few times a period.
  if (place->watching && std::chrono::steady_clock::now() < place->nextLook) return Busy();
  SECURITY_ATTRIBUTES made = {sizeof made,
                              security.empty() ? nullptr : const_cast<BYTE*>(security.data()),
                              FALSE};
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool ours = false;
  FileInfo held;  // of the file opened, judged as it was opened
  // Looks that found the name taken to make yet missing to open: where the
  // system follows a link even when asked not to (Wine does), that is a
  // link that leads nowhere, look after look.
  int vanished = 0;
  for (int look = 0; look < kLooks && handle == INVALID_HANDLE_VALUE; ++look) {
    // Not deleted on close from the start: a file that another run holds,
    // or somebody's own file of that name, must not go with this handle.
    handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kHolderShares, &made,
                         CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      ours = true;
      break;
    }
    DWORD error = GetLastError();
    NTSTATUS status = RtlGetLastNtStatus();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kHolderShares,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        // Opened without following a link: the link itself is judged, and
        // nothing it leads to is read, locked or taken over.
        e = InfoOf(handle, false, &held);
        if (e.Failed() || !held.regular) {
          const DWORD looked = GetLastError();
          CloseHandle(handle);
          // Moved aside by another workstation's run that let go, between
          // the open and this look (Wine's server then knows the handle by
          // no name): no lock file; look again.
          if (e.Failed() && looked == ERROR_INVALID_HANDLE) return Busy();
          return e.Failed() ? e : NotALockFile(held);
        }
        const Judged judged = JudgeOpened(handle, name, path, place, &e);
        if (judged == Judged::kUse) break;
        handle = INVALID_HANDLE_VALUE;
        if (judged == Judged::kAgain) continue;
        return e;
      }
      error = GetLastError();
      status = RtlGetLastNtStatus();
      // Gone between the two: made anew.
      if (error == ERROR_FILE_NOT_FOUND) {
        ++vanished;
        continue;
      }
    }
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return Busy();
    FileInfo there;
    const bool described = error == ERROR_ACCESS_DENIED && status != kDeletePending &&
                           !StatPath(path, false, &there).Failed();
    // A link, or a folder: never a lock file, whoever may open it.
    if (described && !there.regular) return NotALockFile(there);
    // Being deleted by the run that just let go; or another account's run
    // holds it, or left it, where only that account may open it.
    if (error == ERROR_ACCESS_DENIED && (status == kDeletePending || described)) {
      if (status == kDeletePending || !replace) return Busy();
      e = RemoveUnheld(name, path);
      *removed = !e.Failed();
      return e.Failed() ? e : Busy();
    }
    return FromWin32(error);
  }
  if (handle == INVALID_HANDLE_VALUE && vanished == kLooks) {
    FileInfo link;
    link.symlink = true;
    return NotALockFile(link);
  }
  if (handle == INVALID_HANDLE_VALUE) return Busy();
  auto fail = [handle, ours](SysError error) {
    // What this run made goes with it.
    if (ours) (void)SetDeleted(handle, true);
    CloseHandle(handle);
    return error;
  };
  if (ours) {
    e = InfoOf(handle, false, &held);
    if (e.Failed() && GetLastError() == ERROR_INVALID_HANDLE) return fail(Busy());
    if (e.Failed()) return fail(e);
    if (!held.regular) return fail(NotALockFile(held));
  }
  LockRecord record;
  if (!ours && ReadRecord(handle, &record) == RecordKind::kForeign) return fail(NoLockFile());
  // What runs of an earlier version test between machines, where the
  // server does not set opens against each other.
  OVERLAPPED whole = {};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &whole)) {
    DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return fail(Busy());
    return fail(FromWin32(error));
  }
  if (!WriteOwnRecord(handle)) return fail(LastWin32Error());
  // The run before may have moved the file aside between our open and our
  // lock, and a third made a new one: only the file the name leads to now,
  // with this run's record, is the lock.
  FileInfo now;
  if (!ours && (StatPath(path, false, &now).Failed() || !SameFile(now, held) ||
                !NameCarriesOwnId(name))) {
    return fail(Busy());
  }
  auto taken =
      std::make_unique<Win32Lock>(handle, path, SetDeleted(handle, true), held, place->times.bound);
  taken->Start(place->times.period);
  *lock = std::move(taken);
  return SysError::None();
}

}  // namespace

SysError TryLockAt(const std::string& path, const std::vector<BYTE>& security,
                   Win32LockPlace* place, std::unique_ptr<Lock>* lock) {
  bool removed = false;
  SysError e = TakeLockOnce(path, security, true, place, lock, &removed);
  if (!removed) return e;
  // Whoever makes the new file first holds the lock; a file found there
  // now is no leftover, so it is waited for.
  return TakeLockOnce(path, security, false, place, lock, &removed);
}

}  // namespace gv
