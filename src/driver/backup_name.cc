#include "driver/backup_name.h"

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

std::string BackupShown(const FileSystem& fs, const WalkedName& menu, const std::string& shown) {
  std::string there = menu.linked ? JoinPath(menu.where, BackupEntry(menu))
                                  : shown.substr(0, BaseNameStart(shown)) + BackupEntry(menu);
  return fs.NamesIgnoreCase() ? UpperText(there) : there;
}

}  // namespace gv
