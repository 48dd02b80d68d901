// What a menu holds of the GLENTAVOR menu, read as a run's pass reads it,
// without writing anything.
#ifndef GVMENU_MENU_BLOCK_STATE_H_
#define GVMENU_MENU_BLOCK_STATE_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "menu/remove_blocks.h"
#include "platform/file_system.h"

namespace gv {

enum class BlockState {
  kNoBlock,         // no section label: a run adds the label and the block
  kInstalled,       // every block a run would replace is the whole one for the directory
  kOtherDirectory,  // whole blocks, but at least one for another directory
  kNotWhole,        // a block a run would replace is cut short or edited
  kOwnPop10,        // a section label and no block a run would replace: a run refuses
};

BlockState StateOf(const BlockFindings& found);

struct MenuScan {
  BlockState state = BlockState::kNoBlock;
  std::string otherPrefix;  // kOtherDirectory: the first other directory
  // Every block is whole, for the directory looked for or for others: a
  // run for one directory, `runPrefix` (upper-cased), may have written
  // them all.
  bool runsBlocks = false;
  std::string runPrefix;
  // The menu is, byte for byte, what a run for `runPrefix` makes of the
  // backup: nothing came in since but GLENTAVOR, and the backup's own bytes
  // can go back. Anything else, a case, a line end or a byte behind a ^Z,
  // is a change of the user's, which only the menu holds.
  bool madeFromBackup = false;
  std::string backupUnread;  // why the backup could not be read whole, or ""
  // A block a run would replace holds a line of the user's, which only the
  // old menu keeps.
  bool ownLinesInBlocks = false;
};

// The buffers the pass takes for a menu of `size` bytes: big ones mean
// fewer, larger reads and writes; a small menu needs none bigger than
// itself, and is spared the memory they would take.
std::size_t PassBufferSize(std::uint64_t size);

// Reads `menu` from where it stands to its end, then goes back to its start.
// `prefix` is the directory looked for; where `backup` is given and a run
// could have written the blocks, the menu is compared with what it makes of
// the backup (MadeFrom). A failed read or seek of the menu is a
// FatalIoError; one of the backup only makes them differ.
MenuScan ScanMenu(File& menu, std::uint64_t size, const std::string& prefix,
                  File* backup = nullptr);

// Whether `menu`, of `size` bytes, holds exactly the text that runs for the
// directory `runPrefix` (upper-cased) make of `backup`: the pass is run on
// the backup and its text compared with the menu's bytes as they are. Where
// the pass adds the block at the end, that text with one more empty line is
// one too: what a run for another directory in between leaves. A backup
// that holds a block a run would replace is never the menu from before.
// Both are read from their starts and the menu is left at its start. A
// failed read or seek of the menu is a FatalIoError; where the backup
// cannot be read whole they differ, and `*unreadCause` says why.
bool MadeFrom(File& menu, std::uint64_t size, File& backup, const std::string& runPrefix,
              std::string* unreadCause);

}  // namespace gv

#endif  // GVMENU_MENU_BLOCK_STATE_H_
