#include "driver/backup_name.h"

#include <vector>

#include "menu/menu_text.h"
#include "platform/path.h"

namespace gv {

std::string BackupName(const std::string& menuName) {
  std::size_t base = BaseNameStart(menuName);
  // Three characters: code points where the name is UTF-8, as every name
  // on Windows and most on Linux are; bytes where it is not.
  std::size_t keep = LastCodePoints(menuName, base, 3);
  if (keep == std::string::npos) keep = menuName.size() - base > 3 ? menuName.size() - 3 : base;
  return menuName.substr(0, keep) + "GV$";
}

std::string BackupEntry(const WalkedName& menu) { return BackupName(menu.entry); }

std::string BackupShown(const FileSystem& fs, const WalkedName& menu, const std::string& shown,
                        const std::string& entry) {
  const std::string name = entry.empty() ? BackupEntry(menu) : entry;
  std::string there =
      menu.linked ? JoinPath(menu.where, name) : shown.substr(0, BaseNameStart(shown)) + name;
  return fs.NamesIgnoreCase() ? UpperText(there) : there;
}

std::string BackupInAnotherCase(Directory& dir, const std::string& entry) {
  FileInfo info;
  // Only where the name itself is surely not there.
  if (dir.Identify(entry, &info).code != kErrFileNotFound) return "";
  std::vector<std::string> names;
  if (dir.List(&names).Failed()) return "";
  const std::string upper = UpperText(entry);
  std::string found;
  for (const std::string& name : names) {
    if (name.size() != entry.size() || name == entry || UpperText(name) != upper) continue;
    if (!found.empty()) return "";
    found = name;
  }
  return found;
}

}  // namespace gv
