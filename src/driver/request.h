// What the command line asks of a run, once its arguments have passed.
#ifndef GVMENU_DRIVER_REQUEST_H_
#define GVMENU_DRIVER_REQUEST_H_

#include <string>

namespace gv {

enum class Mode {
  kInstall,  // gvmenu MENU-FILE GLENTAVOR-DIRECTORY: the block goes in
  kCheck,    // --check: says what a run would do, and writes nothing
  kRemove,   // --remove: the block comes out, as safely as it goes in
};

struct Request {
  Mode mode = Mode::kInstall;
  // The menu is worked on under the name as typed, on every system: a folder
  // that tells case apart (NTFS can, per folder) may hold an unrelated
  // ACAD.MNU beside acad.mnu.
  std::string menuPath;
  // The menu's name as every report shows it: upper-cased where names
  // ignore case, as on DOS; as typed elsewhere, where that is the name on
  // disk.
  std::string shown;
  // The GLENTAVOR directory as the block names it, upper-cased; "" for a
  // removal.
  std::string prefix;
  // The GLENTAVOR directory as typed, for the lines that name it.
  std::string typedPrefix;
};

}  // namespace gv

#endif  // GVMENU_DRIVER_REQUEST_H_
