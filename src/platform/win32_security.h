// Who owns a file and who may use it: the security descriptor of Windows,
// read from one open file and given to another exactly.
#ifndef GVMENU_PLATFORM_WIN32_SECURITY_H_
#define GVMENU_PLATFORM_WIN32_SECURITY_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace gv {

// The owner of a file as a FileInfo owner: kThisAccount for this run's
// account (its user, and the owner its token gives new files, such as
// Administrators in an elevated run) and for files that no account owns
// (a volume without access control lists); 1, 2, ... for every other
// account, in the order met in this run; kUnknownOwner when it cannot be
// read.
constexpr std::uint32_t kThisAccount = 0;
constexpr std::uint32_t kUnknownOwner = 0xFFFFFFFF;
std::uint32_t OwnerOf(HANDLE file);

// The account behind an owner key, as "DOMAIN\name", or its SID where it
// has no name here.
std::string OwnerName(std::uint32_t owner);

// The protection of a file: owner, group and DACL (self-relative, with its
// control bits) and its attributes, read through an open handle.
struct Protection {
  SysError error;    // why the security descriptor could not be read
  bool acls = true;  // whether the file's volume keeps access control lists
  std::vector<BYTE> sd;
  SysError attributesError;
  DWORD attributes = 0;
};
Protection ReadProtection(HANDLE file);

// Gives `to` the owner, the DACL and the kept attributes (hidden, system,
// archive, not content indexed) of `from`. The DACL is set as it is,
// whether protected or inheriting and with its inherited entries, and read
// back: one that the file system does not keep exactly fails as the access
// rules. An owner that cannot be given is a lost attribute.
AttributeCopy ApplyProtection(const Protection& from, HANDLE to);

// Whether the DACL of the open `object` (held with READ_CONTROL) grants
// this run's account `access`, as an open for that access would be judged,
// without opening it so. None where that cannot be told (a volume without
// access control lists): the run finds out.
SysError AccessGranted(HANDLE object, DWORD access);

// A self-relative security descriptor for a new lock file in the
// directory `directory` (open with READ_CONTROL): a protected DACL that
// lets read and write it, and delete it, exactly the accounts the
// directory's DACL lets add files to it, and this run's account; nobody
// else, so that nobody who may only read the directory can open it and
// hold it against a run. Empty where the directory's DACL cannot be read
// (a volume without access control lists): the lock file then inherits.
std::vector<BYTE> LockFileSecurity(HANDLE directory);

// Keeps the attributes of `file` that `keep` names and adds `set`.
SysError SetAttributes(HANDLE file, DWORD keep, DWORD set);

}  // namespace gv

#endif  // GVMENU_PLATFORM_WIN32_SECURITY_H_
