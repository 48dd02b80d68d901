#include "driver/driver.h"

#include <memory>

#include "driver/backup_name.h"
#include "driver/reports.h"
#include "driver/run_state.h"
#include "menu/fatal_io_error.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/rewrite.h"
#include "replace/replace_menu.h"

namespace gv {

namespace {

bool SameFile(FileSystem& fs, const std::string& a, const std::string& b) {
  FileInfo x;
  FileInfo y;
  return !fs.Stat(a, true, &x).Failed() && !fs.Stat(b, true, &y).Failed() && x.device == y.device &&
         x.inode == y.inode;
}

// Why the menu cannot be worked on under its own name, or "" when it can.
// Creating the work file would empty a menu that is the work file, and the
// backup would overwrite a menu that is its own backup.
std::string NameClash(FileSystem& fs, const std::string& menuPath) {
  if (SameFile(fs, menuPath, kWorkFileName)) {
    return "==> " + menuPath + " is the work file " + kWorkFileName +
           " itself: move or rename the menu first.";
  }
  std::string backup = BackupName(menuPath);
  if (SameFile(fs, menuPath, backup)) {
    return "==> " + menuPath + " would be its own backup " + backup + ": rename the menu first.";
  }
  return "";
}

// Opens both files, runs the pass and closes both files; a failure of any
// of these throws FatalIoError.
void RewriteIntoWorkFile(FileSystem& fs, const std::string& menuPath, RunState& state) {
  std::unique_ptr<File> menu;
  ThrowIfFailed(fs.OpenRead(menuPath, &menu), kPlaceOpenMenu);
  std::unique_ptr<File> work;
  ThrowIfFailed(fs.Create(kWorkFileName, &work), kPlaceCreateWork);
  {
    LineReader in(*menu);
    LineWriter out(*work);
    RewriteMenu(in, out, state);
    out.Flush();
  }
  ThrowIfFailed(menu->Close(), kPlaceCloseMenu);
  // The work file may become the menu itself: it must be on the disk first.
  ThrowIfFailed(work->Sync(), kPlaceCloseWork);
  ThrowIfFailed(work->Close(), kPlaceCloseWork);
}

bool SayAll(Console& console, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!console.WriteLine(line)) return false;
  }
  return true;
}

}  // namespace

int RunMenuModifier(const std::vector<std::string>& args, FileSystem& fs, Console& console) {
  if (!SayAll(console, BannerLines())) return kExitInterrupted;
  if (args.size() != 2) {
    return console.WriteLine(UsageLine()) ? kExitUsage : kExitInterrupted;
  }

  // A line end in the prefix would split the block's lines, and a later run
  // could no longer find the block it wrote.
  if (args[1].find_first_of("\r\n\x1a") != std::string::npos) {
    bool said = console.WriteLine(
        "==> The GLENTAVOR directory must not contain a line break or a ^Z character.");
    return said ? kExitUsage : kExitInterrupted;
  }

  RunState state;
  state.menuName = args[0];
  state.pathPrefix = args[1];
  // The existence test takes the name as typed. Where names ignore case the
  // menu is then worked on under its upper-case name, as on DOS; elsewhere
  // under the name as typed, and the upper-case forms are for the reports.
  std::string menuPath = args[0];

  ProbeResult probe = fs.ProbeWritable(menuPath);
  if (probe.error.Failed()) {
    if (probe.atClose) {
      console.WriteRaw(FatalMessage(probe.error.code, kPlaceProbeClose));
      return probe.error.code;
    }
    bool said = console.WriteLine("==> Cannot open " + menuPath +
                                  " for update: " + probe.error.cause + ".");
    return said ? probe.error.code : kExitInterrupted;
  }
  std::string clash = NameClash(fs, menuPath);
  if (!clash.empty()) return console.WriteLine(clash) ? kExitNameClash : kExitInterrupted;

  state.menuName = UpperText(state.menuName);
  state.pathPrefix = UpperText(state.pathPrefix);
  if (fs.NamesIgnoreCase()) menuPath = state.menuName;

  try {
    RewriteIntoWorkFile(fs, menuPath, state);
  } catch (const FatalIoError& e) {
    console.WriteRaw(FatalMessage(e.code(), e.place()));
    return e.code();
  }

  if (!state.blockWritten) {
    return SayAll(console, Pop10ExistsReport(state.menuName)) ? kExitPop10Exists : kExitInterrupted;
  }

  // A Ctrl-C during the pass stops the run before anything is touched.
  if (!console.CheckBreak()) return kExitInterrupted;
  ReplaceOutcome replaced =
      ReplaceMenu(fs, ReplacePaths{menuPath, BackupName(menuPath), kWorkFileName});
  if (!replaced.replaced) {
    bool said = SayAll(console, ReplaceFailedReport(state.menuName, kWorkFileName, replaced));
    return said ? replaced.error.code : kExitInterrupted;
  }
  return SayAll(console, SuccessReport(state.menuName, replaced)) ? kExitModified
                                                                  : kExitInterrupted;
}

}  // namespace gv
