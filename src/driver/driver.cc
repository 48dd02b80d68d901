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

// The modes: the option that asks for one, how many operands it takes,
// and its usage line. The last, with no option, is the install; a new mode
// is a line here and a case in RunOnMenu.
struct ModeEntry {
  const char* option;
  Mode mode;
  std::size_t operands;
  std::string (*usage)();
};

constexpr ModeEntry kModes[] = {
    {"--check", Mode::kCheck, 2, CheckUsageLine},
    {"--remove", Mode::kRemove, 1, RemoveUsageLine},
    {nullptr, Mode::kInstall, 2, UsageLine},
};

const ModeEntry& InstallEntry() { return kModes[std::size(kModes) - 1]; }

const ModeEntry* ModeOption(const std::string& word) {
  for (const ModeEntry& entry : kModes) {
    if (entry.option != nullptr && word == entry.option) return &entry;
  }
  return nullptr;
}

// What the options in front of the operands ask for.
struct Options {
  const ModeEntry* mode = &InstallEntry();
  bool help = false;
  bool version = false;
  std::size_t operandsAt = 0;  // where the operands begin
};

// Reads the options: every argument in front of the first operand that
// begins with "-" (but "-" alone), up to "--", which ends them, so that a
// menu whose name begins with "-" can be given behind it. --help and
// --version answer whatever else is there; an unknown option, or two
// modes, refuse the command line (64). `options->mode` is what was read
// up to a refusal, for the banner and the usage line.
Step ReadOptions(const std::vector<std::string>& args, Options* options) {
  // As Windows users type it, and only alone: elsewhere it may be a name.
  if (args.size() == 1 && args[0] == "/?") options->help = true;
  std::size_t at = 0;
  Step refused;
  for (; at < args.size(); ++at) {
    const std::string& word = args[at];
    if (word == "--") {
      ++at;
      break;
    }
    if (word.size() < 2 || word[0] != '-') break;
    if (word == "--help" || word == "-h") {
      options->help = true;
    } else if (word == "--version" || word == "-V") {
      options->version = true;
    } else if (refused) {
      continue;
    } else if (const ModeEntry* mode = ModeOption(word)) {
      if (options->mode->option != nullptr) {
        refused = Stop{kExitUsage, {TwoModesLine(options->mode->option, word), mode->usage()}};
      }
      options->mode = mode;
    } else {
      refused = Stop{kExitUsage, {UnknownOptionLine(word), options->mode->usage()}};
    }
  }
  options->operandsAt = at;
  return refused;
}

// Reads the operands into `*request`, or refuses them. `inexact` counts
// among the operands.
Step ReadArguments(const std::vector<std::string>& operands, const ModeEntry& entry, int inexact,
                   const FileSystem& fs, Request* request) {
  const Mode mode = entry.mode;
  if (operands.size() != entry.operands) return Refused(kExitUsage, entry.usage());
  // The directory follows the menu's name.
  constexpr std::size_t kMenuAt = 0;
  // Such a name could only be passed on approximately, and would then name
  // another file (or put another directory into the block).
  if (inexact >= 0) {
    const bool menu = static_cast<std::size_t>(inexact) == kMenuAt;
    return Refused(kExitUsage, menu ? MenuNameInexactLine() : PrefixInexactLine());
  }
  request->mode = mode;
  request->menuPath = operands[kMenuAt];
  request->shown = fs.NamesIgnoreCase() ? UpperText(request->menuPath) : request->menuPath;
  if (mode == Mode::kRemove) return kGoOn;
  const std::string& prefix = operands[kMenuAt + 1];
  std::string refused = PrefixRefusal(prefix);
  if (!refused.empty()) return Refused(kExitUsage, refused);
  request->typedPrefix = prefix;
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
  Options options;
  Step refused = ReadOptions(args, &options);
  if (!refused && (options.help || options.version)) {
    return Finish(console,
                  Stop{kExitModified, options.help ? HelpText() : VersionText(), Voice::kText});
  }
  const ModeEntry& mode = *options.mode;
  // A check answers scripts: its one line alone on standard output,
  // without the banner.
  if (mode.mode != Mode::kCheck) {
    if (!Tell(console, BannerLines(), Stream::kOutput)) return kExitInterrupted;
    // Where the banner could not be written, neither could the report:
    // the run stops before the menu is touched, with the failure's status.
    Stream lost = Stream::kOutput;
    if (console.WriteFailure(&lost).Failed()) return Finish(console, Stop{});
  }
  if (refused) return Finish(console, *refused);
  const std::vector<std::string> operands(args.begin() + static_cast<long>(options.operandsAt),
                                          args.end());
  const int inexactOperand = inexact < 0 ? -1 : inexact - static_cast<int>(options.operandsAt);
  Request request;
  refused = ReadArguments(operands, mode, inexactOperand, fs, &request);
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
