#include "driver/driver.h"

#include <iterator>
#include <new>

#include "driver/check.h"
#include "driver/glentavor_directory.h"
#include "driver/hold_files.h"
#include "driver/messages.h"
#include "driver/reports.h"
#include "driver/request.h"
#include "driver/run.h"
#include "menu/fatal_io_error.h"
#include "menu/menu_text.h"

namespace gv {

namespace {

// The modes: the option that asks for one (only as the first argument:
// with two plain arguments any name is a menu), how many arguments it takes
// with the option, and its usage line. The last, with no option, is the
// install; a new mode is a line here and a case in RunOnMenu.
struct ModeEntry {
  const char* option;
  Mode mode;
  std::size_t arguments;
  std::string (*usage)();
};

constexpr ModeEntry kModes[] = {
    {"--check", Mode::kCheck, 3, CheckUsageLine},
    {"--remove", Mode::kRemove, 2, RemoveUsageLine},
    {nullptr, Mode::kInstall, 2, UsageLine},
};

const ModeEntry& ModeOf(const std::string& first) {
  for (const ModeEntry& entry : kModes) {
    if (entry.option == nullptr || first == entry.option) return entry;
  }
  return kModes[std::size(kModes) - 1];
}

// Reads the arguments behind the option into `*request`, or refuses them.
Step ReadArguments(const std::vector<std::string>& args, const ModeEntry& entry, int inexact,
                   const FileSystem& fs, Request* request) {
  const Mode mode = entry.mode;
  if (args.size() != entry.arguments) return Refused(kExitUsage, entry.usage());
  // Where the menu's name stands among the arguments; the directory follows.
  const std::size_t menuAt = mode == Mode::kInstall ? 0 : 1;
  // Such a name could only be passed on approximately, and would then name
  // another file (or put another directory into the block).
  if (inexact >= 0) {
    const bool menu = static_cast<std::size_t>(inexact) == menuAt;
    return Refused(kExitUsage, menu ? MenuNameInexactLine() : PrefixInexactLine());
  }
  request->mode = mode;
  request->menuPath = args[menuAt];
  request->shown = fs.NamesIgnoreCase() ? UpperText(request->menuPath) : request->menuPath;
  if (mode == Mode::kRemove) return kGoOn;
  const std::string& prefix = args[menuAt + 1];
  std::string refused = PrefixRefusal(prefix);
  if (!refused.empty()) return Refused(kExitUsage, refused);
  request->prefix = UpperText(PrefixAsWritten(prefix));
  return kGoOn;
}

// Says `stop`. Where saying it runs out of memory, the line that says so is
// tried instead; the status is then 158, whatever could be said.
int FinishOrOutOfMemory(Console& console, const Stop& stop, const std::string& menu,
                        bool replacing) {
  try {
    return Finish(console, stop);
  } catch (const std::bad_alloc&) {
  }
  try {
    return Finish(console, OutOfMemoryStop(menu, replacing));
  } catch (const std::bad_alloc&) {
  }
  return kErrNoMemory;
}

// The run on the menu, and what it says at its end, said while the run
// still holds its files and locks. A fatal I/O error ends any mode here,
// and so does running out of memory.
int RunOnMenu(FileSystem& fs, Console& console, const Request& request) {
  RunHold hold;
  Stop stop;
  try {
    stop = request.mode == Mode::kCheck ? CheckMenu(fs, request, &hold)
                                        : RewriteAndReplace(fs, console, request, &hold);
  } catch (const FatalIoError& e) {
    if (request.mode == Mode::kCheck) {
      stop = CheckFailed(e, request);
    } else {
      // A partial work file is of no use, and may fill the disk it is on.
      (void)DropWorkFile(&hold);
      stop = FatalStop(e, request.shown, kWorkFileName, fs.CurrentDirectory());
    }
  } catch (const std::bad_alloc&) {
    // The road of a fatal I/O error: nothing of the run's stays behind. The
    // locks go with `hold`, once the line is said.
    (void)DropWorkFile(&hold);
    stop = OutOfMemoryStop(request.shown, hold.replacing);
  }
  return FinishOrOutOfMemory(console, stop, request.shown, hold.replacing);
}

// The run for the mode the arguments ask for.
int RunMode(const std::vector<std::string>& args, FileSystem& fs, Console& console, int inexact) {
  // --help and --version only as the one argument.
  const std::string first = args.empty() ? "" : args[0];
  if (args.size() == 1) {
    bool help = first == "--help" || first == "/?";  // the latter as Windows users type it
    if (help || first == "--version") {
      return Finish(console, Stop{kExitModified, help ? HelpText() : VersionText(), Voice::kText});
    }
  }
  const ModeEntry& mode = ModeOf(first);
  if (mode.mode == Mode::kCheck) {
    // A check answers scripts: its one line alone on standard output,
    // without the banner.
    console.ForScripts();
  } else if (!Tell(console, BannerLines())) {
    return kExitInterrupted;
  }
  Request request;
  Step refused = ReadArguments(args, mode, inexact, fs, &request);
  if (refused) return Finish(console, *refused);
  return RunOnMenu(fs, console, request);
}

}  // namespace

int RunMenuModifier(const std::vector<std::string>& args, FileSystem& fs, Console& console,
                    int inexact) {
  try {
    return RunMode(args, fs, console, inexact);
  } catch (const std::bad_alloc&) {
    // Before the run on the menu began, or while what it made was dropped.
    return FinishOrOutOfMemory(console, OutOfMemoryStop("", false), "", false);
  }
}

}  // namespace gv
