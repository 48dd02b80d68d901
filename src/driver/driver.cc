#include "driver/driver.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "driver/backup_name.h"
#include "driver/deploy.h"
#include "driver/deploy_reports.h"
#include "driver/glentavor_directory.h"
#include "driver/hold_files.h"
#include "driver/reports.h"
#include "menu/run_state.h"
#include "menu/fatal_io_error.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/rewrite.h"
#include "platform/path.h"
#include "replace/replace_menu.h"

namespace gv {

namespace {

constexpr const char* kMenuNameInexact =
    "==> The menu file name is not valid Unicode (it holds a lone surrogate), so it cannot "
    "name a file exactly.";
constexpr const char* kPrefixInexact =
    "==> The GLENTAVOR directory is not valid Unicode (it holds a lone surrogate), so it "
    "cannot be written into the menu as given.";

// Runs the pass from the held menu into the held work file; a failure
// throws FatalIoError.
void RewriteIntoWorkFile(File& menu, File& work, std::uint64_t menuSize, RunState& state) {
  // Big buffers mean fewer, larger reads and writes; a small menu needs
  // none bigger than itself, and is spared the memory they would take.
  constexpr std::uint64_t kSmallest = std::uint64_t{64} << 10;
  auto size = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(menuSize + 1, kSmallest, LineReader::kDefaultBufferSize));
  LineReader in(menu, size);
  LineWriter out(work, size);
  RewriteMenu(in, out, state);
  out.Flush();
}

bool SayAll(Console& console, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!console.WriteLine(line)) return false;
  }
  return true;
}

// The fatal I/O error's two lines, the one that scripts read and the one
// that tells the user what failed where; answers the exit status.
int SayFatal(FileSystem& fs, Console& console, const FatalIoError& e, const std::string& menu) {
  console.WriteRaw(FatalMessage(e.code(), e.place()));
  console.WriteRaw(FatalIoLine(e.place(), e.what(), menu, kWorkFileName, fs.CurrentDirectory()));
  return e.code();
}

// Says a report, and the note on the GLENTAVOR directory behind it; answers
// `status`, or the interrupt status when a Ctrl-C came meanwhile.
int Report(Console& console, std::vector<std::string> report, const RunState& state, int status) {
  std::vector<std::string> note = PrefixNote(state.pathPrefix);
  report.insert(report.end(), note.begin(), note.end());
  return SayAll(console, report) ? status : kExitInterrupted;
}

// The run from the menu's name to the report; `shown` is the menu's name
// as the reports show it.
int RewriteAndReplace(FileSystem& fs, Console& console, const std::string& menuPath,
                      const std::string& shown, RunState& state) {
  RunHold hold;
  hold.deadline = std::chrono::steady_clock::now() + fs.TurnWait();
  RemovalPlan removal;
  ReportNames names{shown, "", kWorkFileName};
  try {
    int taken = FindMenu(fs, console, menuPath, shown, MenuUse::kUpdate, &hold);
    if (taken != kTaken) return taken;
    // Most runs find their block in place (a login's run): they decide
    // from one read, and take no turn and write nothing at all.
    bool changed = false;
    taken = LookAtMenu(console, shown, MenuUse::kUpdate, &hold, &changed);
    if (taken != kTaken) return taken;
    if (!changed && !state.removing) {
      taken = SettleWithoutTurns(console, shown, hold, state);
      if (taken != kTaken) return taken;
    }
    // The run goes on to write. Where the system lets others write a file
    // that is open, the look's file serves the pass too, if the name still
    // leads to it under the turns: the menu is not read from the file
    // server a second time. Elsewhere the menu is opened anew, so that
    // nobody writes it while the pass reads it, and the look's file goes,
    // with the test that the menu may be updated.
    if (hold.menu.file && fs.RenameNeedsTargetClosed()) {
      ThrowIfFailed(hold.menu.file->Close(), kPlaceProbeClose);
      hold.menu.file.reset();
    }
    // Before the turns: a menu that is the work file would wait for itself.
    taken = RefuseNameClash(fs, console, shown, &hold);
    if (taken != kTaken) return taken;
    taken = TakeMenu(fs, console, kWorkFileName, menuPath, shown, MenuUse::kUpdate, &hold);
    if (taken != kTaken) return taken;
    names.backupPath = BackupShown(fs, hold.menuName, shown);
    taken = SettleBeforeWorkFile(fs, console, names, hold, state, &removal);
    if (taken != kTaken) return taken;
    taken = CreateWorkFile(fs, console, kWorkFileName, &hold);
    if (taken != kTaken) return taken;
    if (state.removing) {
      WriteRemoval(*hold.menu.file, *hold.work.file, hold.menu.info.size, &removal);
    } else {
      RewriteIntoWorkFile(*hold.menu.file, *hold.work.file, hold.menu.info.size, state);
    }
    hold.work.file->ReleaseReserve();
    if (!state.blockWritten && !state.removing) {
      ThrowIfFailed(hold.work.file->Sync(), kPlaceCloseWork);
      ThrowIfFailed(hold.work.file->Close(), kPlaceCloseWork);
      ThrowIfFailed(hold.menu.file->Close(), kPlaceCloseMenu);
      return SayAll(console, Pop10ExistsReport(shown)) ? kExitPop10Exists : kExitInterrupted;
    }
    // The text on the disk before it gets a name beside the menu; synced
    // again once it has the menu's protection.
    ThrowIfFailed(hold.work.file->Sync(), kPlaceCloseWork);
  } catch (const FatalIoError& e) {
    // A partial work file is of no use, and may fill the disk it is on.
    DropWorkFile(kWorkFileName, &hold);
    return SayFatal(fs, console, e, shown);
  }

  // A Ctrl-C during the pass stops the run before anything is touched.
  if (!console.CheckBreak()) return kExitInterrupted;
  HeldFiles held{hold.menu.file.get(), hold.menu.info, hold.work.file.get(), hold.work.info};
  Directory* menuDir = hold.menuName.dir.get();
  const std::string& entry = hold.menuName.entry;
  // The backup lies beside the menu's file and is named after it: where a
  // link led to the file, the file's directory protects it as it did the
  // old text.
  ReplacePaths paths{
      {menuDir, entry}, {menuDir, hold.backupEntry}, {hold.workDir.get(), BaseName(kWorkFileName)}};
  // Where an earlier block was found the backup holds the menu from before
  // GLENTAVOR came in, which the old menu no longer is; but where that block
  // held lines of the user's, only the old menu keeps them.
  bool keep = state.blockReplaced && !state.ownLinesInBlocks;
  ReplaceOutcome replaced =
      ReplaceMenu(fs, paths, held, keep ? BackupRule::kKeepExisting : BackupRule::kFromOldMenu);
  // The turn of the next run: the new text is durable and in place, or the
  // old menu is untouched. Closing files that were only read, or whose text
  // was synced, loses nothing.
  (void)hold.menu.file->Close();
  (void)hold.work.file->Close();
  if (!replaced.replaced) {
    return Report(console, ReplaceFailedReport(names, replaced), state, replaced.error.code);
  }
  return Report(console, ReplacedReport(names, replaced, state, removal), state, kExitModified);
}

}  // namespace

