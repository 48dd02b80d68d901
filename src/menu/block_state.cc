#include "menu/block_state.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "menu/fatal_io_error.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/pass_state.h"
#include "menu/rewrite.h"

namespace gv {

namespace {

// Compares what is written to it with the bytes of `file` as they are,
// read on from where it stands. A write past the first difference fails,
// which stops the pass that writes; so does a failed read of `file`, which
// readError() keeps.
class SameBytesAs : public File {
 public:
  SameBytesAs(File& file, std::size_t bufferSize) : file_(file), buffer_(bufferSize) {}

  SysError Read(unsigned char* /*buffer*/, std::size_t /*size*/, std::size_t* got) override {
    *got = 0;
    return SysError::None();
  }
  SysError Write(const unsigned char* data, std::size_t size) override {
    while (same_ && size > 0) {
      if (pos_ == end_ && !Fill()) {
        same_ = false;
        break;
      }
      std::size_t n = std::min(size, end_ - pos_);
      same_ = std::memcmp(data, buffer_.data() + pos_, n) == 0;
      pos_ += n;
      data += n;
      size -= n;
    }
    return same_ ? SysError::None() : SysError::Of(kErrInvalid, "the texts differ");
  }
  SysError Seek(std::uint64_t /*offset*/) override { return SysError::None(); }
  SysError Sync() override { return SysError::None(); }
  SysError Close() override { return SysError::None(); }

  bool differs() const { return !same_; }
  const SysError& readError() const { return readError_; }
  // Whether everything written is all of the file, or is followed in it by
  // `orThen` and nothing else.
  bool Same(std::string_view orThen) {
    if (!same_) return false;
    if (pos_ == end_ && !Fill()) return !readError_.Failed();
    if (orThen.empty()) return false;
    (void)Write(reinterpret_cast<const unsigned char*>(orThen.data()), orThen.size());
    return same_ && pos_ == end_ && !Fill() && !readError_.Failed();
  }

 private:
  bool Fill() {
    if (eof_ || readError_.Failed()) return false;
    pos_ = end_ = 0;
    readError_ = file_.Read(buffer_.data(), buffer_.size(), &end_);
    if (readError_.Failed()) same_ = false;
    eof_ = !readError_.Failed() && end_ == 0;
    return end_ > 0;
  }

  File& file_;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  bool same_ = true;
  SysError readError_;
};

}  // namespace

// The test for no blocks must come before whole is compared with blocks, since 0 == 0 would pass
// for installed. Two blocks, one whole and one for another directory, give kOtherDirectory; a
// third that is neither gives kNotWhole.
BlockState StateOf(const BlockFindings& found) {
  if (!found.pop10Seen) return BlockState::kNoBlock;
  if (found.blocks == 0) return BlockState::kOwnPop10;
  if (found.whole == found.blocks) return BlockState::kInstalled;
  if (found.whole + found.otherWhole == found.blocks) return BlockState::kOtherDirectory;
  return BlockState::kNotWhole;
}

// A 100-byte menu gets 65536 bytes. std::clamp needs kDefaultBufferSize to be no smaller than
// kSmallest.
std::size_t PassBufferSize(std::uint64_t size) {
  constexpr std::uint64_t kSmallest = std::uint64_t{64} << 10;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size + 1, kSmallest, LineReader::kDefaultBufferSize));
}

bool MadeFrom(File& menu, std::uint64_t size, File& backup, const std::string& runPrefix,
              std::string* unreadCause) {
  std::size_t buffer = PassBufferSize(size);
  ThrowIfFailed(menu.Seek(0), kPlaceSeekMenu);
  SameBytesAs compared(menu, buffer);
  PassState state;
  state.pathPrefix = runPrefix;
  SysError e = backup.Seek(0);
  if (!e.Failed()) {
    try {
      LineReader in(backup, buffer);
      LineWriter out(compared, buffer);
      RewriteMenu(in, out, state);
      out.Flush();
    } catch (const FatalIoError& failed) {
      // The comparison's own stop, or a failed read of the menu or of the
      // backup.
      if (!compared.differs()) e = SysError::Of(failed.code(), failed.what());
    }
  }
  ThrowIfFailed(compared.readError(), kPlaceReadMenu);
  // A block added at the end of the menu is, once a run for another
  // directory has replaced it, followed by the empty line that run writes
  // behind a block that ends the menu; the next run for this directory
  // keeps it.
  const bool addedAtTheEnd = state.blockWritten && !state.pop10Seen;
  // A backup that holds a block a run would replace is no menu from before
  // GLENTAVOR, whatever a run makes of it: that block may be one the user
  // edited, and the backup an old menu a run kept for her lines.
  bool same = !e.Failed() && !state.blockReplaced && compared.Same(addedAtTheEnd ? "\r\n" : "");
  ThrowIfFailed(compared.readError(), kPlaceReadMenu);
  if (e.Failed()) *unreadCause = e.cause;
  ThrowIfFailed(menu.Seek(0), kPlaceSeekMenu);
  return same;
}

MenuScan ScanMenu(File& menu, std::uint64_t size, const std::string& prefix, File* backup) {
  std::size_t buffer = PassBufferSize(size);
  BlockFindings found;
  {
    LineReader in(menu, buffer);
    BlockCheck check(prefix);
    RemoveBlocks(in, nullptr, &check, &found);
  }
  ThrowIfFailed(menu.Seek(0), kPlaceSeekMenu);
  MenuScan scan;
  scan.state = StateOf(found);
  if (scan.state == BlockState::kOtherDirectory) scan.otherPrefix = found.otherPrefix;
  scan.ownLinesInBlocks = found.withOwnLines > 0;
  scan.runsBlocks = scan.state == BlockState::kInstalled ||
                    (scan.state == BlockState::kOtherDirectory && found.whole == 0);
  if (scan.runsBlocks) {
    scan.runPrefix = scan.state == BlockState::kInstalled ? UpperText(prefix) : found.otherPrefix;
  }
  if (backup != nullptr && scan.runsBlocks) {
    scan.madeFromBackup = MadeFrom(menu, size, *backup, scan.runPrefix, &scan.backupUnread);
  }
  return scan;
}

}  // namespace gv
