// What a menu holds of the GLENTAVOR menu and the menu without it, in
// memory, against what a run's pass does and against the plain model.
#include "menu/block_state.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "menu/fatal_io_error.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/pass_state.h"
#include "menu/remove_blocks.h"
#include "menu/rewrite.h"
#include "platform/memory_file.h"
#include "support/reference_pass.h"
#include "support/reference_removal.h"

namespace gv {
namespace {

using test::CrLf;
using test::GoldenBlock;
using test::ReferenceCopy;

const std::string kMenu = CrLf({"***POP1", "[Draw]", "[Line]^c^cline", "**sub"});

using test::Installed;

// The block without the ***POP10 label above it, which callers add where they need one. It has 165
// lines, numbered 0 to 164, and the last is empty, so the text ends in two line ends.
std::string Block(const std::string& prefix = "C:/CAD") { return GoldenBlock(prefix); }

// `text` with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // Where `from` is missing, the expectation names it and the replace below then throws
  // std::out_of_range, so a table built on a text that has changed cannot pass by testing an
  // unedited menu.
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The lines [from, to) of a CR LF text taken out.
std::string WithoutLines(const std::string& text, int from, int to) {
  std::size_t begin = 0;
  // Each step moves past one CR LF, so the text must hold at least `to` of them.
  // WithoutLines(kMenu, 3, 4) steps over three line ends to the start of "**sub", then one more to
  // the end of the text, and keeps the first three lines.
  for (int i = 0; i < from; ++i) begin = text.find("\r\n", begin) + 2;
  std::size_t end = begin;
  for (int i = from; i < to; ++i) end = text.find("\r\n", end) + 2;
  return text.substr(0, begin) + text.substr(end);
}

// Takes its text by value because the loop eats it from the front: each turn moves one line to
// `out` with the new end and erases it with its CR LF.
std::string LineEnds(std::string text, const std::string& end) {
  std::string out;
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2)) {
    out += text.substr(0, at) + end;
  }
  // What is left holds no CR LF: a last line without an end, which is kept without one, or
  // nothing.
  return out + text;
}

// What one pass over a menu gave. After a look without writing, `text` is empty and only `found`
// tells anything.
struct Removal {
  std::string text;
  BlockFindings found;
};

// The removal pass, or without `write` only the look at the menu.
Removal Remove(const std::string& menu, const std::string& prefix, std::size_t buffer,
               std::size_t readLimit = 0, bool write = true) {
  MemoryFile in(menu);
  // 0 stands for no limit. With a limit, a read may give less than the buffer has room for, so the
  // reader cannot take a short read for the end of the menu.
  if (readLimit > 0) in.set_read_limit(readLimit);
  MemoryFile out;
  Removal r;
  {
    LineReader reader(in, buffer);
    LineWriter writer(out, buffer);
    BlockCheck check(prefix);
    // A null writer makes this a look only: the findings are gathered in the same way, and nothing
    // reaches `out`.
    RemoveBlocks(reader, write ? &writer : nullptr, &check, &r.found);
    // The writer holds text back in its buffer, so it is flushed before the bytes are taken from
    // `out` below.
    writer.Flush();
  }
  r.text = out.bytes();
  return r;
}

// The state by the look alone, which must also leave the output empty. Tests compare it with the
// state the writing pass finds, since both must judge a menu alike.
BlockState LookedAt(const std::string& menu, std::size_t buffer, std::size_t readLimit = 0) {
  Removal r = Remove(menu, "c:/cad", buffer, readLimit, false);
  EXPECT_TRUE(r.text.empty());
  return StateOf(r.found);
}

// No backup and an empty backup are different cases: std::nullopt passes a null pointer, while ""
// passes a file with no bytes, which is the true original of a block installed into an empty menu.
MenuScan Scan(const std::string& menu, const std::string& prefix,
              const std::optional<std::string>& backup = std::nullopt) {
  MemoryFile file(menu);
  MemoryFile copy(backup.value_or(""));
  return ScanMenu(file, menu.size(), prefix, backup ? &copy : nullptr);
}

