// Reads menu lines from a file in pieces, so that a line of any length goes
// through in fixed memory. A CR LF pair, a lone CR and a lone LF each end a
// line; a ^Z ends the menu and is never consumed. It also tells whether the
// pass's copy (CR LF line ends, nothing from a ^Z on) keeps every byte it
// read as it was.
#ifndef GVMENU_MENU_LINE_READER_H_
#define GVMENU_MENU_LINE_READER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "menu/menu_text.h"
#include "platform/file_system.h"

namespace gv {

class LineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{1024} * 1024;
  static constexpr std::size_t kMinBufferSize = 64;

  struct Piece {
    const unsigned char* data;
    std::size_t size;
    bool ends;  // the line ends with this piece
  };

  LineReader(File& source, std::size_t bufferSize = kDefaultBufferSize);

  // The next piece of the current line. The first piece of a line holds the
  // whole line whenever it fits in the buffer, and never fewer than
  // kMinBufferSize bytes otherwise. At the end of the menu it is an empty
  // line. A piece stays valid until the next call on the reader.
  Piece NextPiece() {
    // Most lines lie whole in the buffer with their line end.
    if (!pendingLf_ && !inLine_) {
      const unsigned char* start = buffer_.data() + pos_;
      std::size_t avail = end_ - pos_;
      std::size_t i = FindLineEnd(start, avail);
      if (i + 1 < avail && start[i] != kEndOfText) {
        pos_ += i + 1 + static_cast<std::size_t>(start[i] == kCr && start[i + 1] == kLf);
        return {start, i, true};
      }
    }
    return NextPieceSlow();
  }

  // At a line start, the bytes read but not taken yet, with the buffer's
  // slack behind them; none elsewhere.
  Piece Unread() {
    if (pendingLf_ || inLine_) return {buffer_.data() + pos_, 0, true};
    return {buffer_.data() + pos_, end_ - pos_, true};
  }
  // Takes `size` bytes of whole lines from those Unread gave.
  void Take(std::size_t size) { pos_ += size; }

  // Whether the menu has no more lines: no bytes left, or a ^Z next.
  bool AtEnd() {
    if (!pendingLf_ && pos_ + 1 < end_) return buffer_[pos_] == kEndOfText;
    return AtEndSlow();
  }

  // Whether a byte read so far is one that the pass's copy of the lines
  // does not keep as it is: a line end other than CR LF (a last line
  // without one included) or a byte behind the ^Z that ends the menu. Case
  // is not looked at here: the blocks a run wrote hold lower-case letters
  // (the writer knows what it upper-cases). Once a ^Z at the end of the
  // buffer has been met, the next read tells whether bytes lie behind it.
  bool lineEndsChanged() const { return lineEndsChanged_; }

  // Where the next line starts.
  std::uint64_t Offset() {
    TakePendingLf();
    return bufferOffset_ + pos_;
  }

  // Goes back to the start of a line whose Offset() was taken earlier.
  void RewindTo(std::uint64_t offset);

 private:
  // Reads more bytes behind the unread ones; false at the end of the file.
  bool Fill();
  void TakePendingLf() {
    if (pendingLf_) TakePendingLfSlow();
  }
  void TakePendingLfSlow();
  Piece NextPieceSlow();
  bool AtEndSlow();
  // Looks at the `size` bytes just read at `from`, the file's bytes from
  // `offset` on, for what lineEndsChanged() tells; each byte once, however
  // often it is read.
  void NoteChanges(const unsigned char* from, std::size_t size, std::uint64_t offset);
  void NoteEndOfFile();

  File& source_;
  std::size_t capacity_;
  std::vector<unsigned char> buffer_;  // capacity_ bytes and the slack
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t bufferOffset_ = 0;  // file offset of buffer_[0]
  bool eof_ = false;
  bool pendingLf_ = false;  // a CR ended the buffer; an LF behind it is part of that line end
  bool inLine_ = false;     // the last piece did not end its line
  // What NoteChanges has seen: up to which offset, whether the byte before
  // it was a CR or an LF, whether a ^Z came.
  std::uint64_t noted_ = 0;
  bool crBefore_ = false;
  bool lfBefore_ = true;  // so far no line was left without its end
  bool endOfText_ = false;
  bool lineEndsChanged_ = false;
};

}  // namespace gv

#endif  // GVMENU_MENU_LINE_READER_H_
