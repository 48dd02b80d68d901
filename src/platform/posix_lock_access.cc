#include "platform/posix_lock_access.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/posix_file.h"

namespace gv {

namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The POSIX access list, as the system keeps it in an extended attribute.
struct AclEntry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08,
                        kMask = 0x10, kOther = 0x20;
constexpr std::uint16_t kReadWrite = 6;

std::vector<AclEntry> AclOf(const std::vector<char>& bytes) {
  std::vector<AclEntry> entries;
  if (bytes.size() < 4) return entries;
  for (std::size_t at = 4; at + 8 <= bytes.size(); at += 8) {
    AclEntry e;
    std::memcpy(&e.tag, bytes.data() + at, 2);
    std::memcpy(&e.perm, bytes.data() + at + 2, 2);
    std::memcpy(&e.id, bytes.data() + at + 4, 4);
    entries.push_back(e);
  }
  return entries;
}

std::vector<char> BytesOf(const std::vector<AclEntry>& entries) {
  std::vector<char> bytes(4 + 8 * entries.size());
  const std::uint32_t version = 2;
  std::memcpy(bytes.data(), &version, 4);
  std::size_t at = 4;
  for (const AclEntry& e : entries) {
    std::memcpy(bytes.data() + at, &e.tag, 2);
    std::memcpy(bytes.data() + at + 2, &e.perm, 2);
    std::memcpy(bytes.data() + at + 4, &e.id, 4);
    at += 8;
  }
  return bytes;
}

std::vector<char> AccessAclOfDirectory(int dir) {
  char self[48];
  (void)std::snprintf(self, sizeof self, "/proc/self/fd/%d", dir);
  std::vector<char> bytes(1024);
  ssize_t n = ::getxattr(self, kAccessAcl, bytes.data(), bytes.size());
  if (n < 0) return {};
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

// Who may open a lock file: for reading and writing, exactly the accounts
// that may write its directory, and nobody else. A reader who could open
// it could hold a lock on it that keeps every run out.
struct Access {
  uid_t owner;
  gid_t group;
  bool giveOwner;  // root makes it for the directory's owner
  bool giveGroup;
  bool groupWrites;   // the directory's group may write it
  bool othersWrite;   // others may
  mode_t mode;
  std::vector<AclEntry> acl;  // where the directory's list names anybody, or the group writes
};

// Writing a directory takes w and x: w alone lets nobody add a name.
bool Writes(unsigned perm) { return (perm & 3u) == 3u; }

Access AccessFor(int dir, const struct stat& directory, const struct stat& made) {
  Access a{made.st_uid, made.st_gid, false, false, false, false, 0600, {}};
  if (::geteuid() == 0 && directory.st_uid != made.st_uid) {
    a.owner = directory.st_uid;
    a.giveOwner = true;
  }
  // The group class of the mode is the mask where the directory has an
  // access list: nobody of that class may write it where it may not.
  const unsigned mask = (directory.st_mode >> 3) & 7u;
  a.othersWrite = Writes(directory.st_mode & 7u);
  std::vector<AclEntry> entries;
  if (Writes(mask) || a.othersWrite) entries = AclOf(AccessAclOfDirectory(dir));
  unsigned groupObj = mask;
  for (const AclEntry& e : entries) {
    if (e.tag == kGroupObj) groupObj = e.perm;
  }
  a.groupWrites = Writes(groupObj & mask);
  // Every named entry is carried, those that may not write the directory
  // with nothing: each outranks the group and others, which may.
  std::vector<AclEntry> named;
  for (const AclEntry& e : entries) {
    const std::uint16_t perm = Writes(e.perm & mask) ? kReadWrite : 0;
    if ((e.tag == kUser && e.id != a.owner && e.id != directory.st_uid) || e.tag == kGroup) {
      named.push_back({e.tag, perm, e.id});
    }
  }
  // The directory's owner, where the lock file is another's, is judged by
  // the owner's bits, as the system judges her.
  if (a.owner != directory.st_uid) {
    const bool ownerWrites = Writes((directory.st_mode >> 6) & 7u);
    named.insert(named.begin(), {kUser, static_cast<std::uint16_t>(ownerWrites ? kReadWrite : 0),
                                 directory.st_uid});
  }
  if (a.othersWrite) a.mode |= 0006;
  if (a.groupWrites) a.mode |= 0060;
  // The directory's group gets the bits its members have there: where
  // only the group or only others may write it, members would otherwise
  // get those of others; and entries of a list are judged beside it.
  if (a.groupWrites || a.othersWrite || !named.empty()) {
    a.group = directory.st_gid;
    a.giveGroup = made.st_gid != directory.st_gid;
  }
  if (!a.groupWrites && named.empty()) return a;
  // Always an explicit list here, a minimal one where nobody is named:
  // entries that a default list of the directory gave the new file would
  // come alive with the group bits.
  a.acl.push_back({kUserObj, kReadWrite, 0xFFFFFFFFu});
  std::uint16_t groupClass = a.groupWrites ? kReadWrite : 0;
  for (const AclEntry& e : named) {
    if (e.tag == kUser) a.acl.push_back(e);
    groupClass |= e.perm;
  }
  a.acl.push_back({kGroupObj, static_cast<std::uint16_t>(a.groupWrites ? kReadWrite : 0),
                   0xFFFFFFFFu});
  for (const AclEntry& e : named) {
    if (e.tag == kGroup) a.acl.push_back(e);
  }
  if (!named.empty()) a.acl.push_back({kMask, groupClass, 0xFFFFFFFFu});
  a.acl.push_back(
      {kOther, static_cast<std::uint16_t>(a.othersWrite ? kReadWrite : 0), 0xFFFFFFFFu});
  return a;
}

// Where the file cannot have the directory's group: that group's members
// are judged as others, or, where the file's group is theirs, as that
// group, so nobody of the group class may open it, nor others where only
// they but not the group may write the directory.
void WithoutTheGroup(Access* a) {
  const bool othersToo = a->othersWrite && !a->groupWrites;
  a->mode &= static_cast<mode_t>(othersToo ? 0700 : 0707);
  for (AclEntry& e : a->acl) {
    if (e.tag == kGroupObj || (e.tag == kOther && othersToo)) e.perm = 0;
  }
}

}  // namespace

SysError GiveLockFileAccess(int dir, int fd, struct stat* madeAs, std::string* lockedOut) {
  struct stat directory;
  if (CachedStat(dir, "", AT_EMPTY_PATH, &directory) != 0) return FromErrno(errno);
  if (CachedStat(fd, "", AT_EMPTY_PATH, madeAs) != 0) return FromErrno(errno);
  const struct stat& made = *madeAs;
  Access a = AccessFor(dir, directory, made);
  if (a.giveOwner || a.giveGroup) {
    if (::fchown(fd, a.giveOwner ? a.owner : static_cast<uid_t>(-1),
                 a.giveGroup ? a.group : static_cast<gid_t>(-1)) != 0) {
      // A group this run's user is no member of: it gets no access, and
      // its members must wait for, or replace, a lock file they cannot
      // open, as for one of another account.
      if (a.giveOwner || errno != EPERM) return FromErrno(errno);
      WithoutTheGroup(&a);
      *lockedOut = "it cannot have the directory's group";
    }
  }
  if (!a.acl.empty()) {
    std::vector<char> bytes = BytesOf(a.acl);
    if (::fsetxattr(fd, kAccessAcl, bytes.data(), bytes.size(), 0) == 0) {
      // Nobody named: the mode says it all, and the system keeps no list.
      if (a.acl.size() <= 3) return SysError::None();
      // Read back: a file system may keep less than it was given.
      std::vector<char> kept(bytes.size() + 64);
      ssize_t n = ::fgetxattr(fd, kAccessAcl, kept.data(), kept.size());
      if (n >= 0) kept.resize(static_cast<std::size_t>(n));
      if (n < 0 || kept != bytes) *lockedOut = "the file system did not keep its access list";
      return SysError::None();
    }
    // A file system without access lists has no default ones either: the
    // permission bits say it all, but not for the entries of the list.
    if (errno != ENOTSUP && errno != ENOSYS) return FromErrno(errno);
    if (a.acl.size() > 3) *lockedOut = "the file system keeps no access list";
  }
  if ((made.st_mode & 07777) != a.mode && ::fchmod(fd, a.mode) != 0) return FromErrno(errno);
  return SysError::None();
}


}  // namespace gv
