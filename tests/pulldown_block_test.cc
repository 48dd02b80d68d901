/*
 * Checks the text WritePulldownBlock produces for several path prefixes, collecting it in memory
 * and comparing it with a stored file, a reference builder or expected fragments.
 */
#include "menu/pulldown_block.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory_file.h"
#include "support/reference_pass.h"
#include "support/scratch.h"

namespace gv {
namespace {

std::string Block(const std::string& prefix, PassState* state) {
  MemoryFile file;
  state->pathPrefix = prefix;
  LineWriter out(file, 16);
  WritePulldownBlock(out, *state);
  // Flush comes before bytes() is read, so that no text still held by the writer is missing from
  // the result.
  out.Flush();
  return file.bytes();
}

std::string Block(const std::string& prefix) {
  PassState state;
  return Block(prefix, &state);
}

TEST(PulldownBlock, MatchesTheHandWrittenBlock) {
  PassState state;
  std::string block = Block("C:/CAD", &state);
  EXPECT_EQ(block, test::ReadWholeFile(test::TestDataPath("block-C_CAD.txt")));
  EXPECT_TRUE(state.blockWritten);
  std::size_t lines = 0;
  // Counts CRLF pairs, stepping past both characters of each, so a last line without its CRLF
  // would not be counted.
  for (std::size_t at = 0; (at = block.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, static_cast<std::size_t>(kPulldownBlockLines));
}

TEST(PulldownBlock, PutsThePrefixInFrontOfEveryPath) {
  std::string block = Block("C:");
  // The CRLF at both ends makes this match a whole line, not part of a longer one.
  EXPECT_NE(block.find("\r\n[GPT1   :]^c^cgvinsert C:/GPT/MTRX/GPT1\r\n"), std::string::npos);
  EXPECT_NE(block.find("(load \"C:/gv/gv\")"), std::string::npos);
  // Backslashes are neither doubled nor turned around.
  EXPECT_NE(Block("C:\\CAD").find("(load \"C:\\CAD/gv/gv\")"), std::string::npos);
  // However long the prefix, the lines are written whole.
  std::string longPrefix(5000, 'P');
  EXPECT_EQ(Block(longPrefix), test::GoldenBlock(longPrefix));
}

}  // namespace
}  // namespace gv
