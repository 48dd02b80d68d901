/*
 * Builds the check's answer line from the scan and names passed in, without reading the menu
 * itself. CheckLine and the longer UnwritableLine share one finding, so a menu is described alike
 * whether or not a run could update it.
 */
#include "driver/check_lines.h"

namespace gv {

namespace {

// What the menu holds and what a run would do, without the word for
// scripts and the full stop.
std::string Finding(const std::string& menuName, const std::string& prefix, const MenuScan& scan) {
  const std::string theOne = "the one for " + prefix;
  switch (scan.state) {
    case BlockState::kInstalled:
      return menuName + " holds the GLENTAVOR menu for " + prefix + "; a run would change nothing";
    case BlockState::kOtherDirectory:
      return menuName + " holds the GLENTAVOR menu for " + scan.otherPrefix +
             "; a run would replace it with " + theOne;
    case BlockState::kNotWhole:
      return menuName +
             " holds a GLENTAVOR menu that is cut short or edited; a run would replace it with " +
             theOne;
    case BlockState::kNoBlock:
      return menuName + " holds no GLENTAVOR menu; a run would add " + theOne;
    // Leaves the switch for the return below it. With no default, a compiler that warns about
    // unhandled enumerators can point out a state added later.
    case BlockState::kOwnPop10:
      break;
  }
  return menuName +
         " has a POP10 section of its own; a run would leave it alone and install nothing";
}

const char* WordOf(BlockState state) {
  switch (state) {
    case BlockState::kInstalled:
      return "installed: ";
    case BlockState::kOtherDirectory:
    // Both states get one word because a run replaces the block in either; only the finding tells
    // them apart.
    case BlockState::kNotWhole:
      return "outdated: ";
    case BlockState::kNoBlock:
      return "absent: ";
    case BlockState::kOwnPop10:
      break;
  }
  return "own-pop10: ";
}

constexpr const char* kUnwritable = "unwritable: ";

}  // namespace

std::string CheckLine(const std::string& menuName, const std::string& prefix,
                      const MenuScan& scan) {
  // For acad.mnu without a block and the prefix D:/GV: "absent: acad.mnu holds no GLENTAVOR menu;
  // a run would add the one for D:/GV."
  return WordOf(scan.state) + Finding(menuName, prefix, scan) + ".";
}

std::string UnwritableLine(const std::string& menuName, const SysError& why) {
  // The conversion to std::string is needed, since two C strings cannot be joined with +.
  return kUnwritable + std::string("a run cannot open ") + menuName + " for update: " + why.cause +
         ".";
}

std::string UnwritableLine(const std::string& menuName, const std::string& prefix,
                           const MenuScan& scan, const std::string& what, const SysError& why) {
  // `what` must start with a bare verb to follow "cannot", and the cause needs no full stop of its
  // own. The "but" fits only states where a run would change the menu.
  return kUnwritable + Finding(menuName, prefix, scan) + ", but cannot " + what + ": " + why.cause +
         ".";
}

}  // namespace gv
