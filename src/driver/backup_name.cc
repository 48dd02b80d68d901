#include "driver/backup_name.h"

#include "platform/path.h"

namespace gv {

std::string BackupName(const std::string& menuName) {
  std::size_t base = BaseNameStart(menuName);
  std::size_t keep = menuName.size() - base > 3 ? menuName.size() - 3 : base;
  return menuName.substr(0, keep) + "GV$";
}

}  // namespace gv
