#include "platform/win32_security.h"

#include <sddl.h>

#include <cstring>
#include <vector>

#include "platform/win32_text.h"

namespace gv {

namespace {

using Bytes = std::vector<BYTE>;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr SECURITY_INFORMATION kOwnerGroup =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;

// The self-relative security descriptor of the open `file`.
SysError ReadSecurity(HANDLE file, SECURITY_INFORMATION what, Bytes* sd) {
  DWORD need = 256;
  for (int tries = 0; tries < 8; ++tries) {
    sd->resize(need);
    if (GetKernelObjectSecurity(file, what, sd->data(), need, &need)) return SysError::None();
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return LastWin32Error();
  }
  return SysError::Of(kErrNoMemory, CauseOf(kErrNoMemory));
}

PSID OwnerIn(const Bytes& sd) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(const_cast<BYTE*>(sd.data()), &owner, &defaulted)) {
    return nullptr;
  }
  return owner;
}

Bytes CopyOfSid(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  auto* bytes = static_cast<BYTE*>(sid);
  return Bytes(bytes, bytes + GetLengthSid(sid));
}

bool SameSid(const Bytes& known, PSID sid) {
  return !known.empty() && sid != nullptr && IsValidSid(sid) &&
         EqualSid(const_cast<BYTE*>(known.data()), sid);
}

// The accounts met in this run; the first two are this run's own.
struct Accounts {
  Bytes user;
  Bytes owner;                // what the token makes the owner of new files
  std::vector<Bytes> others;  // key n is others[n - 1]
};

Accounts& Known() {
  static Accounts accounts = [] {
    Accounts a;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return a;
    BYTE buffer[512];
    DWORD n = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &n)) {
      a.user = CopyOfSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    }
    if (GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &n)) {
      a.owner = CopyOfSid(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner);
    }
    CloseHandle(token);
    return a;
  }();
  return accounts;
}

std::uint32_t KeyOf(PSID sid) {
  Accounts& known = Known();
  if (SameSid(known.user, sid) || SameSid(known.owner, sid)) return kThisAccount;
  for (std::size_t i = 0; i < known.others.size(); ++i) {
    if (SameSid(known.others[i], sid)) return static_cast<std::uint32_t>(i + 1);
  }
  known.others.push_back(CopyOfSid(sid));
  return static_cast<std::uint32_t>(known.others.size());
}

// Whether the volume of `file` keeps access control lists at all; one that
// does not (FAT) answers a descriptor that gives everybody everything.
bool KeepsAcls(HANDLE file) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) {
    return true;
  }
  return (flags & FILE_PERSISTENT_ACLS) != 0;
}

std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an account that cannot be named";
  std::string narrow = Narrow(text);
  LocalFree(text);
  return narrow;
}

// A process allowed to restore files may give them to any owner; a user
// who holds that privilege has it disabled until asked for.
void AskToRestore() {
  static const bool asked = [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return true;
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, SE_RESTORE_NAME, &wanted.Privileges[0].Luid)) {
      (void)AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr);
    }
    CloseHandle(token);
    return true;
  }();
  (void)asked;
}

// The owner of `from`'s descriptor `sd` on `to`. Only a process that may
// restore files can give one away to another account; anybody else keeps
// the file as theirs, and is told so.
SysError GiveOwner(const Bytes& sd, HANDLE to) {
  PSID wanted = OwnerIn(sd);
  if (wanted == nullptr) return SysError::None();
  Bytes now;
  SysError e = ReadSecurity(to, OWNER_SECURITY_INFORMATION, &now);
  if (e.Failed()) return e;
  if (SameSid(CopyOfSid(OwnerIn(now)), wanted)) return SysError::None();
  AskToRestore();
  HANDLE writable = ReOpenFile(to, WRITE_OWNER, kShareAll, 0);
  if (writable == INVALID_HANDLE_VALUE) return LastWin32Error();
  BOOL set = SetKernelObjectSecurity(writable, kOwnerGroup, const_cast<BYTE*>(sd.data()));
  SysError result = set ? SysError::None() : LastWin32Error();
  CloseHandle(writable);
  if (result.Failed()) return result;
  // Some systems take any owner and keep their own: what counts is what
  // the file has now.
  e = ReadSecurity(to, OWNER_SECURITY_INFORMATION, &now);
  if (e.Failed()) return e;
  if (!SameSid(CopyOfSid(OwnerIn(now)), wanted)) {
    return SysError::Of(kErrAccessDenied, "the file system kept another owner");
  }
  return SysError::None();
}