// One menu with all that is expected of it: by the scan, by the removal pass with and without
// writing, and by the plain model.
struct StateCase {
  const char* name;
  std::string menu;
  BlockState state;
  // The text the removal pass itself writes. The pass is never given the backup, so this is the
  // menu's own lines as a pass copies them, even where `madeFromBackup` is true.
  std::string removal;
  std::optional<std::string> backup = std::nullopt;  // and whether the menu is a run's of it
  bool madeFromBackup = false;
  // The directory the scan must report, in upper case. It stays empty in every state but
  // kOtherDirectory.
  std::string otherPrefix = "";
};

// kMenu as a pass copies it, and so what a removal leaves of most installed forms of it. It must
// stay below kMenu: objects at namespace scope in one file are initialized from top to bottom.
const std::string kCopy = ReferenceCopy(kMenu);

std::vector<StateCase> StateCases() {
  const std::string installed = Installed(kMenu);
  // The block's last line is empty, so cutting the two bytes of its CR LF takes out that whole
  // line.
  const std::string noFinalEmptyLine = installed.substr(0, installed.size() - 2);
  const std::string own = CrLf({"***POP10", "[Mine]", "[Item]^c^citem"});
  return {
      {"no block", kMenu, BlockState::kNoBlock, kCopy, kMenu, false},
      {"block for this directory", installed, BlockState::kInstalled, kCopy, kMenu, true},
      {"directory given in another case", Installed(kMenu, "C:/Cad"), BlockState::kInstalled, kCopy},
      {"installed twice by an earlier version: one more empty line", installed + "\r\n",
       BlockState::kInstalled, kCopy, kMenu, true},
      {"two more empty lines", installed + "\r\n\r\n", BlockState::kInstalled, kCopy, kMenu,
       false},
      {"block for another directory", Installed(kMenu, "d:/old"), BlockState::kOtherDirectory,
       kCopy, kMenu, true, "D:/OLD"},
      {"cut short: only the title left", kMenu + "***POP10\r\n[* GV *]\r\n", BlockState::kOwnPop10,
       kCopy + CrLf({"***POP10", "[* GV *]"})},
      {"cut short: 50 lines left", WithoutLines(installed, 4 + 1 + 50, 4 + 1 + 165),
       BlockState::kOwnPop10, ReferenceCopy(WithoutLines(installed, 4 + 1 + 50, 4 + 1 + 165))},
      {"cut short: the final empty line missing", noFinalEmptyLine, BlockState::kNotWhole, kCopy,
       kMenu, false},
      {"cut short: a page missing", WithoutLines(installed, 4 + 1 + 42, 4 + 1 + 64),
       BlockState::kNotWhole, kCopy},
      {"cut short: the final empty line missing, lines behind",
       noFinalEmptyLine + CrLf({"***POP11", "[b]"}), BlockState::kOwnPop10,
       ReferenceCopy(noFinalEmptyLine) + CrLf({"***POP11", "[B]"})},
      {"edited behind the block", installed + CrLf({"***POP11", "[mine]"}), BlockState::kInstalled,
       kCopy + CrLf({"***POP11", "[MINE]"}), kMenu, false},
      {"edited before the block", Replaced(installed, "**SUB\r\n", "**SUB\r\n[Arc]^c^carc\r\n"),
       BlockState::kInstalled, kCopy + "[ARC]^C^CARC\r\n", kMenu, false},
      {"an item in the block edited",
       Replaced(installed, "/GPT/MTRX/GPT1\r\n", "/GPT/MTRX/GPT9\r\n"), BlockState::kNotWhole,
       kCopy, kMenu, false},
      {"an item of its own before the block",
       Replaced(installed, "***POP10\r\n", "***POP10\r\n[Mine]\r\n"), BlockState::kInstalled,
       kCopy + CrLf({"***POP10", "[MINE]"}), kMenu, false},
      {"an item of its own behind the block", installed + "[after]\r\n", BlockState::kInstalled,
       kCopy + CrLf({"***POP10", "[AFTER]"})},
      {"a POP10 section of its own", own, BlockState::kOwnPop10, ReferenceCopy(own)},
      {"a line's case edited", Replaced(installed, "[DRAW]", "[Draw]"), BlockState::kInstalled,
       kCopy, kMenu, false},
      {"lone LF line ends", LineEnds(installed, "\n"), BlockState::kInstalled, kCopy, kMenu, false},
      {"lone CR line ends", LineEnds(installed, "\r"), BlockState::kInstalled, kCopy, kMenu, false},
      {"a menu with lone LFs, installed", Installed(LineEnds(kMenu, "\n")), BlockState::kInstalled,
       kCopy, LineEnds(kMenu, "\n"), true},
      {"block not at the end", kMenu + "***POP10\r\n" + Block() + CrLf({"***POP11", "[b]"}),
       BlockState::kInstalled, kCopy + CrLf({"***POP11", "[B]"}), kMenu, false},
      {"empty lines between the block and the next section",
       kMenu + "***POP10\r\n" + Block() + CrLf({"", "", "***POP11"}), BlockState::kInstalled,
       kCopy + CrLf({"", "", "***POP11"})},
      {"two blocks for this directory", installed + Block(), BlockState::kInstalled, kCopy},
      {"a block for this directory and one for another", installed + Block("D:/OLD"),
       BlockState::kOtherDirectory, kCopy, std::nullopt, false, "D:/OLD"},
      {"a whole block and one cut short", installed + WithoutLines(Block(), 42, 64),
       BlockState::kNotWhole, kCopy},
      {"an empty menu, installed", Installed(""), BlockState::kInstalled, "\r\n", "", true},
      {"a label with more text as the menu's last line, installed", Installed(kMenu + "***pop10 x"),
       BlockState::kInstalled, kCopy + "***POP10 X\r\n", kMenu + "***pop10 x", true},
      {"a label as the menu's last line, installed", Installed(kMenu + "***pop10"),
       BlockState::kInstalled, kCopy + "***POP10\r\n", kMenu + "***pop10", true},
      {"a ^Z behind the block", installed + "\x1a[* GV *]\r\njunk", BlockState::kInstalled, kCopy, kMenu,
       false},
      {"a label with more text is the menu's own", kMenu + "***POP10 GV\r\n" + Block(),
       BlockState::kInstalled, kCopy + "***POP10 GV\r\n", kMenu, false},
  };
}

