/*
 * Gathers text in a fixed buffer that goes to the sink when more bytes need room or on Flush,
 * which must therefore come last.
 */
#include "menu/line_writer.h"

#include <algorithm>
#include <cstring>

#include "menu/fatal_io_error.h"
#include "menu/menu_text.h"

namespace gv {

LineWriter::LineWriter(File& sink, std::size_t bufferSize)
    : sink_(sink),
      capacity_(std::max<std::size_t>(bufferSize, 16)),
      buffer_(capacity_ + kBufferSlack) {}

void LineWriter::Flush() {
  if (used_ == 0) return;
  std::size_t size = used_;
  // Emptied first, so that after a failed write, which throws, these bytes are not written again.
  used_ = 0;
  ThrowIfFailed(sink_.Write(buffer_.data(), size), kPlaceWriteWork);
}

template <typename Copy>
void LineWriter::Put(const unsigned char* data, std::size_t size, Copy copy) {
  while (size > 0) {
    // With room for 16 bytes, 10 of them used, 20 more go in as 6, a flush, then 14, which stay
    // buffered.
    if (used_ == capacity_) Flush();
    std::size_t n = std::min(size, capacity_ - used_);
    copy(buffer_.data() + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
  }
}

void LineWriter::Write(std::string_view text) {
  Put(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
      [](unsigned char* to, const unsigned char* from, std::size_t n) {
        std::memcpy(to, from, n);
      });
}

void LineWriter::WriteUpper(const unsigned char* data, std::size_t size) {
  NoteCase(data, size);
  Put(data, size, UpperCopy);
}

void LineWriter::EndLine() { Write("\r\n"); }

}  // namespace gv
