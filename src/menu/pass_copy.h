// A file as the rewrite pass copies its lines (upper-cased, each ended by
// CR LF, up to a ^Z), made a piece at a time, and a sink that tells whether
// what is written to it is exactly such a copy of another file.
#ifndef GVMENU_MENU_PASS_COPY_H_
#define GVMENU_MENU_PASS_COPY_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/pass_steps.h"
#include "platform/file_system.h"

namespace gv {

class PassCopy {
 public:
  // What is written only to be compared in memory needs no big buffer: a
  // bigger one would not spare a single read, and would cost its memory.
  static constexpr std::size_t kInMemoryBufferSize = std::size_t{64} * 1024;

  // Reads `source` through a buffer of `bufferSize` bytes.
  PassCopy(File& source, std::size_t bufferSize);
  PassCopy(const PassCopy&) = delete;
  PassCopy& operator=(const PassCopy&) = delete;

  // The next bytes of the copy, at most a piece of a line and a buffer of
  // whole lines; none at its end. Valid until the next call. A failed read
  // is a FatalIoError.
  std::string_view Next();

 private:
  // Keeps what the writer hands it, for Next.
  class Capture : public File {
   public:
    std::string bytes;
    SysError Read(unsigned char* /*buffer*/, std::size_t /*size*/, std::size_t* got) override {
      *got = 0;
      return SysError::None();
    }
    SysError Write(const unsigned char* data, std::size_t size) override {
      bytes.append(reinterpret_cast<const char*>(data), size);
      return SysError::None();
    }
    SysError Seek(std::uint64_t /*offset*/) override { return SysError::None(); }
    SysError Sync() override { return SysError::None(); }
    SysError Close() override { return SysError::None(); }
  };

  LineReader in_;
  Capture capture_;
  LineWriter out_;
  SweepPace pace_;
  bool inLine_ = false;  // the last piece did not end its line
  bool done_ = false;
};

// Passes every write on to `sink` and compares it with the pass's copy of
// `other`. A failure to read `other` only makes the two differ.
class ComparingFile : public File {
 public:
  ComparingFile(File& sink, File& other, std::size_t bufferSize)
      : sink_(sink), copy_(other, bufferSize) {}

  // Whether everything written is the whole copy of `other`.
  bool Same();
  // Why `other` could not be read whole, or "" where it could.
  const std::string& unreadCause() const { return unreadCause_; }

  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override {
    return sink_.Read(buffer, size, got);
  }
  SysError Write(const unsigned char* data, std::size_t size) override;
  SysError Seek(std::uint64_t offset) override { return sink_.Seek(offset); }
  SysError Sync() override { return sink_.Sync(); }
  SysError Close() override { return sink_.Close(); }

 private:
  // The next piece of the copy into chunk_; false at its end, and on a
  // failure, which unreadCause_ tells.
  bool NextChunk();

  File& sink_;
  PassCopy copy_;
  std::string_view chunk_;
  bool same_ = true;
  std::string unreadCause_;
};

}  // namespace gv

#endif  // GVMENU_MENU_PASS_COPY_H_
