#include "driver/deploy.h"

#include <array>
#include <vector>

#include "driver/deploy_reports.h"
#include "driver/driver.h"
#include "menu/block_state.h"
#include "menu/fatal_io_error.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/remove_blocks.h"

namespace gv {

namespace {

int Say(Console& console, const std::vector<std::string>& lines, int status) {
  for (const std::string& line : lines) {
    if (!console.WriteLine(line)) return kExitInterrupted;
  }
  return status;
}

int StatusOf(BlockState state) {
  switch (state) {
    case BlockState::kHeld:
      return kExitModified;
    case BlockState::kOwnPop10:
      return kExitPop10Exists;
    default:
      return kExitWouldChange;
  }
}

// Opens the menu for the check. Where an open file cannot be renamed onto
// (Windows), a reader would make a run's replacement fail: there the check
// takes the menu's turn, as a run does, and waits for it without a word.
// Elsewhere a run only ever renames a new file onto the menu, so the open
// file is the old text or the new one, whole, and no turn is needed.
int OpenForCheck(FileSystem& fs, Console& console, const std::string& menuPath,
                 const std::string& menuName, RunHold* hold) {
  if (fs.RenameNeedsTargetClosed()) {
    return OpenMenuInItsTurn(fs, console, menuPath, menuName, true, hold);
  }
  ThrowIfFailed(fs.OpenRead(menuPath, &hold->menu.file), kPlaceOpenMenu);
  ThrowIfFailed(hold->menu.file->Info(&hold->menu.info), kPlaceOpenMenu);
  if (!hold->menu.info.regular) {
    throw FatalIoError(kErrAccessDenied, kPlaceOpenMenu, "not a regular file");
  }
  return kTaken;
}

// Copies the backup's bytes into the empty work file; false, with the work
// file emptied again, when the backup cannot be read whole.
bool CopyBackup(File& backup, File& work) {
  std::array<unsigned char, 64 * 1024> buffer;
  if (!backup.Seek(0).Failed()) {
    for (;;) {
      std::size_t got = 0;
      if (backup.Read(buffer.data(), buffer.size(), &got).Failed()) break;
      if (got == 0) return true;
      ThrowIfFailed(work.Write(buffer.data(), got), kPlaceWriteWork);
    }
  }
  ThrowIfFailed(work.Truncate(), kPlaceWriteWork);
  return false;
}

}  // namespace

int CheckMenu(FileSystem& fs, Console& console, const std::string& menuArg,
              const std::string& prefixArg) {
  if (prefixArg.find_first_of("\r\n\x1a") != std::string::npos) {
    return Say(console, {BadPrefixLine()}, kExitUsage);
  }
  const std::string menuName = UpperText(menuArg);
  const std::string prefix = UpperText(prefixArg);
  const std::string menuPath = fs.NamesIgnoreCase() ? menuName : menuArg;
  RunHold hold;
  try {
    int taken = OpenForCheck(fs, console, menuPath, menuName, &hold);
    if (taken != kTaken) return taken;
    MenuScan scan = ScanMenu(*hold.menu.file, hold.menu.info.size, prefix);
    return Say(console, {CheckLine(menuName, prefix, scan)}, StatusOf(scan.state));
  } catch (const FatalIoError& e) {
    Place place = e.place();
    if (place.segment == kPlaceOpenMenu.segment && place.offset == kPlaceOpenMenu.offset) {
      return Say(console, {"==> Cannot open " + menuArg + " for reading: " + e.what() + "."},
                 e.code());
    }
    console.WriteRaw(FatalMessage(e.code(), place));
    return e.code();
  }
}

int SettleBeforeWorkFile(FileSystem& fs, Console& console, const std::string& backupPath,
                         RunHold& hold, RunState& state, RemovalPlan* plan) {
  File& menu = *hold.menu.file;
  if (!state.removing) {
    MenuScan scan = ScanMenu(menu, hold.menu.info.size, state.pathPrefix);
    if (scan.state != BlockState::kHeld) return kTaken;
    std::vector<std::string> report = AlreadyHeldReport(state.menuName, state.pathPrefix);
    std::vector<std::string> note = PrefixNote(state.pathPrefix);
    report.insert(report.end(), note.begin(), note.end());
    return Say(console, report, kExitModified);
  }
  // Under the menu's turn no run changes the backup meanwhile.
  if (fs.OpenRead(backupPath, &plan->backup).Failed()) plan->backup.reset();
  MenuScan scan = ScanMenu(menu, hold.menu.info.size, "", plan->backup.get());
  switch (scan.state) {
    case BlockState::kNoBlock:
      return Say(console, NothingToRemoveReport(state.menuName), kExitModified);
    case BlockState::kOwnPop10:
      return Say(console, OwnPop10NotRemovedReport(state.menuName), kExitPop10Exists);
    default:
      break;
  }
  state.blockReplaced = true;
  plan->putBackupBack = plan->backup && scan.removalIsBackup;
  return kTaken;
}

void WriteRemoval(File& menu, File& work, std::uint64_t menuSize, RemovalPlan* plan) {
  if (plan->putBackupBack) {
    if (CopyBackup(*plan->backup, work)) return;
    plan->putBackupBack = false;
  }
  std::size_t size = PassBufferSize(menuSize);
  LineReader in(menu, size);
  LineWriter out(work, size);
  BlockFindings found;
  RemoveBlocks(in, &out, nullptr, &found);
  out.Flush();
}

}  // namespace gv
