#include "replace/leftovers.h"

#include <algorithm>

#include "menu/menu_text.h"
#include "platform/path.h"

namespace gv {

namespace {

constexpr const char* kTag = "gvnew";

bool SameName(const FileSystem& fs, const std::string& a, const std::string& b) {
  return fs.NamesIgnoreCase() ? UpperText(a) == UpperText(b) : a == b;
}

bool IsTempName(const FileSystem& fs, const std::string& entry, const std::string& name) {
  return fs.NamesIgnoreCase() ? IsTempNameOf(UpperText(entry), UpperText(name))
                              : IsTempNameOf(entry, name);
}

// Why the leftover `info` must stay, or "" where it may go.
std::string KeptBecause(FileSystem& fs, const FileInfo& info, const FileInfo& menu,
                        const FileInfo* backup) {
  if (!info.regular || info.symlink) return "not a regular file";
  if (SameFile(info, menu) || (backup != nullptr && SameFile(info, *backup))) return "";
  // Root's is a deployment run's, never a colleague's text: it goes as the
  // runner's own would, where the directory lets her remove it.
  if (info.owner == fs.CurrentUser() || info.owner == 0 || fs.IsSuperUser()) return "";
  return "it belongs to " + fs.OwnerName(info.owner);
}

}  // namespace

bool IsTempNameOf(const std::string& entry, const std::string& name) {
  const std::string tag = std::string(".") + kTag;
  std::size_t at = name.rfind(tag);
  if (at == std::string::npos) return false;
  const std::string number = name.substr(at + tag.size());
  if (!number.empty() &&
      (number[0] == '0' || number.find_first_not_of("0123456789") != std::string::npos)) {
    return false;
  }
  return WithSuffix(entry, tag + number) == name;
}

std::vector<Leftover> RemoveLeftovers(FileSystem& fs, Directory& dir, const std::string& menu,
                                      const FileInfo& menuInfo, const std::string& backup,
                                      HeldLocks* locks) {
  std::vector<Leftover> found;
  FileInfo info;
  std::vector<std::string> names;
  if (dir.List(&names).Failed()) return found;
  FileInfo backupInfo;
  const bool backupThere = !dir.Stat(backup, &backupInfo).Failed() && backupInfo.regular;
  for (const std::string& name : names) {
    if (SameName(fs, name, menu) || SameName(fs, name, backup)) continue;
    if (!IsTempName(fs, menu, name) && !IsTempName(fs, backup, name)) continue;
    SysError e = dir.Stat(name, &info);
    if (e.code == kErrFileNotFound) continue;
    if (!e.Failed()) {
      std::string kept = KeptBecause(fs, info, menuInfo, backupThere ? &backupInfo : nullptr);
      if (!kept.empty()) e = SysError::Of(kErrAccessDenied, kept);
    }
    // Between the look and the removal only somebody who may write the
    // directory can put another file at the name, and what she put there
    // she may lose: removing a name never takes away a file's other names.
    if (!e.Failed() && StillHeld(locks).Failed()) break;
    if (!e.Failed()) e = dir.Remove(name);
    if (e.code == kErrFileNotFound) continue;
    found.push_back({name, e});
  }
  std::sort(found.begin(), found.end(),
            [](const Leftover& a, const Leftover& b) { return a.name < b.name; });
  return found;
}

}  // namespace gv
