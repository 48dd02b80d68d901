#include "menu/pass_copy.h"

#include <algorithm>
#include <cstring>

#include "menu/fatal_io_error.h"

namespace gv {

PassCopy::PassCopy(File& source, std::size_t bufferSize)
    : in_(source, bufferSize), out_(capture_, std::min(bufferSize, kInMemoryBufferSize)) {
  // Room for the longest piece and a buffer behind it, once: grown by
  // doubling, it could take twice that.
  capture_.bytes.reserve(bufferSize + std::min(bufferSize, kInMemoryBufferSize) + kBufferSlack);
}

std::string_view PassCopy::Next() {
  capture_.bytes.clear();
  // As CopyToEnd: the first line is copied even where the file is empty. A
  // line longer than the buffer comes a piece at a time, so that what is
  // kept here never grows with the file.
  while (capture_.bytes.empty() && !done_) {
    if (!inLine_ && pace_.Due()) pace_.Swept(SweepLines(in_, out_, true));
    LineReader::Piece piece = in_.NextPiece();
    out_.WriteUpper(piece.data, piece.size);
    inLine_ = !piece.ends;
    if (!inLine_) {
      out_.EndLine();
      done_ = in_.AtEnd();
    }
    out_.Flush();
  }
  return capture_.bytes;
}

bool ComparingFile::NextChunk() {
  try {
    chunk_ = copy_.Next();
  } catch (const FatalIoError& e) {
    chunk_ = {};
    unreadCause_ = e.what();
  }
  return !chunk_.empty();
}

SysError ComparingFile::Write(const unsigned char* data, std::size_t size) {
  SysError e = sink_.Write(data, size);
  if (e.Failed()) return e;
  // Writes and chunks need not line up: 5 bytes against chunks of 3 and 4 compare 3, then 2,
  // leaving 2 for the next write.
  while (same_ && size > 0) {
    if (chunk_.empty() && !NextChunk()) {
      same_ = false;
      break;
    }
    std::size_t n = std::min(size, chunk_.size());
    same_ = std::memcmp(data, chunk_.data(), n) == 0;
    chunk_.remove_prefix(n);
    data += n;
    size -= n;
  }
  return e;
}

bool ComparingFile::Same() {
  // Bytes left in the copy mean that less was written than it holds.
  if (!same_ || !chunk_.empty()) return false;
  return !NextChunk() && unreadCause_.empty();
}

}  // namespace gv
