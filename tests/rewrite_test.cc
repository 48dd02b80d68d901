#include "menu/rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "menu/menu_text.h"
#include "menu/sweep.h"
#include "support/reference_pass.h"

namespace gv {
namespace {

using test::CrLf;
using test::GoldenBlock;
using test::RunPass;

const std::string kReturn = "[* GV *]^c^c$p10=POP10 $p10=*";

// An old block as an earlier run left it, with `prefix`.
std::string OldBlock(std::size_t dropLastLines = 0) {
  std::string block = GoldenBlock("D:/OLD");
  for (std::size_t i = 0; i < dropLastLines; ++i) {
    block.erase(block.rfind("\r\n", block.size() - 3) + 2);
  }
  return block;
}

struct PassCase {
  const char* name;
  std::string source;
  std::string expected;
  bool blockWritten;
};

TEST(RewriteMenu, HandlesTheMenuShapesItMeets) {
  const std::string block = GoldenBlock("C:/CAD");
  const std::string appended = "***POP10\r\n" + block;
  const std::vector<PassCase> cases = {
      {"empty menu", "", CrLf({""}) + appended, true},
      {"ctrl-z first", "\x1a***POP10\r\n", CrLf({""}) + appended, true},
      {"no section: appended, upper-cased", "***pop1\r\n[Line]^c^cline",
       CrLf({"***POP1", "[LINE]^C^CLINE"}) + appended, true},
      {"high bytes stay", "a\xe4\x80z\r\n", CrLf({"A\xe4\x80Z"}) + appended, true},
      {"ctrl-z in the middle", "a\r\n\x1a***POP10\r\nx", CrLf({"A"}) + appended, true},
      {"label as the last line is not seen", "a\r\n***POP10", CrLf({"A", "***POP10"}) + appended,
       true},
      {"unix line ends", "one\ntwo\n***POP10\n", CrLf({"ONE", "TWO", "***POP10"}) + appended, true},
      {"old block replaced, lines around kept",
       "x\r\n***POP10\r\n" + OldBlock() + "***pop11\r\n[b]\r\n",
       "X\r\n***POP10\r\n" + block + CrLf({"***POP11", "[B]"}), true},
      {"old block at the end gets one more empty line", "***POP10\r\n" + OldBlock(),
       "***POP10\r\n" + block + "\r\n", true},
      {"a second run's result is stable", "***POP10\r\n" + OldBlock() + "\r\n",
       "***POP10\r\n" + block + "\r\n", true},
      {"two old blocks are both replaced",
       "***POP10\r\n" + OldBlock() + "mid\r\n" + OldBlock() + "tail\r\n",
       "***POP10\r\n" + block + "MID\r\n" + block + "TAIL\r\n", true},
      {"title anywhere after the label",
       "***POP10 menu\r\n[a]\r\n[* gv *]\r\n" + kReturn + "\r\n\r\nz",
       CrLf({"***POP10 MENU", "[A]"}) + block + "Z\r\n", true},
      {"block without its final empty line, blank line behind",
       "***POP10\r\n" + OldBlock(1) + " next\r\nafter\r\n", "***POP10\r\n" + block + "AFTER\r\n",
       true},
      {"label with more text, no title", "***POP100\r\n[x]\r\n", CrLf({"***POP100", "[X]"}), false},
      {"title as the very last line", "***POP10\r\n[* GV *]", CrLf({"***POP10", "[* GV *]"}),
       false},
      {"title with no return entry behind: nothing lost",
       "***POP10\r\n[* GV *]\r\n[* GV *]\r\nrest\n",
       CrLf({"***POP10", "[* GV *]", "[* GV *]", "REST"}), false},
      {"return entry not followed by an end: nothing lost",
       "***POP10\r\n[* GV *]\r\n" + kReturn + "\r\n**m2\r\nx",
       CrLf({"***POP10", "[* GV *]", "[* GV *]^C^C$P10=POP10 $P10=*", "**M2", "X"}), false},
  };
  for (const PassCase& c : cases) {
    bool written = false;
    EXPECT_EQ(RunPass(c.source, "c:/cad", &written), c.expected) << c.name;
    EXPECT_EQ(written, c.blockWritten) << c.name;
  }
}

TEST(RewriteMenu, LinesOfAnyLengthGoThroughWhole) {
  std::string longLine(std::size_t{3} << 20, 'q');
  longLine[12345] = '\x80';
  std::string upper(longLine.size(), 'Q');
  upper[12345] = '\x80';
  bool written = false;
  EXPECT_EQ(RunPass("***POP10\r\n" + longLine + "\r\nz", "c:", &written),
            CrLf({"***POP10", upper, "Z"}));
  EXPECT_FALSE(written);
}

// Menus built at random from the lines that matter, with every kind of line
// end, against the plain model, with buffers small enough that lines and
// line ends straddle them.
std::string RandomMenu(std::mt19937& rng) {
  static const std::vector<std::string> atoms = {
      "",
      " x",
      "***POP10",
      "***pop10 more",
      "***POP1",
      "[* GV *]",
      "[* gv *]",
      kReturn,
      "[* GV *]^C^C$P10=POP10 $P10=*",
      "**m1",
      "[Tools]",
      "abc\x80\xff",
      std::string("\0n", 2),
      "[* GV *] ",
      "\t tab",
      "*",
  };
  static const std::vector<std::string> ends = {"\r\n", "\r", "\n", "\n\r"};
  std::string menu;
  std::size_t count = rng() % 30;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pick = rng() % 100;
    if (pick < 4) {
      menu += OldBlock(rng() % 3 == 0 ? rng() % 165 : 0);
      continue;
    }
    if (pick < 6) {
      menu += std::string(40 + rng() % 400, static_cast<char>('a' + rng() % 26));
    } else if (pick < 7) {
      menu += '\x1a';
    } else {
      menu += atoms[rng() % atoms.size()];
    }
    if (i + 1 < count || rng() % 2 == 0) menu += ends[rng() % ends.size()];
  }
  return menu;
}

TEST(RewriteMenu, AgreesWithThePlainModel) {
  std::mt19937 rng(20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp): failures must be repeatable
  struct Buffers {
    std::size_t size;
    std::size_t readLimit;
  };
  const Buffers configs[] = {{64, 1}, {64, 13}, {97, 0}, {0, 0}};
  for (int i = 0; i < 1500; ++i) {
    std::string menu = RandomMenu(rng);
    bool expectedWritten = false;
    std::string expected = test::ReferencePass(menu, "c:\\cad", &expectedWritten);
    for (const Buffers& b : configs) {
      bool written = false;
      ASSERT_EQ(RunPass(menu, "c:\\cad", &written, b.size, b.readLimit), expected)
          << "case " << i << " buffer " << b.size;
      ASSERT_EQ(written, expectedWritten) << "case " << i;
    }
    if (expectedWritten) {
      // From the second run on, a run changes nothing.
      bool again = false;
      std::string second = RunPass(expected, "c:\\cad", &again);
      EXPECT_TRUE(again) << "case " << i;
      EXPECT_EQ(RunPass(second, "c:\\cad", &again), second) << "case " << i;
    }
  }
}

// Every byte from 00h to FFh goes through the pass as the plain model says,
// beside letters (the bytes next to a-z are where an upper-casing range
// slips), in a section label and in a plain line, in the short buffers that
// cut lines and in the fast sweep's long runs.
TEST(RewriteMenu, EveryByteGoesThroughAsThePlainModelSays) {
  const std::string run(40, 'm');  // long enough for the wide sweeps
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string inItems = "***POP1\r\n[a";
    inItems.append(1, byte).append("z]^c^cline\r\n").append(run).append(1, byte);
    inItems.append(run).append("\r\n");
    std::string inLabels = "***POP";
    inLabels.append(1, byte).append("1\r\n[item]\r\n***a").append(1, byte).append("z\r\n");
    inLabels.append(run).append("\r\n");
    const std::string menus[] = {inItems, inLabels};
    for (const std::string& menu : menus) {
      bool expectedWritten = false;
      const std::string expected = test::ReferencePass(menu, "c:/cad", &expectedWritten);
      for (std::size_t size : {std::size_t{64}, std::size_t{0}}) {
        bool written = false;
        EXPECT_EQ(RunPass(menu, "c:/cad", &written, size), expected)
            << "byte " << b << " buffer " << size;
        EXPECT_EQ(written, expectedWritten) << "byte " << b;
      }
    }
  }
}

