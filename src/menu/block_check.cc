#include "menu/block_check.h"

#include <string_view>

#include "menu/line_writer.h"
#include "menu/menu_text.h"
#include "menu/pass_state.h"
#include "menu/pulldown_block.h"
#include "platform/memory_file.h"

namespace gv {

namespace {

// The block's load line around its directory, as the block writer has it.
struct LoadLine {
  std::string head;
  std::string tail;
};

const LoadLine& LoadLineParts() {
  static const LoadLine parts = [] {
    const std::string mark = "\x01";
    std::string line = UpperBlockLines(mark)[2];
    std::size_t at = line.find(mark);
    return LoadLine{line.substr(0, at), line.substr(at + mark.size())};
  }();
  return parts;
}

// Whether `size` bytes at `data`, upper-cased, are `expected`'s bytes from
// `column` on.
bool MatchesAt(const std::string& expected, std::size_t column, const unsigned char* data,
               std::size_t size) {
  return column + size <= expected.size() &&
         UpperStartsWith(data, size, std::string_view(expected).substr(column, size));
}

}  // namespace

std::vector<std::string> BlockLines(const std::string& prefix) {
  MemoryFile file;
  {
    LineWriter out(file, 4096);
    PassState state;
    state.pathPrefix = prefix;
    WritePulldownBlock(out, state);
    out.Flush();
  }
  std::vector<std::string> lines;
  const std::string& bytes = file.bytes();
  for (std::size_t from = 0; from < bytes.size();) {
    std::size_t end = bytes.find("\r\n", from);
    lines.push_back(bytes.substr(from, end - from));
    from = end + 2;
  }
  return lines;
}

std::vector<std::string> UpperBlockLines(const std::string& prefix) {
  std::vector<std::string> lines = BlockLines(prefix);
  for (std::string& line : lines) line = UpperText(line);
  return lines;
}

bool PrefixOfLoadLine(const std::string& line, std::string* prefix) {
  const LoadLine& parts = LoadLineParts();
  if (line.size() < parts.head.size() + parts.tail.size()) return false;
  if (line.compare(0, parts.head.size(), parts.head) != 0) return false;
  if (line.compare(line.size() - parts.tail.size(), parts.tail.size(), parts.tail) != 0) {
    return false;
  }
  *prefix = line.substr(parts.head.size(), line.size() - parts.head.size() - parts.tail.size());
  return true;
}

BlockCheck::BlockCheck(const std::string& prefix)
    : prefix_(UpperText(prefix)),
      lines_(UpperBlockLines(prefix_)),
      written_(BlockLines(prefix_)),
      known_(written_.begin(), written_.end()) {}

void BlockCheck::Start() {
  line_ = 1;  // the title, which the pass has matched already
  column_ = 0;
  same_ = true;
  sameOther_ = false;
  headSame_ = true;
  ownLines_ = false;
  if (!otherLines_.empty()) known_ = std::set<std::string>(written_.begin(), written_.end());
  otherPrefix_.clear();
  otherLines_.clear();
  current_.clear();
  tooLong_ = false;
}

void BlockCheck::LineStart(LineReader& in) {
  // The pass reads an empty line where the menu has ended: a line of the
  // block that is not there.
  beyondEnd_ = in.AtEnd();
  if (beyondEnd_) same_ = sameOther_ = false;
}

void BlockCheck::Piece(const LineReader::Piece& piece) {
  if (line_ >= lines_.size()) {
    same_ = sameOther_ = false;  // longer than any block
  } else {
    same_ = same_ && MatchesAt(lines_[line_], column_, piece.data, piece.size);
    if (!otherLines_.empty()) {
      sameOther_ = sameOther_ && MatchesAt(otherLines_[line_], column_, piece.data, piece.size);
    }
  }
  if (current_.size() + piece.size <= kLongestLine) {
    current_.append(reinterpret_cast<const char*>(piece.data), piece.size);
  } else {
    tooLong_ = true;
  }
  column_ += piece.size;
  if (piece.ends) EndLine();
}

void BlockCheck::EndLine() {
  if (line_ < lines_.size()) {
    same_ = same_ && column_ == lines_[line_].size();
    if (!otherLines_.empty()) sameOther_ = sameOther_ && column_ == otherLines_[line_].size();
  }
  if (line_ + 1 == kLoadLine) headSame_ = same_;
  if (line_ == kLoadLine && !tooLong_) {
    const std::string line = UpperText(current_);
    // The lines before it name no directory: a block for another one has
    // matched so far wherever this one has.
    std::string other;
    if (PrefixOfLoadLine(line, &other) && other != prefix_) {
      otherPrefix_ = other;
      otherLines_ = UpperBlockLines(other);
      sameOther_ = headSame_;
      std::vector<std::string> written = BlockLines(other);
      known_.insert(written.begin(), written.end());
    }
  }
  // A line whose bytes are not those a run writes, if only in a case, is
  // the user's: the run that replaces the block would not give it back.
  if (!beyondEnd_ && (tooLong_ || known_.count(current_) == 0)) ownLines_ = true;
  current_.clear();
  tooLong_ = false;
  beyondEnd_ = false;
  ++line_;
  column_ = 0;
}

BlockVerdict BlockCheck::Verdict() const {
  if (same_ && line_ == lines_.size()) return BlockVerdict::kWhole;
  if (sameOther_ && line_ == otherLines_.size()) return BlockVerdict::kOtherWhole;
  return BlockVerdict::kNotWhole;
}

void CountBlock(const BlockCheck* check, BlockFindings* found) {
  ++found->blocks;
  if (check == nullptr) return;
  if (check->ownLines()) ++found->withOwnLines;
  switch (check->Verdict()) {
    case BlockVerdict::kWhole:
      ++found->whole;
      break;
    case BlockVerdict::kOtherWhole:
      if (found->otherWhole++ == 0) found->otherPrefix = check->otherPrefix();
      break;
    case BlockVerdict::kNotWhole:
      break;
  }
}

}  // namespace gv
