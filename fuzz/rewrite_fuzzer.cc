// Runs the rewrite pass in memory on arbitrary bytes and checks what must
// hold for every menu, and that the look at a menu and the removal pass see
// it as the rewrite pass does. Input: one byte for the prefix length, one
// choosing the buffer sizes, the prefix, then the menu.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "menu/block_state.h"
#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/pass_state.h"
#include "menu/pulldown_block.h"
#include "menu/remove_blocks.h"
#include "menu/rewrite.h"
#include "platform/memory_file.h"

namespace {

struct Buffers {
  std::size_t size;
  std::size_t readLimit;
};

constexpr Buffers kBuffers[] = {
    {4096, 0}, {64, 1}, {64, 0}, {65, 7}, {127, 0}, {4096, 5},
};

void Check(bool ok, const char* what) {
  if (!ok) {
    (void)std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

std::string Pass(const std::string& source, const std::string& prefix, Buffers buffers,
                 bool* blockWritten, gv::PassState* found = nullptr) {
  gv::MemoryFile in(source);
  if (buffers.readLimit > 0) in.set_read_limit(buffers.readLimit);
  gv::MemoryFile out;
  gv::PassState state;
  state.pathPrefix = prefix;
  gv::LineReader reader(in, buffers.size);
  gv::LineWriter writer(out, buffers.size);
  gv::BlockCheck check(prefix);
  gv::RewriteMenu(reader, writer, state, &check);
  writer.Flush();
  *blockWritten = state.blockWritten;
  if (found != nullptr) *found = state;
  return out.bytes();
}

// The source's lines up to a ^Z, upper-cased, each ended with CR LF.
std::string Normalized(const std::string& source) {
  std::string out;
  std::size_t i = 0;
  std::size_t end = source.find('\x1a');
  if (end == std::string::npos) end = source.size();
  while (i < end) {
    std::size_t j = i;
    while (j < end && source[j] != '\r' && source[j] != '\n') ++j;
    out += gv::UpperText(source.substr(i, j - i)) + "\r\n";
    if (j < end && source[j] == '\r' && j + 1 < end && source[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return out;
}

// The removal pass, or without `write` only the look: its text and what it
// found.
std::string Removal(const std::string& source, const std::string& prefix, Buffers buffers,
                    bool write, gv::BlockFindings* found) {
  gv::MemoryFile in(source);
  if (buffers.readLimit > 0) in.set_read_limit(buffers.readLimit);
  gv::MemoryFile out;
  gv::LineReader reader(in, buffers.size);
  gv::LineWriter writer(out, buffers.size);
  gv::BlockCheck check(prefix);
  gv::RemoveBlocks(reader, write ? &writer : nullptr, &check, found);
  writer.Flush();
  return out.bytes();
}

// What the look and the removal say a run does is what the run's pass did.
void CheckLook(const std::string& source, const std::string& prefix, Buffers buffers,
               const std::string& once, const gv::PassState& pass) {
  gv::BlockFindings found;
  std::string removal = Removal(source, prefix, buffers, true, &found);
  gv::BlockFindings looked;
  Check(Removal(source, prefix, kBuffers[0], false, &looked).empty(), "a look writes nothing");
  gv::BlockState state = gv::StateOf(found);
  Check(gv::StateOf(looked) == state, "a look finds what the removal finds");
  // The install's pass is its look under the locks.
  Check(gv::StateOf(pass.found) == state, "the pass finds what the look finds");
  Check((pass.found.withOwnLines > 0) == (found.withOwnLines > 0),
        "the pass finds the user's lines the look finds");
  Check(state != gv::BlockState::kOtherDirectory || pass.found.otherPrefix == found.otherPrefix,
        "the pass finds the other directory the look finds");
  Check((state == gv::BlockState::kNoBlock) == !pass.pop10Seen, "no block: a run adds one");
  Check((state == gv::BlockState::kOwnPop10) == (pass.pop10Seen && !pass.blockWritten),
        "a POP10 section of its own: a run adds none");
  Check((found.blocks > 0) == pass.blockReplaced, "the blocks found are those a run replaces");
  // The pass copies an empty menu as one empty line.
  std::string copy = Normalized(source);
  if (copy.empty()) copy = "\r\n";
  std::string written = gv::UpperText(once);
  Check((state == gv::BlockState::kInstalled) ==
            (pass.blockReplaced && (written == copy || written == copy + "\r\n")),
        "held: a run writes what is there");
  if (!pass.blockWritten) {
    Check(removal == copy, "without a block the removal only upper-cases");
  }
  if (state != gv::BlockState::kNoBlock) return;
  // Installed, then removed: the menu as the pass copies it, and its backup
  // is that.
  gv::BlockFindings installed;
  std::string removed = Removal(once, prefix, buffers, true, &installed);
  Check(removed == copy, "install, remove: the copy");
  Check(gv::StateOf(installed) == gv::BlockState::kInstalled, "a run's result holds its block");
  gv::MemoryFile menu(once);
  gv::MemoryFile original(source);
  std::string unread;
  Check(gv::MadeFrom(menu, once.size(), original, prefix, &unread) && unread.empty(),
        "a run's result is what a run makes of its backup");
  Check(!installed.textChanged, "a removal keeps every byte of a run's result");
  gv::PassState other;
  bool again = false;
  (void)Pass(once, "D:/OTHER", buffers, &again, &other);
  Check(!other.textChanged, "a run for another directory keeps every byte of a run's result");
}

// Whether the pass's copy of the source's lines changes any of its bytes:
// a case, a line end, a byte behind the ^Z.
bool CopyChanges(const std::string& source) {
  std::size_t end = source.find('\x1a');
  if (end != std::string::npos && end + 1 < source.size()) return true;
  std::string text = source.substr(0, end);
  return Normalized(text) != text;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find("\r\n", i);
    Check(j != std::string::npos, "every line ends with CR LF");
    lines.push_back(text.substr(i, j - i));
    i = j + 2;
  }
  return lines;
}

// Lower-case letters come only from the block, since every menu line is
// upper-cased: each line that has one must lie inside a whole block.
void CheckBlocks(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    Check(line.find_first_of("\r\n\x1a") == std::string::npos, "no CR, LF or ^Z inside a line");
    bool lower = false;
    for (char c : line) lower = lower || (c >= 'a' && c <= 'z');
    if (!lower) continue;
    // Line 3 of the block is the first with a lower-case letter.
    Check(i >= 2 && i - 2 + block.size() <= lines.size(), "a block is whole");
    for (std::size_t k = 0; k < block.size(); ++k) {
      Check(lines[i - 2 + k] == block[k], "a block is the block with this prefix");
    }
    i += block.size() - 3;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t prefixLength = data[0] % 16;
  Buffers buffers = kBuffers[data[1] % (sizeof kBuffers / sizeof kBuffers[0])];
  data += 2;
  size -= 2;
  if (prefixLength > size) prefixLength = size;
  std::string prefix(reinterpret_cast<const char*>(data), prefixLength);
  // The driver refuses a prefix with a line end or a ^Z.
  for (char& c : prefix) {
    if (c == '\r' || c == '\n' || c == '\x1a') c = '_';
  }
  prefix = gv::UpperText(prefix);
  std::string source(reinterpret_cast<const char*>(data + prefixLength), size - prefixLength);

  bool written = false;
  gv::PassState pass;
  std::string once = Pass(source, prefix, buffers, &written, &pass);
  bool plain = false;
  Check(once == Pass(source, prefix, kBuffers[0], &plain), "buffer sizes change nothing");

  gv::MemoryFile blockFile;
  {
    gv::PassState state;
    state.pathPrefix = prefix;
    gv::LineWriter w(blockFile, 4096);
    gv::WritePulldownBlock(w, state);
    w.Flush();
  }
  std::vector<std::string> block = SplitLines(blockFile.bytes());
  CheckBlocks(SplitLines(once), block);
  CheckLook(source, prefix, buffers, once, pass);
  if (!pass.blockReplaced) {
    Check(pass.textChanged == CopyChanges(source), "the pass tells where its copy changes bytes");
    gv::BlockFindings found;
    (void)Removal(source, prefix, buffers, true, &found);
    Check(found.textChanged == CopyChanges(source),
          "the removal tells where its copy changes bytes");
  }

  if (!written) {
    Check(once == Normalized(source), "without a block the menu is only upper-cased");
    return 0;
  }
  bool again = false;
  std::string twice = Pass(once, prefix, kBuffers[0], &again);
  Check(again, "a menu with a block gets a block again");
  CheckBlocks(SplitLines(twice), block);
  Check(Pass(twice, prefix, kBuffers[0], &again) == twice,
        "from the second run on nothing changes");
  return 0;
}