// The sweep that copies whole stretches of lines, lone LF ends turned into
// CR LF, must agree with the model wherever a buffer cuts a line or a CR
// from its LF.
TEST(RewriteMenu, SweepsAgreeWhereverTheBuffersCut) {
  std::string menu;
  for (int i = 0; i < 40; ++i) {
    std::string line = "[item" + std::to_string(i) + "]^c^cline " + std::string(i % 23, 'x');
    menu += line + (i % 3 == 0 ? "\r\n" : "\n");
    if (i % 11 == 0) menu += "\n\r\n";  // empty lines of both kinds
  }
  menu += "***POP3\n[tail]\n";
  bool expectedWritten = false;
  const std::string expected = test::ReferencePass(menu, "c:/cad", &expectedWritten);
  for (std::size_t size = 64; size < 64 + 140; ++size) {
    for (std::size_t readLimit : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      bool written = false;
      ASSERT_EQ(RunPass(menu, "c:/cad", &written, size, readLimit, 0), expected)
          << "buffer " << size << " reads of " << readLimit;
    }
  }
}

// Lines from the start of `text` that the sweep may take: their ends (the
// offsets after each line end), up to the first that needs a look, ends
// with a lone CR or ^Z, or is the last line.
std::vector<std::size_t> PlainLineEnds(const std::string& text, bool pop10Seen) {
  std::vector<std::size_t> ends = {0};
  for (std::size_t at = 0;;) {
    std::size_t end = text.find_first_of("\r\n\x1a", at);
    if (end == std::string::npos || text[end] == '\x1a') break;
    std::size_t next = end + 1;
    if (text[end] == '\r') {
      if (next >= text.size() || text[next] != '\n') break;
      ++next;
    }
    if (next >= text.size()) break;
    std::string line = text.substr(at, end - at);
    if (pop10Seen ? line.rfind("[*", 0) == 0 : line.rfind("***", 0) == 0) break;
    ends.push_back(next);
    at = next;
  }
  return ends;
}