// Runs each menu through the scan, the writing pass, the look and the model. The model is held to
// the same table by hand here because the random test below uses it as its measure.
TEST(BlockState, TableOfMenuStates) {
  for (const StateCase& c : StateCases()) {
    MenuScan scan = Scan(c.menu, "c:/cad", c.backup);
    EXPECT_EQ(scan.state, c.state) << c.name;
    EXPECT_EQ(scan.otherPrefix, c.otherPrefix) << c.name;
    // Cases without a backup say nothing about `madeFromBackup`, so its default is not checked as
    // if it were expected.
    if (c.backup) {
      EXPECT_EQ(scan.madeFromBackup, c.madeFromBackup) << c.name;
    }
    // Small buffers cut lines into pieces anywhere.
    for (std::size_t buffer : {64, 100, 4096, 1 << 20}) {
      // Reads of 7 bytes break lines and CR LF pairs at other places than the buffer sizes do.
      for (std::size_t readLimit : {0, 7}) {
        Removal r = Remove(c.menu, "c:/cad", buffer, readLimit);
        EXPECT_EQ(r.text, c.removal) << c.name << ", buffer " << buffer;
        EXPECT_EQ(StateOf(r.found), c.state) << c.name << ", buffer " << buffer;
        EXPECT_EQ(LookedAt(c.menu, buffer, readLimit), c.state) << c.name << ", buffer " << buffer;
      }
    }
    test::ReferenceFound model = test::ReferenceRemoval(c.menu, "c:/cad");
    EXPECT_EQ(model.state, c.state) << c.name << " (model)";
    EXPECT_EQ(model.removal, c.removal) << c.name << " (model)";
  }
}

