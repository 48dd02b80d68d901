#include "platform/posix_attributes.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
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
    // Nothing there (most files): no second question for it.
    if (n == 0) {
      out->clear();
      return SysError::None();
    }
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

std::vector<std::string> NamesIn(const std::vector<char>& list) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size(); at += std::strlen(list.data() + at) + 1) {
    if (list[at] != '\0') names.emplace_back(list.data() + at);
  }
  return names;
}

void Note(AttributeCopy* result, const std::string& name, const SysError& e) {
  if (name == kAccessAcl) {
    result->accessRules = e;
  } else if (!result->other.Failed()) {
    result->other = e;
    result->otherName = name;
  }
}

// Takes from `toFd` what `keep` does not name: entries its directory's
// default ACL gave it, or attributes of a file it was before.
void RemoveOthers(int toFd, const std::vector<std::string>& keep, AttributeCopy* result) {
  std::vector<char> list;
  SysError e = FetchAll([&](char* b, std::size_t n) { return ::flistxattr(toFd, b, n); }, &list);
  if (e.Failed()) {
    if (!NoAttributesHere(errno)) Note(result, kAccessAcl, e);
    return;
  }
  for (const std::string& name : NamesIn(list)) {
    if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
    if (::fremovexattr(toFd, name.c_str()) != 0 && errno != ENODATA) {
      Note(result, name, FromErrno(errno));
    }
  }
}

// The call and its cause, for a report that names the file.
SysError Named(const char* call, const SysError& e) {
  return SysError::Of(e.code, std::string(call) + ": " + e.cause);
}

// Where the source's attributes cannot be listed (a file-server client
// whose listxattr fails or times out), the access rules are asked for by
// name: they are what must be kept. The others cannot be known, which is
// only worth a warning; nor is the new file's own list asked for, which
// would fail alike: its ACL, the one a directory's default could give it,
// goes by name.
void CopyAccessRulesOnly(int fromFd, int toFd, const SysError& listed, AttributeCopy* result) {
  std::vector<char> acl;
  SysError e = FetchAll(
      [&](char* b, std::size_t n) { return ::fgetxattr(fromFd, kAccessAcl, b, n); }, &acl);
  if (e.Failed() && errno != ENODATA && !NoAttributesHere(errno)) {
    result->accessRules = Named("getxattr", e);
    result->ofSource = true;
    return;
  }
  if (e.Failed()) {
    if (::fremovexattr(toFd, kAccessAcl) != 0 && errno != ENODATA && !NoAttributesHere(errno)) {
      result->accessRules = Named("removexattr", FromErrno(errno));
    }
  } else if (::fsetxattr(toFd, kAccessAcl, acl.data(), acl.size(), 0) != 0) {
    result->accessRules = Named("setxattr", FromErrno(errno));
  }
  result->other = Named("listxattr", listed);
  result->otherName = "";
}

// Whether the file system of `fd` says it keeps no extended attributes at
// all: neither an access list nor a user attribute can even be asked for.
// Asked before the list, since some file-server clients' listxattr hangs
// and takes the whole share down with it (smbnetfs) where every other
// question about attributes is answered at once.
bool KeepsNone(int fd) {
  if (::fgetxattr(fd, kAccessAcl, nullptr, 0) >= 0 || !NoAttributesHere(errno)) return false;
  return ::fgetxattr(fd, "user.gvmenu", nullptr, 0) < 0 && NoAttributesHere(errno);
}

}  // namespace

AttributeCopy CopyExtendedAttributes(int fromFd, int toFd) {
  AttributeCopy result;
  // Nothing to carry, nor anything the new file could have been given.
  if (KeepsNone(fromFd)) return result;
  std::vector<char> names;
  SysError e = FetchAll([&](char* b, std::size_t n) { return ::flistxattr(fromFd, b, n); }, &names);
  if (e.Failed()) {
    // A file system without extended attributes has no ACL either, and the
    // new file must have none.
    if (NoAttributesHere(errno)) {
      RemoveOthers(toFd, {}, &result);
    } else {
      CopyAccessRulesOnly(fromFd, toFd, e, &result);
    }
    return result;
  }
  std::vector<std::string> kept = NamesIn(names);
  RemoveOthers(toFd, kept, &result);
  for (const std::string& each : kept) {
    const char* name = each.c_str();
    std::vector<char> value;
    e = FetchAll([&](char* b, std::size_t n) { return ::fgetxattr(fromFd, name, b, n); }, &value);
    // One that went away meanwhile has nothing to carry.
    if (e.Failed() && errno == ENODATA) continue;
    // The menu's own value could not be read: the menu is the file to name.
    if (e.Failed() && each == kAccessAcl) {
      result.accessRules = Named("getxattr", e);
      result.ofSource = true;
      continue;
    }
    if (!e.Failed() && ::fsetxattr(toFd, name, value.data(), value.size(), 0) != 0) {
      e = FromErrno(errno);
    }
    if (!e.Failed()) continue;
    Note(&result, each, e);
  }
  return result;
}

}  // namespace gv
