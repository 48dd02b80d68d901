/*
 * Hands out menu lines from one buffer whose unread bytes lie between pos_ and end_. The header's
 * inline calls serve lines that lie whole in it; the slow paths here refill it, settle a CR LF
 * split between two reads and stream long lines.
 */
#include "menu/line_reader.h"

#include <algorithm>
#include <cstring>

#include "menu/fatal_io_error.h"
#include "menu/menu_text.h"

namespace gv {

LineReader::LineReader(File& source, std::size_t bufferSize)
    : source_(source),
      capacity_(std::max(bufferSize, kMinBufferSize)),
      buffer_(capacity_ + kBufferSlack) {}

bool LineReader::Fill() {
  if (eof_) return false;
  // Moving the unread bytes to the front invalidates earlier pieces, but bufferOffset_ + pos_
  // still names the same file offset.
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    bufferOffset_ += pos_;
    end_ -= pos_;
    pos_ = 0;
  }
  std::size_t got = 0;
  ThrowIfFailed(source_.Read(buffer_.data() + end_, capacity_ - end_, &got), kPlaceReadMenu);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  return true;
}

void LineReader::TakePendingLfSlow() {
  if (pos_ == end_) Fill();
  if (pos_ < end_ && buffer_[pos_] == kLf) ++pos_;
  pendingLf_ = false;
}

LineReader::Piece LineReader::NextPieceSlow() {
  TakePendingLf();
  std::size_t scanned = 0;  // bytes from pos_ known to hold no line end
  for (;;) {
    const unsigned char* start = buffer_.data() + pos_;
    std::size_t avail = end_ - pos_;
    std::size_t i = scanned + FindLineEnd(start + scanned, avail - scanned);
    if (i < avail) {
      unsigned char c = start[i];
      pos_ += i;
      if (c != kEndOfText) {
        ++pos_;
        if (c == kCr) {
          // The LF may not be read yet, and filling now would move the bytes this piece points to,
          // so the next call looks for it.
          if (pos_ == end_) {
            pendingLf_ = true;
          } else if (buffer_[pos_] == kLf) {
            ++pos_;
          }
        }
      }
      inLine_ = false;
      return {start, i, true};
    }
    scanned = avail;
    if (eof_) {
      pos_ = end_;
      inLine_ = false;
      return {start, avail, true};
    }
    // A line start is kept in one piece while the buffer can hold it, so that
    // it can be compared whole; the rest of a longer line streams through.
    bool roomLeft = pos_ > 0 || end_ < capacity_;
    // With a capacity of 64, a 100-byte line comes as 64 bytes that do not end it, then 36 that
    // do.
    if (inLine_ ? avail == 0 : roomLeft) {
      Fill();
      continue;
    }
    pos_ = end_;
    inLine_ = true;
    return {start, avail, false};
  }
}

bool LineReader::AtEndSlow() {
  TakePendingLf();
  if (pos_ == end_ && !Fill()) return true;
  return buffer_[pos_] == kEndOfText;
}

void LineReader::RewindTo(std::uint64_t offset) {
  ThrowIfFailed(source_.Seek(offset), kPlaceSeekMenu);
  bufferOffset_ = offset;
  pos_ = end_ = 0;
  eof_ = false;
  pendingLf_ = false;
  inLine_ = false;
}

}  // namespace gv