// The directory has 303 bytes, so the load line cannot fit in a 64-byte buffer. The check has to
// carry its comparison over from piece to piece, and to put the other directory's name together
// whole.
TEST(BlockState, ADirectoryLongerThanTheBufferIsComparedInPieces) {
  const std::string prefix = "C:/" + std::string(300, 'D');
  const std::string menu = Installed(kMenu, prefix);
  EXPECT_EQ(StateOf(Remove(menu, prefix, 64).found), BlockState::kInstalled);
  Removal other = Remove(menu, "C:/CAD", 64);
  EXPECT_EQ(StateOf(other.found), BlockState::kOtherDirectory);
  EXPECT_EQ(other.found.otherPrefix, prefix);
  EXPECT_EQ(other.text, kCopy);
  // A directory one byte longer than the menu's is another one.
  EXPECT_EQ(StateOf(Remove(menu, prefix + "D", 64).found), BlockState::kOtherDirectory);
}

// A run that replaces a block with lines of the user's in it drops them:
// only the old menu keeps them then.
TEST(BlockState, LinesOfTheUsersInABlockAreTold) {
  const std::string installed = Installed(kMenu);
  const std::string noEnd = WithoutLines(Block(), 164, 165);
  struct Case {
    const char* name;
    std::string menu;
    bool ownLines;
  };
  // Only lines that are added or changed count as the user's; missing ones do not. The directory
  // is judged within the block: D:/OLD throughout is an earlier run's work, though the scan asks
  // for c:/cad, but one E:/NEW line among them is an edit. Inside a block a change of case counts
  // too.
  const Case cases[] = {
      {"the whole block", installed, false},
      {"the block for another directory", Installed(kMenu, "d:/old"), false},
      {"lines missing", WithoutLines(installed, 4 + 1 + 42, 4 + 1 + 64), false},
      {"the final empty line missing", installed.substr(0, installed.size() - 2), false},
      {"lines for a third directory in the block for another",
       Replaced(Installed(kMenu, "d:/old"), "D:/OLD/GPT/MTRX/GPT1", "E:/NEW/GPT/MTRX/GPT1"), true},
      {"an item edited", Replaced(installed, "/GPT/MTRX/GPT1\r\n", "/GPT/MTRX/GPT9\r\n"), true},
      {"an item added", Replaced(installed, "[prev]$p10=m1 ", "[mine]\r\n[prev]$p10=m1 "), true},
      {"the load line's case edited",
       Replaced(installed, "(load \"C:/CAD/gv/gv\")", "(load \"c:/cad/gv/gv\")"), true},
      {"an item's case edited in the block for another directory",
       Replaced(Installed(kMenu, "d:/old"), "[Insert]", "[INSERT]"), true},
      {"a line of the user's swallowed with a block whose end is gone",
       kMenu + "***POP10\r\n" + noEnd + "[mine]\r\n" + Block(), true},
      {"no block", kMenu, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(c.menu, "c:/cad").ownLinesInBlocks, c.ownLines) << c.name;
  }
}

