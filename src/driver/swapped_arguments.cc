#include "driver/swapped_arguments.h"

#include "driver/messages.h"
#include "platform/sys_error.h"

namespace gv {

Stop WithSwappedHint(FileSystem& fs, const Request& request, Stop stop) {
  const bool missing = stop.status == kErrFileNotFound || stop.status == kErrPathNotFound;
  if (request.mode == Mode::kRemove || !missing) return stop;
  // Walked as a menu would be: the hint never follows a link a run would
  // refuse, and it reads nothing.
  WalkedName found;
  if (fs.Walk(request.typedPrefix, &found).Failed() || !found.info.regular) return stop;
  const char* command = request.mode == Mode::kCheck ? "gvmenu --check " : "gvmenu ";
  stop.lines.push_back(ArgumentsSwappedLine(command, request.menuPath, request.typedPrefix));
  return stop;
}

}  // namespace gv