// The DACL of a descriptor, and whether it is protected from what its
// directory would pass on: what decides who may use the file. (The mark
// that it was worked out automatically goes with it where the system keeps
// it; it changes nobody's access.)
struct Dacl {
  bool present = false;
  std::vector<Bytes> entries;  // compared entry by entry: room left at the end is no entry
  SECURITY_DESCRIPTOR_CONTROL control = 0;
};

Dacl DaclIn(const Bytes& sd) {
  Dacl d;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL acl = nullptr;
  auto* descriptor = const_cast<BYTE*>(sd.data());
  if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted)) return d;
  d.present = present != FALSE;
  for (DWORD i = 0; d.present && acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) break;
    auto* bytes = static_cast<BYTE*>(ace);
    d.entries.emplace_back(bytes, bytes + static_cast<ACE_HEADER*>(ace)->AceSize);
  }
  DWORD revision = 0;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  if (GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    d.control = control & SE_DACL_PROTECTED;
  }
  return d;
}

bool operator==(const Dacl& a, const Dacl& b) {
  return a.present == b.present && a.entries == b.entries && a.control == b.control;
}

// The DACL exactly as `sd` has it. The low-level call stores it as given,
// where SetSecurityInfo would work out inherited entries again, from the
// directory the file happens to lie in now.
SysError GiveDacl(const Bytes& sd, HANDLE to) {
  auto* descriptor = const_cast<BYTE*>(sd.data());
  const SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION | (DaclIn(sd).control != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (!SetKernelObjectSecurity(to, what, descriptor)) {
    if (GetLastError() != ERROR_ACCESS_DENIED) return LastWin32Error();
    HANDLE writable = ReOpenFile(to, WRITE_DAC, kShareAll, 0);
    if (writable == INVALID_HANDLE_VALUE) return LastWin32Error();
    BOOL set = SetKernelObjectSecurity(writable, what, descriptor);
    SysError e = set ? SysError::None() : LastWin32Error();
    CloseHandle(writable);
    if (e.Failed()) return e;
  }
  Bytes now;
  SysError e = ReadSecurity(to, DACL_SECURITY_INFORMATION, &now);
  if (e.Failed()) return e;
  if (!(DaclIn(now) == DaclIn(sd))) {
    return SysError::Of(kErrInvalid,
                        "the file system did not keep the access control list as given");
  }
  return SysError::None();
}

// The attributes a menu keeps; read-only is the permission bits' business.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

std::vector<BYTE> LockFileSecurity(HANDLE directory) {
  Bytes sd;
  if (ReadSecurity(directory, DACL_SECURITY_INFORMATION, &sd).Failed()) return {};
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd.data(), &present, &dacl, &defaulted) || !present ||
      dacl == nullptr) {
    return {};
  }
  constexpr DWORD kAddsFiles = FILE_ADD_FILE | GENERIC_WRITE | GENERIC_ALL;
  constexpr DWORD kLockAccess = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
  std::vector<Bytes> denied;
  std::vector<Bytes> allowed;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return {};
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Entries only passed on to what is made inside do not let anybody add
    // files to the directory itself.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allow = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      if ((allow->Mask & kAddsFiles) != 0) allowed.push_back(CopyOfSid(&allow->SidStart));
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* deny = static_cast<ACCESS_DENIED_ACE*>(ace);
      if ((deny->Mask & kAddsFiles) != 0) denied.push_back(CopyOfSid(&deny->SidStart));
    }
  }
  allowed.push_back(Known().user);
  DWORD size = sizeof(ACL);
  for (const auto* list : {&denied, &allowed}) {
    for (const Bytes& sid : *list) size += sizeof(ACCESS_ALLOWED_ACE) + sid.size();
  }
  std::vector<BYTE> aclBytes(size);
  auto* acl = reinterpret_cast<PACL>(aclBytes.data());
  if (!InitializeAcl(acl, size, ACL_REVISION)) return {};
  for (Bytes& sid : denied) {
    if (!sid.empty() && !AddAccessDeniedAce(acl, ACL_REVISION, kLockAccess, sid.data())) return {};
  }
  for (Bytes& sid : allowed) {
    if (!sid.empty() && !AddAccessAllowedAce(acl, ACL_REVISION, kLockAccess, sid.data())) {
      return {};
    }
  }
  SECURITY_DESCRIPTOR absolute;
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&absolute, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return {};
  }
  DWORD length = 0;
  (void)MakeSelfRelativeSD(&absolute, nullptr, &length);
  Bytes relative(length);
  if (length == 0 || !MakeSelfRelativeSD(&absolute, relative.data(), &length)) return {};
  return relative;
}