TEST(BlockCheck, ReadsTheDirectoryOfTheLoadLine) {
  for (const char* prefix : {"", "C:", "C:\\GV DIR", "/OPT/\"GV\"/GV/GV"}) {
    // The last directory holds quotes and /GV/GV itself, the same text that follows the directory
    // in the load line. A search that stopped at the first quote or the first /GV/GV would return
    // only part of it.
    std::string named;
    ASSERT_TRUE(PrefixOfLoadLine(UpperBlockLines(prefix)[2], &named)) << prefix;
    EXPECT_EQ(named, prefix);
  }
  std::string named;
  EXPECT_FALSE(PrefixOfLoadLine("[INSERT]", &named));
  EXPECT_FALSE(PrefixOfLoadLine(UpperBlockLines("C:")[3], &named));
}

// A file whose reads fail after `good` bytes.
class FailingFile : public MemoryFile {
 public:
  FailingFile(std::string bytes, std::size_t good) : MemoryFile(std::move(bytes)), good_(good) {}
  SysError Read(unsigned char* buffer, std::size_t size, std::size_t* got) override {
    // Once `good` bytes are given, every read fails. Where `good` is the whole length, all the
    // text arrives and the read that would have found the end fails instead.
    if (given_ >= good_) return SysError::Of(kErrIo, "input/output error");
    // Cut to what is left of the good bytes, so a read never runs past the point of failure: with
    // `good` 5 and a large buffer, the first read gives 5 bytes and the second fails.
    SysError e = MemoryFile::Read(buffer, std::min(size, good_ - given_), got);
    given_ += *got;
    return e;
  }

 private:
  std::size_t good_;
  std::size_t given_ = 0;
};

TEST(BlockState, TheMenuIsMadeFromABackupOnlyWhereARunMakesItsVeryBytes) {
  const std::string installed = Installed(kMenu);
  struct Case {
    const char* name;
    std::string backup;
    bool same;
  };
  // A run writes upper case and CR LF, so a backup that differs only in those still makes the same
  // menu. The case that cuts three bytes loses the b of "**sub" with its CR LF; cutting the line
  // end alone would not change a letter.
  const Case cases[] = {
      {"the menu before", kMenu, true},
      {"the same lines with other ends and case", LineEnds(UpperText(kMenu), "\r"), true},
      {"one line less", WithoutLines(kMenu, 3, 4), false},
      {"one line more", kMenu + "x\r\n", false},
      {"one byte less", kMenu.substr(0, kMenu.size() - 3), false},
      {"an empty backup", "", false},

  };
  for (const Case& c : cases) {
    EXPECT_EQ(Scan(installed, "c:/cad", c.backup).madeFromBackup, c.same) << c.name;
  }
  // A backup that holds a block, edited or not, is no menu from before
  // GLENTAVOR, though a run makes the menu of it: the old menu a run for
  // another directory kept for the user's lines in its block.
  for (const std::string& backup :
       {Installed(kMenu), Replaced(Installed(kMenu), "[Insert]", "[InsertX]")}) {
    // Installing over a backup that has a block replaces that block, so this menu is exactly what
    // a run makes of the backup. The answer must still be no, because of the block.
    const std::string menu = Installed(backup, "d:/new");
    EXPECT_FALSE(Scan(menu, "", backup).madeFromBackup) << backup.substr(0, 200);
  }
  // A backup that cannot be read whole is not the menu before.
  for (std::size_t good : {std::size_t{0}, std::size_t{5}, kMenu.size()}) {
    // The three lengths fail the first read, a read in the middle of the text, and the read after
    // its last byte. Each must give a plain no and must not throw, unlike a failed read of the
    // menu itself.
    MemoryFile menu(installed);
    FailingFile backup(kMenu, good);
    EXPECT_FALSE(ScanMenu(menu, installed.size(), "c:/cad", &backup).madeFromBackup) << good;
  }
}

TEST(BlockState, AFailedReadOfTheMenuIsAFatalIoError) {
  const std::string installed = Installed(kMenu);
  // The failure comes after 100 bytes, inside the installed menu, so the scan has already begun
  // when it must throw instead of judging the part it has read.
  FailingFile menu(installed, 100);
  EXPECT_THROW((void)ScanMenu(menu, installed.size(), "c:/cad"), FatalIoError);
}

