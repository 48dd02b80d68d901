#include "platform/posix_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace gv {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The whole of a list or a value whose size may change between the calls
// that measure and fetch it.
template <typename Fetch>
SysError FetchAll(Fetch fetch, std::vector<char>* out) {
  for (int tries = 0; tries < 8; ++tries) {
    ssize_t n = fetch(nullptr, 0);
    if (n < 0) return FromErrno(errno);
    out->resize(static_cast<std::size_t>(n) + 1);
    n = fetch(out->data(), out->size());
    if (n >= 0) {
      out->resize(static_cast<std::size_t>(n));
      return SysError::None();
    }
    if (errno != ERANGE) return FromErrno(errno);
  }
  return FromErrno(ERANGE);
}

bool NoAttributesHere(int err) { return err == ENOTSUP || err == ENOSYS; }

}  // namespace

AttributeCopy CopyExtendedAttributes(int fromFd, int toFd) {
  AttributeCopy result;
  std::vector<char> names;
  SysError e = FetchAll([&](char* b, std::size_t n) { return ::flistxattr(fromFd, b, n); }, &names);
  if (e.Failed()) {
    // A file system without extended attributes has no ACL either.
    if (!NoAttributesHere(errno)) result.accessRules = e;
    return result;
  }
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
    const char* name = names.data() + at;
    if (*name == '\0') continue;
    bool isAcl = std::strcmp(name, kAccessAcl) == 0;
    std::vector<char> value;
    e = FetchAll([&](char* b, std::size_t n) { return ::fgetxattr(fromFd, name, b, n); }, &value);
    // One that went away meanwhile has nothing to carry.
    if (e.Failed() && errno == ENODATA) continue;
    if (!e.Failed() && ::fsetxattr(toFd, name, value.data(), value.size(), 0) != 0) {
      e = FromErrno(errno);
    }
    if (!e.Failed()) continue;
    if (isAcl) {
      result.accessRules = e;
    } else if (!result.other.Failed()) {
      result.other = e;
      result.otherName = name;
    }
  }
  return result;
}

}  // namespace gv