// What the sweep writes for whole lines: upper-cased, CR LF after each.
std::string Swept(const std::string& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == '\n' && (i == 0 || lines[i - 1] != '\r')) out += '\r';
    out += UpperText(lines.substr(i, 1));
  }
  return out;
}

// Both vector widths against a byte-by-byte model, on lines that end every
// way and hold every byte the sweep looks for. The sweep may stop early
// where it cannot tell cheaply, but only at a line end, and what it wrote
// must be exactly those lines.
TEST(SweepPlainLines, EveryWidthAgreesWithTheModel) {
  struct Width {
    const char* name;
    gv::Swept (*sweep)(const unsigned char*, std::size_t, bool, unsigned char*, std::size_t);
    std::size_t (*skip)(const unsigned char*, std::size_t, bool);
  };
  // The widths this processor can run; the widest is the one the tool uses.
  std::vector<Width> widths = {{"SSE2", SweepPlainLinesSse2, SkipPlainLinesSse2}};
  if (HasAvx2()) widths.push_back({"AVX2", SweepPlainLinesAvx2, SkipPlainLinesAvx2});
  if (HasAvx512()) widths.push_back({"AVX-512", SweepPlainLinesAvx512, SkipPlainLinesAvx512});
  std::mt19937 rng(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): failures must be repeatable
  const std::string pieces[] = {"\r\n", "\n", "\r",   "*",        "**",      "***",
                                "[",    "[*", "\x1a", "a",        "z",       "Q",
                                "{",    "`",  "\xe1", "[* GV *]", "***POP10"};
  // A run of empty lines fills whole blocks with LFs that each need a CR.
  const std::string plainEnds[] = {"\r\n", "\n", "\r\n", "\n", std::string(70, '\n')};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // Half the rounds without a byte that stops the sweep: it must then
    // take every line but the last.
    bool plain = round % 2 == 0;
    auto length = static_cast<std::size_t>(rng() % 400);
    while (text.size() < length) {
      if (rng() % 3 == 0) {
        text += plain ? plainEnds[rng() % std::size(plainEnds)] : pieces[rng() % std::size(pieces)];
      } else {
        text += std::string(rng() % 40, static_cast<char>('a' + rng() % 26));
      }
    }
    bool pop10Seen = rng() % 2 == 0;
    std::vector<unsigned char> in(text.begin(), text.end());
    in.resize(text.size() + kBufferSlack, '\n');
    std::size_t room = plain ? 2 * text.size() + 128 : 128 + rng() % 600;
    std::vector<std::size_t> ends = PlainLineEnds(text, pop10Seen);
    for (const Width& width : widths) {
      const std::string what = "round " + std::to_string(round) + " " + width.name;
      std::vector<unsigned char> out(room + kBufferSlack);
      gv::Swept got = width.sweep(in.data(), text.size(), pop10Seen, out.data(), room);
      ASSERT_NE(std::find(ends.begin(), ends.end(), got.read), ends.end()) << what;
      ASSERT_LE(got.written, room) << what;
      ASSERT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(got.written)),
                Swept(text.substr(0, got.read)))
          << what;
      if (plain) {
        EXPECT_EQ(got.read, ends.back()) << what;
      }
      // Read past without a byte written: the lines a sweep with all the
      // room it needs takes.
      std::vector<unsigned char> all(2 * text.size() + 128 + kBufferSlack);
      gv::Swept whole =
          width.sweep(in.data(), text.size(), pop10Seen, all.data(), 2 * text.size() + 128);
      ASSERT_EQ(width.skip(in.data(), text.size(), pop10Seen), whole.read) << what;
    }
  }
}

}  // namespace
}  // namespace gv
