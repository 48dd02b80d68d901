// Whether an old block that the pass would replace is the whole GLENTAVOR
// block, and for which directory: line for line, as the pass reads them
// and after upper-casing, the 165 lines a run writes.
#ifndef GVMENU_MENU_BLOCK_CHECK_H_
#define GVMENU_MENU_BLOCK_CHECK_H_

#include <set>
#include <string>
#include <vector>

#include "menu/line_reader.h"
#include "menu/pass_state.h"

namespace gv {

// The block a run writes for `prefix` (upper-cased), one text per line,
// byte for byte as written.
std::vector<std::string> BlockLines(const std::string& prefix);

// The same lines upper-cased, as the menu's lines are compared with them.
std::vector<std::string> UpperBlockLines(const std::string& prefix);

// The directory a line of the block names, read from its upper-cased third
// line, the one that loads the program; false when the line is no such line.
bool PrefixOfLoadLine(const std::string& line, std::string* prefix);

enum class BlockVerdict {
  kWhole,       // the block for the prefix looked for
  kOtherWhole,  // the whole block for another directory
  kNotWhole,    // cut short, edited, or no block of ours at all
};

// Follows the lines of one old block after another, as SkipOldBlock reads
// them (it is the watch given to it).
class BlockCheck {
 public:
  explicit BlockCheck(const std::string& prefix);

  // The title line has just been read: a new old block begins.
  void Start();
  void LineStart(LineReader& in);
  void Piece(const LineReader::Piece& piece);
  BlockVerdict Verdict() const;
  // The directory of the last block, where it was kOtherWhole.
  const std::string& otherPrefix() const { return otherPrefix_; }
  // Whether the last block held a line that is no line of the GLENTAVOR
  // block, for the prefix looked for or the one the block names, byte for
  // byte as a run writes it (a line that differs only in a case is still
  // the user's): a line of the user's, which a run that replaces the block
  // drops.
  bool ownLines() const { return ownLines_; }

 private:
  // Bytes of a line kept to read it whole; a longer one is no line of the
  // block for any directory worth keeping.
  static constexpr std::size_t kLongestLine = std::size_t{64} * 1024;
  static constexpr std::size_t kLoadLine = 2;  // counted from the title, 0

  void EndLine();

  std::string prefix_;
  std::vector<std::string> lines_;       // for prefix_
  std::vector<std::string> otherLines_;  // for the directory the block names
  std::string otherPrefix_;
  std::vector<std::string> written_;  // for prefix_, as a run writes them
  std::set<std::string> known_;  // the lines of the blocks for both directories, as written
  std::string current_;          // the line read so far, upper-cased
  bool tooLong_ = false;         // it is longer than kLongestLine
  bool beyondEnd_ = false;       // it is the empty line read where the menu had ended
  bool ownLines_ = false;
  std::size_t line_ = 0;  // lines of the block read
  std::size_t column_ = 0;
  bool same_ = true;        // as the block for prefix_ so far
  bool sameOther_ = false;  // as the block for otherPrefix_ so far
  bool headSame_ = true;    // the lines before the load line were the block's
};

// A BlockCheck, or nothing, as the watch of SkipOldBlock.
struct CheckWatch {
  BlockCheck* check;
  void LineStart(LineReader& in) {
    if (check != nullptr) check->LineStart(in);
  }
  void Piece(const LineReader::Piece& piece) {
    if (check != nullptr) check->Piece(piece);
  }
};

// Counts the block whose end was just found, with the verdict of `check`
// where one followed it.
void CountBlock(const BlockCheck* check, BlockFindings* found);

}  // namespace gv

#endif  // GVMENU_MENU_BLOCK_CHECK_H_
