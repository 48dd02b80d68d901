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
  // A byte behind the ^Z, a CR without its LF, an LF without its CR, a ^Z
  // right behind a line that has no end: false.
  auto take = [this](unsigned char c) {
    if (endOfText_ || (crBefore_ != (c == kLf)) || (c == kEndOfText && !lfBefore_)) return false;
    endOfText_ = c == kEndOfText;
    crBefore_ = c == kCr;
    lfBefore_ = c == kLf;
    return true;
  };
  std::size_t i = 0;
#ifdef __SSE2__
  // Where every CR has its LF right behind it, the bytes that are LFs are
  // those whose byte before is a CR: sixty-four bytes at a time, each
  // against the byte before it, the first against the last one noted.
  if (!lineEndsChanged_ && size > 64) {
    if (!take(from[0])) {
      lineEndsChanged_ = true;
      return;
    }
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    const __m128i eot = _mm_set1_epi8(static_cast<char>(kEndOfText));
    for (i = 1; !endOfText_ && i + 64 <= size; i += 64) {
      __m128i odd = _mm_setzero_si128();
      __m128i eots = _mm_setzero_si128();
      for (std::size_t k = i; k < i + 64; k += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
        __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k - 1));
        odd = _mm_or_si128(odd, _mm_xor_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(before, cr)));
        eots = _mm_or_si128(eots, _mm_cmpeq_epi8(v, eot));
      }
      if (_mm_movemask_epi8(eots) != 0) break;
      if (_mm_movemask_epi8(odd) != 0) {
        lineEndsChanged_ = true;
        return;
      }
    }
    crBefore_ = from[i - 1] == kCr;
    lfBefore_ = from[i - 1] == kLf;
  }
#endif
  for (; !lineEndsChanged_ && i < size; ++i) lineEndsChanged_ = !take(from[i]);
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
