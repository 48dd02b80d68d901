/*
 * Checks how LineReader cuts a MemoryFile's bytes into lines, whatever the buffer size and however
 * few bytes a read gives. ReadAll drives the reader to its end, joining the pieces of each line
 * and noting where it started; the tests compare its result with expected lines and offsets, or
 * call the reader directly for reads past the end and for rewinding.
 */
#include "menu/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_file.h"

namespace gv {
namespace {

struct Lines {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> offsets;  // where each line started
};

Lines ReadAll(const std::string& bytes, std::size_t bufferSize, std::size_t readLimit) {
  MemoryFile file(bytes);
  file.set_read_limit(readLimit);
  LineReader reader(file, bufferSize);
  Lines out;
  while (!reader.AtEnd()) {
    // Taken before the first piece, while the reader still stands at the line's start.
    out.offsets.push_back(reader.Offset());
    std::string line;
    LineReader::Piece p;
    bool first = true;
    do {
      p = reader.NextPiece();
      // A first piece may stop short of the line's end only if it already holds kMinBufferSize
      // bytes; later pieces are not held to this.
      if (first && !p.ends) {
        EXPECT_GE(p.size, LineReader::kMinBufferSize);
      }
      first = false;
      line.append(reinterpret_cast<const char*>(p.data), p.size);
    } while (!p.ends);
    out.lines.push_back(line);
  }
  return out;
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(LineReader, SplitsAtEveryKindOfLineEnd) {
  const std::string longLine(1000, 'x');
  const std::vector<LineCase> cases = {
      {"empty", "", {}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lone cr", "a\rb\r", {"a", "b"}},
      {"lone lf", "a\nb\n", {"a", "b"}},
      {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
      {"cr cr lf", "a\r\r\nb", {"a", "", "b"}},
      {"no final end", "a\r\nb", {"a", "b"}},
      {"empty lines", "\r\n\n\r", {"", "", ""}},
      {"ctrl-z ends the menu",
       "a\r\nb\x1a"
       "c\r\nd",
       {"a", "b"}},
      {"ctrl-z first",
       "\x1a"
       "abc",
       {}},
      {"ctrl-z after end", "a\r\n\x1a", {"a"}},
      {"nul and high bytes", std::string("\0\x80\xff", 3) + "\r\n", {std::string("\0\x80\xff", 3)}},
      {"long line", longLine + "\r\n" + "b", {longLine, "b"}},
  };
  for (const LineCase& c : cases) {
    for (std::size_t buffer : {64, 65, 100, 4096}) {
      // Reads of one byte part every CR from its LF, yet "a\r\nb" must still give two lines, not
      // three.
      for (std::size_t limit : {1, 3, 64, 100000}) {
        EXPECT_EQ(ReadAll(c.bytes, buffer, limit).lines, c.lines)
            << c.name << " buffer " << buffer << " reads of " << limit;
      }
    }
  }
}

TEST(LineReader, ReadingAtTheEndGivesEmptyLines) {
  // Two literals, since "\x1ab" would be read as one hex escape.
  MemoryFile file(
      "a\x1a"
      "b");
  LineReader reader(file, 64);
  reader.NextPiece();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(reader.AtEnd());
    LineReader::Piece p = reader.NextPiece();
    EXPECT_TRUE(p.ends);
    EXPECT_EQ(p.size, 0u);
  }
}

TEST(LineReader, RewindsToAnEarlierLine) {
  std::string bytes = "one\r\n" + std::string(300, 'y') + "\rthree\nfour";
  for (std::size_t limit : {1, 7, 100000}) {
    Lines all = ReadAll(bytes, 64, limit);
    ASSERT_EQ(all.lines.size(), 4u);
    // 5 is "one" and CR LF; 306 adds 300 y's and a CR; 312 adds "three" and LF.
    EXPECT_EQ(all.offsets, (std::vector<std::uint64_t>{0, 5, 306, 312}));

    MemoryFile file(bytes);
    file.set_read_limit(limit);
    LineReader reader(file, 64);
    // Reading everything first makes the rewind also undo the end state, in which NextPiece gives
    // only empty lines.
    while (!reader.AtEnd()) {
      LineReader::Piece p;
      do p = reader.NextPiece();
      while (!p.ends);
    }
    reader.RewindTo(306);
    LineReader::Piece p = reader.NextPiece();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data), p.size), "three");
  }
}

}  // namespace
}  // namespace gv