SysError SetAttributes(HANDLE file, DWORD keep, DWORD set) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return LastWin32Error();
  }
  DWORD wanted = (basic.FileAttributes & keep) | set;
  if (wanted == basic.FileAttributes) return SysError::None();
  FILE_BASIC_INFO change = {};  // times of 0 stay as they are
  change.FileAttributes = wanted != 0 ? wanted : FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(file, FileBasicInfo, &change, sizeof change)) {
    return LastWin32Error();
  }
  return SysError::None();
}

std::uint32_t OwnerOf(HANDLE file) {
  Bytes sd;
  if (ReadSecurity(file, OWNER_SECURITY_INFORMATION, &sd).Failed()) {
    return KeepsAcls(file) ? kUnknownOwner : kThisAccount;
  }
  PSID owner = OwnerIn(sd);
  if (owner == nullptr) return kThisAccount;  // nobody's
  std::uint32_t key = KeyOf(owner);
  if (key != kThisAccount && !KeepsAcls(file)) return kThisAccount;
  return key;
}

SysError AccessGranted(HANDLE object, DWORD access) {
  Bytes sd;
  if (!KeepsAcls(object) ||
      ReadSecurity(object, kOwnerGroup | DACL_SECURITY_INFORMATION, &sd).Failed()) {
    return SysError::None();
  }
  HANDLE process = nullptr;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) {
    return SysError::None();
  }
  // AccessCheck asks it of a thread's token, as a server would.
  BOOL duplicated = DuplicateToken(process, SecurityImpersonation, &token);
  CloseHandle(process);
  if (!duplicated) return SysError::None();
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                             FILE_ALL_ACCESS};
  MapGenericMask(&access, &mapping);
  Bytes privileges(256);
  DWORD size = static_cast<DWORD>(privileges.size());
  DWORD granted = 0;
  BOOL allowed = FALSE;
  BOOL checked =
      AccessCheck(sd.data(), token, access, &mapping,
                  reinterpret_cast<PRIVILEGE_SET*>(privileges.data()), &size, &granted, &allowed);
  if (!checked && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    privileges.resize(size);
    checked =
        AccessCheck(sd.data(), token, access, &mapping,
                    reinterpret_cast<PRIVILEGE_SET*>(privileges.data()), &size, &granted, &allowed);
  }
  CloseHandle(token);
  if (!checked || allowed) return SysError::None();
  return SysError::Of(kErrAccessDenied, CauseOf(kErrAccessDenied));
}

std::string OwnerName(std::uint32_t owner) {
  Accounts& known = Known();
  if (owner == kUnknownOwner) return "an account that cannot be read";
  Bytes& sid = owner == kThisAccount ? known.user : known.others.at(owner - 1);
  if (sid.empty()) return "an account that cannot be read";
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid.data(), name, &nameSize, domain, &domainSize, &use)) {
    return SidText(sid.data());
  }
  std::string account = Narrow(name);
  return domainSize > 0 && domain[0] != L'\0' ? Narrow(domain) + "\\" + account : account;
}

Protection ReadProtection(HANDLE file) {
  Protection p;
  if (file == INVALID_HANDLE_VALUE) {
    // Which is also the pseudo-handle of this process: its own protection
    // must never pass for a file's.
    p.error = p.attributesError = FromWin32(ERROR_INVALID_HANDLE);
    return p;
  }
  p.error = ReadSecurity(file, kOwnerGroup | DACL_SECURITY_INFORMATION, &p.sd);
  p.acls = KeepsAcls(file);
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    p.attributes = basic.FileAttributes;
  } else {
    p.attributesError = LastWin32Error();
  }
  return p;
}

AttributeCopy ApplyProtection(const Protection& from, HANDLE to) {
  AttributeCopy result;
  if (to == INVALID_HANDLE_VALUE) {
    result.accessRules = FromWin32(ERROR_INVALID_HANDLE);
    return result;
  }
  // A volume without access control lists has nothing of the menu's to
  // carry: whatever it answers is no protection of the menu's own.
  if (from.acls) {
    if (from.error.Failed()) {
      result.accessRules = from.error;
      return result;
    }
    // The owner first: the menu's DACL may not let this run change it
    // afterwards.
    SysError e = GiveOwner(from.sd, to);
    if (e.Failed()) {
      result.other = e;
      result.otherName = "owner";
    }
    result.accessRules = GiveDacl(from.sd, to);
  }
  SysError e = from.attributesError.Failed()
                   ? from.attributesError
                   : SetAttributes(to, ~kKeptAttributes, from.attributes & kKeptAttributes);
  if (e.Failed() && !result.other.Failed()) {
    result.other = e;
    result.otherName = "hidden, system, archive, not content indexed";
  }
  return result;
}

}  // namespace gv
