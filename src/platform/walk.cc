// The walk of a name: a component at a time, each looked at once from the
// directory held before it, so that nobody who renames things meanwhile can
// make the run end anywhere but where the links it judged lead.
#include <cerrno>
#include <deque>

#include "platform/file_system.h"
#include "platform/path.h"

namespace gv {

namespace {

// As many as Linux follows in one name.
constexpr int kMostLinks = 40;

std::deque<std::string> Components(const std::string& text) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('/', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // "dir/" must be a directory: the "." behind it says so.
  if (!text.empty() && text.back() == '/') parts.emplace_back(".");
  return parts;
}

// Whose say a symbolic link is: its owner's, unless that is root or this
// run's user; then the owner of the directory it lies in, who may have put
// it there from elsewhere in her directory.
std::uint32_t SayOf(const FileSystem& fs, const FileInfo& link, const FileInfo& dir) {
  auto trusted = [&](std::uint32_t id) { return id == 0 || id == fs.CurrentUser(); };
  if (!trusted(link.owner)) return link.owner;
  return trusted(dir.owner) ? fs.CurrentUser() : dir.owner;
}

constexpr const char* kOthersMayWrite = "in a directory that others may write";

SysError Refused(WalkedName* out, const char* why) {
  out->refusal = why;
  return SysError::Of(kErrAccessDenied, "a symbolic link of another user");
}

}  // namespace

SysError JudgeWalked(WalkedName* walked, const FileInfo& dir, const FileInfo& file) {
  if (!walked->bound) return SysError::None();
  const std::uint32_t her = walked->boundOwner;
  if (file.owner != her) return Refused(walked, "to a file that is not theirs");
  // Her own directory only: whatever the run makes, replaces or removes
  // there, she could have done herself. A directory that others may write
  // too is not enough (a sticky one keeps her from replacing their files,
  // an ACL or the group's bits may keep her out altogether).
  if (dir.owner != her) return Refused(walked, "into a directory that is not theirs");
  return SysError::None();
}

SysError FileSystem::Walk(const std::string& path, WalkedName* out) {
  *out = WalkedName();
  if (path.empty()) return SysError::Of(kErrFileNotFound, CauseOf(kErrFileNotFound));
  // "acad.mnu/" names a directory or nothing, never the file acad.mnu.
  if (path.back() == '/') return SysError::Of(kErrAccessDenied, "not a file");
  std::unique_ptr<Directory> dir;
  bool fromRoot = path[0] == '/';
  SysError e = fromRoot ? OpenRootDirectory(&dir) : OpenCurrentDirectory(&dir);
  if (e.Failed()) return e;
  std::deque<std::string> todo = Components(path);
  int links = 0;
  while (!todo.empty()) {
    std::string name = todo.front();
    todo.pop_front();
    const bool last = todo.empty();
    if (name == "." && !last) continue;
    FileInfo info;
    std::string target;
    std::unique_ptr<Directory> into;
    e = dir->Step(name, &info, &target, &into);
    if (e.Failed()) {
      // Only the last name may be missing for a file that is missing.
      if (e.code == kErrFileNotFound && !last) return FromErrno(ENOTDIR);
      return e;
    }
    if (info.symlink) {
      if (++links > kMostLinks) return SysError::Of(kErrSymlinkLoop, CauseOf(kErrSymlinkLoop));
      FileInfo here;
      e = dir->Info(&here);
      if (e.Failed()) return e;
      std::uint32_t say = SayOf(*this, info, here);
      const std::string shown = JoinPath(dir->Path(), name);
      // A link of root's or of this run's user in a directory that others
      // may write too is anybody's say: one of them may have moved it there,
      // or made it a second name of such a link from elsewhere.
      if (say == CurrentUser() && (here.mode & 0022) != 0) {
        out->boundLink = shown;
        out->boundOwner = info.owner;
        return Refused(out, kOthersMayWrite);
      }
      if (say != CurrentUser()) {
        const bool second = out->bound && out->boundOwner != say;
        if (!out->bound || second) {
          out->boundLink = shown;
          out->boundByPlace = say != info.owner;
        }
        out->bound = true;
        out->boundOwner = say;
        if (second) return Refused(out, "after a link of another user");
      }
      out->linked = true;
      if (target.empty()) return SysError::Of(kErrFileNotFound, CauseOf(kErrFileNotFound));
      if (target[0] == '/') {
        e = OpenRootDirectory(&dir);
        if (e.Failed()) return e;
      }
      std::deque<std::string> more = Components(target);
      todo.insert(todo.begin(), more.begin(), more.end());
      continue;
    }
    if (last) {
      // A directory at the end is described, as any other file that is no
      // menu is, for the caller to refuse.
      out->dir = std::move(dir);
      out->entry = name;
      out->where = out->dir->Path();
      out->info = info;
      if (!out->bound) return SysError::None();
      FileInfo held;
      e = out->dir->Info(&held);
      if (!e.Failed()) e = JudgeWalked(out, held, info);
      return e;
    }
    if (!info.directory || !into) return FromErrno(ENOTDIR);
    dir = std::move(into);
  }
  return SysError::Of(kErrFileNotFound, CauseOf(kErrFileNotFound));
}

}  // namespace gv