// Menus made of lines and whole, cut or edited blocks, with every kind of
// line end.
std::string RandomMenu(std::mt19937& rng) {
  static const std::vector<std::string> kLines = {
      "***POP1", "***POP10", "***pop10 x",     "[* GV *]", "[* gv *]^c^c$p10=POP10 $p10=*",
      "",        " blank",   "[Line]^c^cline", "**m1",     "x"};
  std::vector<std::string> lines;
  auto blockLines = [](const std::string& prefix) {
    std::vector<std::string> out;
    std::string block = Block(prefix);
    // Steps from line to line and gives each without its end. The loop stops because the block
    // ends in CR LF: after the last, empty line `at` equals the size.
    for (std::size_t at = 0; at < block.size(); at = block.find("\r\n", at) + 2) {
      out.push_back(block.substr(at, block.find("\r\n", at) - at));
    }
    return out;
  };
  int parts = static_cast<int>(rng() % 8);
  for (int i = 0; i < parts; ++i) {
    // Three parts in five are a single line, the others a block. With no part at all the menu is
    // empty, or a lone ^Z.
    if (rng() % 5 < 3) {
      lines.push_back(kLines[rng() % kLines.size()]);
      continue;
    }
    std::vector<std::string> block = blockLines(rng() % 3 == 0 ? "D:/OLD" : "C:/CAD");
    if (rng() % 2 == 0) lines.push_back("***POP10");
    // Cut, one line missing and one line edited come up once in seven each; the other four draws
    // leave the block whole.
    switch (rng() % 7) {
      case 0:  // cut short
        // Keeps from 0 to 164 lines, so the block is never left whole here.
        block.resize(rng() % block.size());
        break;
      case 1:  // a line taken out
        block.erase(block.begin() + static_cast<long>(rng() % block.size()));
        break;
      case 2:  // a line edited
        block[rng() % block.size()] += "x";
        break;
      default:
        break;
    }
    lines.insert(lines.end(), block.begin(), block.end());
  }
  static const char* kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
  std::string menu;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    menu += lines[i];
    // Each line draws its own end, so one menu can mix all three kinds, CR LF three times in five.
    // The last line goes without an end half the time.
    if (i + 1 < lines.size() || rng() % 2 == 0) menu += kEnds[rng() % 5];
  }
  // The + 1 lets the ^Z land behind the last byte too, and keeps the divisor from being 0 for an
  // empty menu.
  if (rng() % 10 == 0) menu.insert(rng() % (menu.size() + 1), "\x1a");
  return menu;
}

struct PassResult {
  std::string text;
  PassState state;
};

// A run's pass without a BlockCheck, for tests that look only at the text and at `textChanged`;
// RealPass below passes a check, and so can compare `state.found` as well.
PassResult Rewritten(const std::string& menu, const std::string& prefix, std::size_t buffer,
                     std::size_t readLimit = 0) {
  MemoryFile in(menu);
  if (readLimit > 0) in.set_read_limit(readLimit);
  MemoryFile out;
  PassResult r;
  r.state.pathPrefix = prefix;
  {
    LineReader reader(in, buffer);
    LineWriter writer(out, buffer);
    RewriteMenu(reader, writer, r.state);
    writer.Flush();
  }
  r.text = out.bytes();
  return r;
}

