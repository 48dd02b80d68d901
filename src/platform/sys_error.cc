/*
 * Turns an errno value into a SysError in two steps: a switch folds the system's numbers into the
 * exit codes, then a text is chosen for the message. That text comes from a table keyed by code,
 * unless the errno says more than its code does.
 */
#include "platform/sys_error.h"

#include <cerrno>
#include <cstring>

namespace gv {

namespace {

struct CodeText {
  int code;
  const char* text;
};

constexpr CodeText kCauses[] = {
    {kErrFileNotFound, "file not found"},
    {kErrPathNotFound, "path not found"},
    {kErrTooManyOpenFiles, "too many open files"},
    {kErrAccessDenied, "access denied"},
    {kErrDiskFull, "disk full"},
    {kErrIo, "input/output error"},
    {kErrNameTooLong, "file name too long"},
    {kErrSymlinkLoop, "too many levels of symbolic links"},
    {kErrNoDevice, "no such device"},
    {kErrBusy, "file is busy"},
    {kErrCrossDevice, "not on the same file system"},
    {kErrNotSeekable, "file cannot be repositioned"},
    {kErrExists, "file already exists"},
    {kErrNoMemory, "out of memory"},
    {kErrInvalid, "operation not supported on this file"},
    {kErrOther, "unexpected system error"},
    {kErrInterrupted, "interrupted"},
};

// Zero is no success here: it falls to the default and becomes kErrOther, so pass only the errno
// of a failed call.
int CodeOfErrno(int err) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kErrAccessDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return kErrDiskFull;
    case EIO:
      return kErrIo;
    case ENAMETOOLONG:
      return kErrNameTooLong;
    case ELOOP:
      return kErrSymlinkLoop;
    case ENXIO:
    case ENODEV:
      return kErrNoDevice;
    case EBUSY:
    case ETXTBSY:
      return kErrBusy;
    case EXDEV:
      return kErrCrossDevice;
    case ESPIPE:
      return kErrNotSeekable;
    case EEXIST:
      return kErrExists;
    case ENOMEM:
      return kErrNoMemory;
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS:
      return kErrInvalid;
    default:
      return kErrOther;
  }
}

}  // namespace

// Never null: a code without an entry, 0 included, gets the fallback text.
const char* CauseOf(int code) {
  for (const CodeText& c : kCauses) {
    if (c.code == code) return c.text;
  }
  return "unexpected system error";
}

SysError FromErrno(int err) {
  int code = CodeOfErrno(err);
  switch (err) {
    // Four errnos share code 5. EROFS gives 5 with "read-only file system", while EACCES gives 5
    // with the table's "access denied".
    case EISDIR:
      return SysError::Of(code, "is a directory");
    case EROFS:
      return SysError::Of(code, "read-only file system");
    default:
      break;
  }
  // Code 199 stands for every errno without a case, so only the system's own text tells them
  // apart. The std::string keeps a copy, since strerror may reuse its buffer.
  if (code == kErrOther) return SysError::Of(code, std::strerror(err));
  return SysError::Of(code, CauseOf(code));
}

}  // namespace gv