int RunMenuModifier(const std::vector<std::string>& args, FileSystem& fs, Console& console,
                    int inexact) {
  // Options only as the first argument, and --help and --version only as
  // the one argument: with two plain arguments any name is a menu.
  const std::string first = args.empty() ? "" : args[0];
  if (args.size() == 1) {
    bool help = first == "--help" || first == "/?";  // the latter as Windows users type it
    if (help || first == "--version") {
      for (const std::string& line : help ? HelpText() : VersionText()) console.WriteNative(line);
      return kExitModified;
    }
  }
  const bool checking = first == "--check";
  const bool removing = first == "--remove";
  // A check answers scripts: its one line alone on standard output.
  if (checking) console.ForScripts();
  // Where the menu's name stands among the arguments; the directory follows.
  const int menuAt = checking || removing ? 1 : 0;
  if (checking && args.size() != 3) {
    return console.WriteLine(CheckUsageLine()) ? kExitUsage : kExitInterrupted;
  }
  // A check prints its one line without the banner.
  if (!checking && !SayAll(console, BannerLines())) return kExitInterrupted;
  if (!checking && args.size() != 2) {
    bool said = console.WriteLine(removing ? RemoveUsageLine() : UsageLine());
    return said ? kExitUsage : kExitInterrupted;
  }
  // Such a name could only be passed on approximately, and would then name
  // another file (or put another directory into the block).
  if (inexact >= 0) {
    bool said = console.WriteLine(inexact == menuAt ? kMenuNameInexact : kPrefixInexact);
    return said ? kExitUsage : kExitInterrupted;
  }
  const std::string& menuArg = args[static_cast<std::size_t>(menuAt)];
  const std::string prefixArg = removing ? "" : args[static_cast<std::size_t>(menuAt) + 1];
  if (checking) return CheckMenu(fs, console, menuArg, prefixArg);

  std::string refused = removing ? "" : PrefixRefusal(prefixArg);
  if (!refused.empty()) return console.WriteLine(refused) ? kExitUsage : kExitInterrupted;

  RunState state;
  state.menuName = menuArg;
  state.pathPrefix = prefixArg;
  state.removing = removing;
  // The menu is worked on under the name as typed, on every system: a folder
  // that tells case apart (NTFS can, per folder) may hold an unrelated
  // ACAD.MNU beside acad.mnu. Every report shows the name the run works
  // on: upper-cased where names ignore case, as on DOS, as typed elsewhere,
  // where that is the name on disk.
  const std::string& menuPath = menuArg;
  const std::string shown = fs.NamesIgnoreCase() ? UpperText(menuPath) : menuPath;

  state.menuName = UpperText(state.menuName);
  state.pathPrefix = UpperText(PrefixAsWritten(state.pathPrefix));
  return RewriteAndReplace(fs, console, menuPath, shown, state);
}

}  // namespace gv
