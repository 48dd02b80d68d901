// A file held in memory: the rewrite pass run without a disk, for tests and
// for the fuzzer.
#ifndef GVMENU_PLATFORM_MEMORY_FILE_H_
#define GVMENU_PLATFORM_MEMORY_FILE_H_

#include <string>

#include "platform/file_system.h"

namespace gv {

class MemoryFile : public File {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}

  // At most this many bytes per read, to exercise short reads.
  void set_read_limit(std::size_t limit) { readLimit_ = limit; }
  const std::string& bytes() const { return bytes_; }

  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override;
  SysError Write(const unsigned char* data, std::size_t size) override;
  SysError Seek(std::uint64_t offset) override;
  SysError Sync() override { return SysError::None(); }
  SysError Close() override { return SysError::None(); }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::size_t readLimit_ = static_cast<std::size_t>(-1);
};

}  // namespace gv

#endif  // GVMENU_PLATFORM_MEMORY_FILE_H_
