#include "menu/block_state.h"

#include <algorithm>
#include <memory>

#include "menu/fatal_io_error.h"
#include "menu/pass_copy.h"

namespace gv {

namespace {

// Keeps nothing: the scan only looks.
class NullFile : public File {
 public:
  SysError Read(unsigned char* /*buffer*/, std::size_t /*size*/, std::size_t* got) override {
    *got = 0;
    return SysError::None();
  }
  SysError Write(const unsigned char* /*data*/, std::size_t /*size*/) override {
    return SysError::None();
  }
  SysError Seek(std::uint64_t /*offset*/) override { return SysError::None(); }
  SysError Sync() override { return SysError::None(); }
  SysError Close() override { return SysError::None(); }
};

}  // namespace

BlockState StateOf(const BlockFindings& found) {
  if (!found.pop10Seen) return BlockState::kNoBlock;
  if (found.blocks == 0) return BlockState::kOwnPop10;
  if (found.whole == found.blocks) return BlockState::kInstalled;
  if (found.whole + found.otherWhole == found.blocks) return BlockState::kOtherDirectory;
  return BlockState::kNotWhole;
}

std::size_t PassBufferSize(std::uint64_t size) {
  constexpr std::uint64_t kSmallest = std::uint64_t{64} << 10;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size + 1, kSmallest, LineReader::kDefaultBufferSize));
}

MenuScan ScanMenu(File& menu, std::uint64_t size, const std::string& prefix, File* backup) {
  std::size_t buffer = PassBufferSize(size);
  // The text matters only where it is compared with the backup.
  NullFile nothing;
  std::unique_ptr<ComparingFile> comparing;
  if (backup != nullptr) comparing = std::make_unique<ComparingFile>(nothing, *backup, buffer);
  BlockFindings found;
  {
    LineReader in(menu, buffer);
    BlockCheck check(prefix);
    if (comparing) {
      LineWriter out(*comparing, std::min(buffer, PassCopy::kInMemoryBufferSize));
      RemoveBlocks(in, &out, &check, &found);
      out.Flush();
    } else {
      RemoveBlocks(in, nullptr, &check, &found);
    }
  }
  ThrowIfFailed(menu.Seek(0), kPlaceSeekMenu);
  MenuScan scan;
  scan.state = StateOf(found);
  if (scan.state == BlockState::kOtherDirectory) scan.otherPrefix = found.otherPrefix;
  scan.ownLinesInBlocks = found.withOwnLines > 0;
  scan.removalIsBackup = comparing && comparing->Same();
  if (comparing) scan.backupUnread = comparing->unreadCause();
  return scan;
}

}  // namespace gv
