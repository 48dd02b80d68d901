#include "menu/line_reader.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "menu/fatal_io_error.h"
#include "menu/menu_text.h"

namespace gv {

LineReader::LineReader(File& source, std::size_t bufferSize)
    : source_(source),
      capacity_(std::max(bufferSize, kMinBufferSize)),
      buffer_(capacity_ + kBufferSlack) {}

bool LineReader::Fill() {
  if (eof_) return false;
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
    NoteEndOfFile();
    return false;
  }
  NoteChanges(buffer_.data() + end_, got, bufferOffset_ + end_);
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
  if (buffer_[pos_] != kEndOfText) return false;
  // One more read tells whether bytes lie behind a ^Z that ends the buffer.
  if (pos_ + 1 == end_) Fill();
  return true;
}

void LineReader::NoteChanges(const unsigned char* from, std::size_t size, std::uint64_t offset) {
  if (offset + size <= noted_) return;
  if (offset < noted_) {
    from += noted_ - offset;
    size -= static_cast<std::size_t>(noted_ - offset);
  }
  noted_ += size;
  if (lineEndsChanged_) return;
  std::size_t i = 0;
#ifdef __SSE2__
  // Where every CR has its LF right behind it, the LFs are the CRs moved
  // on by one byte.
  if (!endOfText_) {
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i eot = _mm_set1_epi8(static_cast<char>(kEndOfText));
    for (; i + 16 <= size; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
      auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, eot)) != 0) break;
      if (lfs != (((crs << 1) | (crBefore_ ? 1u : 0u)) & 0xFFFFu)) {
        lineEndsChanged_ = true;
        return;
      }
      crBefore_ = (crs >> 15) != 0;
      lfBefore_ = (lfs >> 15) != 0;
    }
  }
#endif
  for (; i < size; ++i) {
    unsigned char c = from[i];
    // A byte behind the ^Z, a CR without its LF, an LF without its CR, a
    // ^Z right behind a line that has no end.
    if (endOfText_ || (crBefore_ != (c == kLf)) || (c == kEndOfText && !lfBefore_)) {
      lineEndsChanged_ = true;
      return;
    }
    endOfText_ = c == kEndOfText;
    crBefore_ = c == kCr;
    lfBefore_ = c == kLf;
  }
}

void LineReader::NoteEndOfFile() {
  // The pass ends the last line with CR LF.
  if (!endOfText_ && !lfBefore_) lineEndsChanged_ = true;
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
