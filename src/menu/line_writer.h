// Writes menu lines to the work file through one fixed buffer. Every failed
// write is a fatal I/O error.
#ifndef GVMENU_MENU_LINE_WRITER_H_
#define GVMENU_MENU_LINE_WRITER_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "menu/menu_text.h"
#include "platform/file_system.h"

namespace gv {

class LineWriter {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{1024} * 1024;

  LineWriter(File& sink, std::size_t bufferSize = kDefaultBufferSize);

  void Write(std::string_view text);
  // Writes `data` upper-cased. It is read up to kBufferSlack - 1 bytes
  // beyond `size`, as in the line reader's buffer.
  void WriteUpper(const unsigned char* data, std::size_t size);
  void EndLine();
  // Room for at least `least` bytes in the buffer, with its slack behind;
  // `*room` is how much. Written bytes count once Commit takes them.
  unsigned char* Room(std::size_t least, std::size_t* room) {
    if (capacity_ - used_ < least) Flush();
    *room = capacity_ - used_;
    return buffer_.data() + used_;
  }
  void Commit(std::size_t size) { used_ += size; }
  // WriteUpper and EndLine in one, for the lines that fit the buffer.
  void WriteUpperLine(const unsigned char* data, std::size_t size) {
    NoteCase(data, size);
    if (size + 2 <= capacity_ - used_) {
      UpperCopy(buffer_.data() + used_, data, size);
      used_ += size;
      buffer_[used_++] = '\r';
      buffer_[used_++] = '\n';
      return;
    }
    WriteUpper(data, size);
    EndLine();
  }
  void WriteLine(std::string_view text) {
    Write(text);
    EndLine();
  }
  // Hands everything buffered to the file.
  void Flush();

  // Bytes of the menu that reach the text upper-cased some other way (a
  // sweep, a line written as the text it was recognised as): noted as if
  // WriteUpper had been given them.
  void NoteCase(const unsigned char* data, std::size_t size) {
    if (!caseChanged_) caseChanged_ = HasLower(data, size);
  }
  // Whether a byte given to be upper-cased was a lower-case letter: the
  // text written is not those bytes as they were.
  bool caseChanged() const { return caseChanged_; }

 private:
  // Hands `size` bytes to `copy` a buffer's room at a time.
  template <typename Copy>
  void Put(const unsigned char* data, std::size_t size, Copy copy);

  File& sink_;
  std::size_t capacity_;
  std::vector<unsigned char> buffer_;  // capacity_ bytes and the slack
  std::size_t used_ = 0;
  bool caseChanged_ = false;
};

}  // namespace gv

#endif  // GVMENU_MENU_LINE_WRITER_H_
