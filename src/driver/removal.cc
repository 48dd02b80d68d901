#include "driver/removal.h"

#include <array>
#include <vector>

#include "driver/backup_name.h"
#include "menu/block_state.h"
#include "menu/fatal_io_error.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/remove_blocks.h"
#include "replace/earlier_backups.h"

namespace gv {

namespace {

// Copies the backup's bytes into the empty work file. Where the backup
// cannot be read whole, the work file is emptied again and the answer says
// why.
SysError CopyBackup(File& backup, File& work) {
  std::array<unsigned char, std::size_t{64} * 1024> buffer;
  SysError e = backup.Seek(0);
  while (!e.Failed()) {
    std::size_t got = 0;
    e = backup.Read(buffer.data(), buffer.size(), &got);
    if (!e.Failed() && got == 0) return e;
    if (!e.Failed()) ThrowIfFailed(work.Write(buffer.data(), got), kPlaceWriteWork);
  }
  ThrowIfFailed(work.Truncate(), kPlaceWriteWork);
  return e;
}

// The backup `name` beside the held menu, open, where it is one that can be
// read. Its name is never followed: a link there could lead to any file the
// run may read. Only a file of one name that belongs to the menu's owner,
// its directory's owner or this run's user can be a backup a run made: a
// second name is one somebody may have given a file she may not read, and
// anybody else's file is not one she could have put back herself.
SysError OpenBackup(FileSystem& fs, const RunHold& hold, const std::string& name,
                    std::unique_ptr<File>* backup) {
  SysError e = hold.menuName.dir->OpenRead(name, backup);
  FileInfo info;
  if (!e.Failed()) e = (*backup)->Info(&info);
  if (!e.Failed() && !info.regular) e = SysError::Of(kErrAccessDenied, "not a regular file");
  if (!e.Failed() && info.links > 1) {
    e = SysError::Of(kErrAccessDenied, "it has other names, which may be anybody's");
  }
  // A run gives the backup the menu's owner where it may (root always can);
  // a colleague's run keeps its own, and the menu may be a colleague's now.
  const std::uint32_t runner = fs.CurrentUser();
  FileInfo dir;
  if (!e.Failed() && info.owner != hold.menu.info.owner && (info.owner != runner || runner == 0) &&
      (hold.menuName.dir->Info(&dir).Failed() || info.owner != dir.owner)) {
    e = SysError::Of(kErrAccessDenied, "it belongs to " + fs.OwnerName(info.owner) +
                                           ", who owns neither the menu nor its directory");
  }
  if (e.code == kErrSymlinkLoop) e = SysError::Of(kErrAccessDenied, "a symbolic link");
  if (e.Failed()) backup->reset();
  return e;
}

// Where the menu is not what a run made of the backup, the newest numbered
// backup that it is made of (an earlier backup another menu of the same
// backup name moved aside) is the one whose bytes go back.
void FindNumberedOriginal(FileSystem& fs, const RunHold& hold, File& menu, const ReportNames& names,
                          const MenuScan& scan, RemovalPlan* plan) {
  if (!scan.runsBlocks) return;
  std::vector<std::string> numbered;
  if (NumberedBackups(*hold.menuName.dir, hold.backupEntry, &numbered).Failed()) return;
  for (const std::string& name : numbered) {
    std::unique_ptr<File> candidate;
    if (OpenBackup(fs, hold, name, &candidate).Failed()) continue;
    std::string unread;
    if (MadeFrom(menu, hold.menu.info.size, *candidate, scan.runPrefix, &unread)) {
      plan->backup = std::move(candidate);
      plan->putBackFrom = NumberedShown(names, name);
      return;
    }
  }
}

}  // namespace

Step LookBeforeRemoval(FileSystem& fs, const ReportNames& names, RunHold& hold, File& menu,
                       RemovalPlan* plan) {
  // Under the lock of the menu's directory no run changes the backup
  // meanwhile.
  SysError e = OpenBackup(fs, hold, hold.backupEntry, &plan->backup);
  if (e.Failed() && e.code != kErrFileNotFound) plan->backupUnread = e.cause;
  MenuScan scan = ScanMenu(menu, hold.menu.info.size, "", plan->backup.get());
  if (!scan.backupUnread.empty()) plan->backupUnread = scan.backupUnread;
  switch (scan.state) {
    case BlockState::kNoBlock:
      return Stop{kExitModified, NothingToRemoveReport(names.menuPath)};
    case BlockState::kOwnPop10:
      return Stop{kExitPop10Exists, OwnPop10NotRemovedReport(names.menuPath)};
    default:
      break;
  }
  plan->ownLinesInBlocks = scan.ownLinesInBlocks;
  if (!plan->backup || !scan.madeFromBackup) {
    plan->backup.reset();
    FindNumberedOriginal(fs, hold, menu, names, scan, plan);
  }
  plan->putBackupBack = plan->backup != nullptr;
  // Windows renames no file that is open: the replacement may have to move
  // the backup.
  if (!plan->putBackupBack) plan->backup.reset();
  return kGoOn;
}

void WriteRemoval(File& menu, File& work, std::uint64_t menuSize, RemovalPlan* plan) {
  if (plan->putBackupBack) {
    SysError e = CopyBackup(*plan->backup, work);
    plan->backup.reset();
    if (!e.Failed()) return;
    plan->putBackupBack = false;
    plan->backupUnread = e.cause;
  }
  std::size_t size = PassBufferSize(menuSize);
  LineReader in(menu, size);
  LineWriter out(work, size);
  BlockFindings found;
  RemoveBlocks(in, &out, nullptr, &found);
  out.Flush();
  plan->textChanged = found.textChanged;
}

}  // namespace gv
