/*
 * Works out in memory what the rewrite pass should give and runs the real pass the same way, so
 * that a test can compare two strings. ReferencePass walks the upper-cased lines once and puts in
 * the block that GoldenBlock makes from a stored copy; RunPass drives the streaming reader,
 * rewrite and writer over memory files. Both upper-case the prefix and report through
 * blockWritten, which must not be null.
 */
#include "support/reference_pass.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/pass_state.h"
#include "menu/rewrite.h"
#include "platform/memory_file.h"
#include "support/reference_lines.h"
#include "support/scratch.h"

namespace gv::test {

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
  // A failed write may show only at the flush, and the destructor would drop the error, so the
  // stream is flushed before it is tested.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::string GoldenBlock(const std::string& prefix) {
  static const std::string golden = ReadWholeFile(TestDataPath("block-C_CAD.txt"));
  std::string block;
  const std::string mark = "C:/CAD";
  std::size_t from = 0;
  // The search goes on behind the mark in the golden text, so a prefix that itself contains C:/CAD
  // is not replaced again.
  for (std::size_t at; (at = golden.find(mark, from)) != std::string::npos;
       from = at + mark.size()) {
    block += golden.substr(from, at - from);
    block += prefix;
  }
  return block + golden.substr(from);
}

std::string CrLf(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

using Lines = ReferenceLines;

std::string ReferencePass(const std::string& source, const std::string& prefix,
                          bool* blockWritten) {
  const std::string title = "[* GV *]";
  const std::string ret = "[* GV *]^C^C$P10=POP10 $P10=*";
  const std::string block = GoldenBlock(UpperText(prefix));
  Lines in(source);
  std::string out;
  *blockWritten = false;
  bool pop10Seen = false;
  std::string current = in.Read();
  while (!in.AtEnd()) {
    if (pop10Seen && current == title) {
      // Read has already moved past the title: with the title at index 4, next() is 5 and titleAt
      // is 4.
      std::size_t titleAt = in.next() - 1;
      std::string endProbe = "*";
      bool found = false;
      for (;;) {
        std::string skipped = in.Read();
        // Past the last line Read gives an empty string, so a return line that ends the menu also
        // ends the block.
        if (skipped == ret) endProbe = in.Read();
        if (endProbe.empty() || endProbe[0] == ' ') {
          found = true;
          break;
        }
        if (in.AtEnd()) break;
      }
      if (!found) {
        // Without an end the title and all lines behind it are kept, and no block is added.
        for (std::size_t i = titleAt; i < in.size(); ++i) out += UpperText(in.at(i)) + "\r\n";
        return out;
      }
      out += block;
      *blockWritten = true;
    } else {
      out += current + "\r\n";
      if (current.compare(0, 8, "***POP10") == 0) pop10Seen = true;
    }
    current = in.Read();
  }
  // The loop stops once the last line is in current, so that line is written untested; after a
  // block that ended the menu it is empty.
  out += current + "\r\n";
  if (!pop10Seen) {
    out += "***POP10\r\n" + block;
    *blockWritten = true;
  }
  return out;
}

std::string ReferenceCopy(const std::string& source) {
  Lines in(source);
  std::string out;
  do {
    out += in.Read() + "\r\n";
  } while (!in.AtEnd());
  return out;
}

std::string RunPass(const std::string& source, const std::string& prefix, bool* blockWritten,
                    std::size_t bufferSize, std::size_t readLimit, std::size_t writerSize) {
  // With bufferSize 64 and writerSize left out both buffers are 64; an explicit 0 gives the writer
  // its own default.
  if (writerSize == static_cast<std::size_t>(-1)) writerSize = bufferSize;
  MemoryFile in(source);
  if (readLimit > 0) in.set_read_limit(readLimit);
  MemoryFile out;
  PassState state;
  state.pathPrefix = UpperText(prefix);
  {
    LineReader reader(in, bufferSize > 0 ? bufferSize : LineReader::kDefaultBufferSize);
    LineWriter writer(out, writerSize > 0 ? writerSize : LineWriter::kDefaultBufferSize);
    RewriteMenu(reader, writer, state);
    writer.Flush();
  }
  *blockWritten = state.blockWritten;
  return out.bytes();
}

std::string ItemMenu(std::size_t lines) {
  std::string menu;
  for (std::size_t i = 0; i < lines; ++i) menu += "[item" + std::to_string(i) + "]^c^citem\r\n";
  return menu;
}

std::string PassForCad(const std::string& menu) { return Installed(menu, "C:/CAD"); }

std::string Installed(const std::string& menu, const std::string& prefix) {
  bool written = false;
  return ReferencePass(menu, prefix, &written);
}

}  // namespace gv::test
