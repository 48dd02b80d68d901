#include "platform/win32_lock.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

#include <bcrypt.h>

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
    r.pid = std::to_string(GetCurrentProcessId());
    return r;
  }();
  return record;
}

RecordKind ReadRecord(HANDLE handle, LockRecord* record) {
  std::string text(kLockRecordMax, '\0');
  OVERLAPPED at = {};
  DWORD got = 0;
  if (!ReadFile(handle, text.data(), static_cast<DWORD>(text.size()), &got, &at)) {
    got = 0;
  }
  text.resize(got);
  return ParseLockRecord(text, record);
}

// Writes this run's record over whatever the file held.
bool WriteOwnRecord(HANDLE handle) {
  const std::string text = FormatLockRecord(OwnRecord());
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
class Win32Lock : public Lock {
 public:
  Win32Lock(HANDLE handle, std::string path, bool deleted)
      : handle_(handle), path_(std::move(path)), deleted_(deleted) {}
  Win32Lock(const Win32Lock&) = delete;
  Win32Lock& operator=(const Win32Lock&) = delete;
  ~Win32Lock() override {
    // A run that may take the lock the instant it goes must find the name
    // leading elsewhere by then.
    (void)MoveAside(handle_, path_, &deleted_);
    if (!deleted_) (void)SetDeleted(handle_, true);
    CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
  std::string path_;
  bool deleted_;
};

SysError NoLockFile() { return SysError::Of(kErrAccessDenied, "not a lock file of gvmenu's"); }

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
  if (!e.Failed() && (!held.regular || ReadRecord(handle, &record) == RecordKind::kForeign)) {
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
                      std::unique_ptr<Lock>* lock, bool* removed) {
  *removed = false;
  std::wstring name;
  SysError e = WideName(path, &name);
  if (e.Failed()) return e;
  SECURITY_ATTRIBUTES made = {sizeof made,
                              security.empty() ? nullptr : const_cast<BYTE*>(security.data()),
                              FALSE};
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool ours = false;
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
      if (handle != INVALID_HANDLE_VALUE) break;
      error = GetLastError();
      status = RtlGetLastNtStatus();
      // Gone between the two: made anew.
      if (error == ERROR_FILE_NOT_FOUND) continue;
    }
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return Busy();
    FileInfo there;
    // Being deleted by the run that just let go; or another account's run
    // holds it, or left it, where only that account may open it.
    if (error == ERROR_ACCESS_DENIED &&
        (status == kDeletePending || (!StatPath(path, false, &there).Failed() && there.regular))) {
      if (status == kDeletePending || !replace) return Busy();
      e = RemoveUnheld(name, path);
      *removed = !e.Failed();
      return e.Failed() ? e : Busy();
    }
    return FromWin32(error);
  }
  if (handle == INVALID_HANDLE_VALUE) return Busy();
  auto fail = [handle, ours](SysError error) {
    // What this run made goes with it.
    if (ours) (void)SetDeleted(handle, true);
    CloseHandle(handle);
    return error;
  };
  FileInfo held;
  e = InfoOf(handle, false, &held);
  // Another workstation's run that let go moved the file aside between our
  // open and this look: Wine's server then knows the handle by no name and
  // says so as an invalid handle. That file is no lock; look again.
  if (e.Failed() && GetLastError() == ERROR_INVALID_HANDLE) return fail(Busy());
  if (e.Failed()) return fail(e);
  if (!held.regular) {
    return fail(SysError::Of(kErrAccessDenied, "not a regular file, so not a lock file"));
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
  *lock = std::make_unique<Win32Lock>(handle, path, SetDeleted(handle, true));
  return SysError::None();
}

}  // namespace

SysError TryLockAt(const std::string& path, const std::vector<BYTE>& security,
                   std::unique_ptr<Lock>* lock) {
  bool removed = false;
  SysError e = TakeLockOnce(path, security, true, lock, &removed);
  if (!removed) return e;
  // Whoever makes the new file first holds the lock; a file found there
  // now is no leftover, so it is waited for.
  return TakeLockOnce(path, security, false, lock, &removed);
}

}  // namespace gv