// Whether the text a pass writes keeps every byte of the menu's own as it
// was (the blocks it replaces or takes out aside), as the run and the
// removal pass each find it, wherever the buffer cuts the menu.
TEST(BlockState, ThePassesTellWhereTheyChangeBytesOfTheUsers) {
  const std::string installed = Installed(kMenu);
  const std::string upper = UpperText(kMenu);
  // `rest` behind `n` bytes: at 63, its first byte ends a 64-byte buffer.
  auto at = [](std::size_t n, const std::string& rest) { return std::string(n, 'X') + rest; };
  struct Case {
    const char* name;
    std::string menu;
    bool changed;
  };
  // The numbers place a byte at a buffer's edge. 61 bytes with CR LF and ^Z fill 64 exactly, so
  // whether anything follows the ^Z shows only at the next read: nothing means unchanged, one N
  // means changed. A block's own lower-case letters do not count, but a line end edited inside it
  // does.
  const Case cases[] = {
      {"installed", installed, false},
      {"installed for another directory", Installed(kMenu, "d:/old"), false},
      {"installed, one more empty line", installed + "\r\n", false},
      {"upper case, CR LF", upper, false},
      {"a ^Z that ends it", installed + "\x1a", false},
      {"a CR LF across the buffer's end", at(63, "\r\n") + upper, false},
      {"a CR LF across sixteen bytes", at(15, "\r\n") + upper, false},
      {"a CR LF across a 65-byte buffer's end", at(64, "\r\n") + upper, false},
      {"a ^Z at the buffer's end", at(61, "\r\n\x1a"), false},
      {"a lower-case letter", kMenu, true},
      {"one before the block", Replaced(installed, "**SUB", "**SuB"), true},
      {"one after it", installed + "[b]\r\n", true},
      {"a lower-case title as the last line", upper + "***POP10\r\n[* gv *]", true},
      {"a lower-case label a run adds", Replaced(installed, "***POP10", "***pop10"), true},
      {"a lone LF", Replaced(installed, "**SUB\r\n", "**SUB\n"), true},
      {"a lone CR", Replaced(installed, "**SUB\r\n", "**SUB\r"), true},
      {"a lone LF in the block", Replaced(installed, "[~--]\r\n", "[~--]\n"), true},
      {"a CR without its LF at the buffer's end", at(63, "\r\r\n") + upper, true},
      {"an LF without its CR at sixteen bytes", at(16, "\n") + upper, true},
      {"a last line without its end", installed + "[B]", true},
      {"a line without its end before a ^Z", installed + "[B]\x1a", true},
      {"text after a ^Z", installed + "\x1a" + "NOTES\r\n", true},
      {"one byte after a ^Z at the buffer's end", at(61, "\r\n\x1aN"), true},
  };
  for (const Case& c : cases) {
    // 64 and 65 each split some of the pairs above, and 1 << 20 holds the whole menu at once, so
    // the answer cannot depend on where a read ended.
    for (std::size_t buffer : {64, 65, 100, 1 << 20}) {
      for (std::size_t readLimit : {0, 7}) {
        const std::string where = std::string(c.name) + ", buffer " + std::to_string(buffer) +
                                  ", reads of " + std::to_string(readLimit);
        EXPECT_EQ(Rewritten(c.menu, "D:/NEW", buffer, readLimit).state.textChanged, c.changed)
            << where;
        // The directory is empty here and D:/NEW above: whether the user's bytes change must not
        // depend on which directory is asked for.
        Removal removal = Remove(c.menu, "", buffer, readLimit);
        EXPECT_EQ(removal.found.textChanged, c.changed) << where;
      }
    }
  }
}

PassResult RealPass(const std::string& menu) {
  MemoryFile in(menu);
  MemoryFile out;
  PassResult r;
  r.state.pathPrefix = "C:/CAD";
  {
    LineReader reader(in, 4096);
    LineWriter writer(out, 4096);
    BlockCheck check(r.state.pathPrefix);
    // With the check the pass fills `state.found` while it writes, so one reading gives both the
    // new text and the findings.
    RewriteMenu(reader, writer, r.state, &check);
    writer.Flush();
  }
  r.text = out.bytes();
  return r;
}

