/*
 * Reads come from a byte string at a cursor that Seek moves, while writes go to the string's end.
 */
#include "platform/memory_file.h"

#include <algorithm>
#include <cstring>

namespace gv {

SysError MemoryFile::Read(unsigned char* buffer, std::size_t size, std::size_t* got) {
  // The inner min stops unsigned wrap-around: with 5 bytes held and pos_ 9, 5 - 5 leaves 0 to
  // read.
  std::size_t n = std::min({size, readLimit_, bytes_.size() - std::min(pos_, bytes_.size())});
  if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
  pos_ += n;
  *got = n;
  return SysError::None();
}

SysError MemoryFile::Write(const unsigned char* data, std::size_t size) {
  bytes_.append(reinterpret_cast<const char*>(data), size);
  return SysError::None();
}

SysError MemoryFile::Seek(std::uint64_t offset) {
  pos_ = static_cast<std::size_t>(offset);
  return SysError::None();
}

}  // namespace gv