// What the scan says a run does is what the run's pass does, and the
// removal is the model's.
TEST(BlockState, AgreesWithThePassAndTheModel) {
  std::mt19937 rng(20);  // NOLINT(cert-msc32-c,cert-msc51-cpp): failures must be repeatable
  std::map<BlockState, int> seen;
  for (int round = 0; round < 3000; ++round) {
    const std::string menu = RandomMenu(rng);
    const std::string where = "round " + std::to_string(round) + ": " + menu;
    // The buffer changes every second round here and every third for the look, so all four pairs
    // of sizes come up within the first four rounds.
    Removal r = Remove(menu, "c:/cad", round % 2 == 0 ? 64 : 4096);
    BlockState state = StateOf(r.found);
    ASSERT_EQ(LookedAt(menu, round % 3 == 0 ? 64 : 4096), state) << where;
    ++seen[state];
    test::ReferenceFound model = test::ReferenceRemoval(menu, "c:/cad");
    ASSERT_EQ(state, model.state) << where;
    ASSERT_EQ(r.text, model.removal) << where;
    if (state == BlockState::kOtherDirectory) {
      ASSERT_EQ(r.found.otherPrefix, model.otherPrefix) << where;
    }

    PassResult pass = RealPass(menu);
    // The install's pass is its look under the locks: it finds the same.
    ASSERT_EQ(StateOf(pass.state.found), state) << where;
    // Only whether there are such blocks is compared, not how many.
    ASSERT_EQ(pass.state.found.withOwnLines > 0, r.found.withOwnLines > 0) << where;
    if (state == BlockState::kOtherDirectory) {
      ASSERT_EQ(pass.state.found.otherPrefix, r.found.otherPrefix) << where;
    }
    // These checks tie the states to what the pass did: kNoBlock where it met no POP10 label,
    // kOwnPop10 where it met one and wrote no block, and blocks found just where it replaced one.
    ASSERT_EQ(state == BlockState::kNoBlock, !pass.state.pop10Seen) << where;
    ASSERT_EQ(state == BlockState::kOwnPop10, pass.state.pop10Seen && !pass.state.blockWritten)
        << where;
    ASSERT_EQ(r.found.blocks > 0, pass.state.blockReplaced) << where;
    // Held: a run would write what is there already, but for case and line
    // ends, and the empty line behind a block that ends the menu.
    const std::string copy = UpperText(ReferenceCopy(menu));
    const std::string written = UpperText(pass.text);
    // `blockReplaced` is needed because a pass that leaves a POP10 section of the menu's own alone
    // also writes the plain copy, and that menu is not installed. Upper case on both sides hides
    // the block's own lower-case letters.
    bool same = pass.state.blockReplaced && (written == copy || written == copy + "\r\n");
    ASSERT_EQ(state == BlockState::kInstalled, same) << where;

    if (state == BlockState::kNoBlock) {
      // Installed, then taken out again: the menu as the pass copies it.
      ASSERT_EQ(Remove(pass.text, "c:/cad", 64).text, ReferenceCopy(menu)) << where;
      // The menu from before the pass serves as the backup, so every random menu without a block
      // also tests that an install is recognized as made from its original.
      MenuScan installed = Scan(pass.text, "c:/cad", menu);
      ASSERT_EQ(installed.state, BlockState::kInstalled) << where;
      ASSERT_TRUE(installed.madeFromBackup) << where;
      // A run's result holds nothing of the user's that a run for another
      // directory, or a removal, would change.
      ASSERT_FALSE(Remove(pass.text, "c:/cad", 64).found.textChanged) << where;
      ASSERT_FALSE(Rewritten(pass.text, "D:/NEW", 64).state.textChanged) << where;
    }
  }
  // The menus made cover every state, often.
  for (BlockState state : {BlockState::kNoBlock, BlockState::kInstalled, BlockState::kOtherDirectory,
                           BlockState::kNotWhole, BlockState::kOwnPop10}) {
    // Without this the checks for a state could pass because no menu ever had it. A state that
    // never came up counts as 0 in the map and fails.
    EXPECT_GT(seen[state], 50) << static_cast<int>(state);
  }
}

}  // namespace
}  // namespace gv
