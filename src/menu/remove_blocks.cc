#include "menu/remove_blocks.h"

#include "menu/menu_text.h"
#include "menu/pass_steps.h"

namespace gv {

namespace {

using Piece = LineReader::Piece;

// Where the text goes: into the writer, or, without one, nowhere, and then
// lines are only read past.
class Text {
 public:
  explicit Text(LineWriter* out) : out_(out) {}

  bool Sweep(LineReader& in, bool pop10Seen) {
    return out_ != nullptr ? SweepLines(in, *out_, pop10Seen) : SkipLines(in, pop10Seen);
  }
  void Copy(LineReader& in, const Piece& first) {
    if (out_ != nullptr) {
      CopyLine(in, first, *out_);
    } else {
      NoWatch none;
      DropLine(in, first, none);
    }
  }
  void CopyRest(LineReader& in) {
    do {
      Copy(in, in.NextPiece());
    } while (!in.AtEnd());
  }
  void Line(std::string_view text) {
    if (out_ != nullptr) out_->WriteLine(text);
  }
  // A line read that is written, or left out, as the text it was
  // recognised as.
  void Recognised(const Piece& line) {
    if (out_ != nullptr) out_->NoteCase(line.data, line.size);
  }
  bool Changed(LineReader& in) const {
    return out_ != nullptr && (in.lineEndsChanged() || out_->caseChanged());
  }

 private:
  LineWriter* out_;
};

// A label as a run writes it is kept back, and so are the empty lines
// behind the blocks that follow it, until a line shows whether it is the
// label a run added: right before a block, in a section that holds nothing
// else.
class HeldLabel {
 public:
  explicit HeldLabel(Text& text) : text_(text) {}

  bool keepsBack() const { return state_ != State::kNone; }
  void Hold() { state_ = State::kLabel; }
  void Block() {
    if (state_ == State::kLabel) state_ = State::kBlocks;
  }
  // Before the line `first` is copied, or kept back as a label: whether it is
  // kept back as an empty line. A section label ends the section.
  bool HoldsBack(const Piece& first) {
    if (state_ == State::kBlocks && first.size == 0) {
      ++emptyLines_;
      return true;
    }
    bool nextSection =
        first.size >= 3 && first.data[0] == '*' && first.data[1] == '*' && first.data[2] == '*';
    Release(state_ == State::kBlocks && nextSection);
    return false;
  }
  // The menu has ended. Behind blocks that end it, its empty lines are the
  // one a run writes behind a block that ends the menu, and go with them.
  void End() {
    if (state_ == State::kBlocks) emptyLines_ = 0;
    Release(state_ == State::kBlocks);
  }
  int dropped() const { return dropped_; }

  // Writes what was kept back, the label only unless `drop`.
  void Release(bool drop) {
    if (state_ == State::kNone) return;
    if (drop) {
      ++dropped_;
    } else {
      text_.Line(kSectionLabel);
    }
    for (; emptyLines_ > 0; --emptyLines_) text_.Line("");
    state_ = State::kNone;
  }

 private:
  enum class State { kNone, kLabel, kBlocks };
  Text& text_;
  State state_ = State::kNone;
  long long emptyLines_ = 0;
  int dropped_ = 0;
};

}  // namespace

void RemoveBlocks(LineReader& in, LineWriter* out, BlockCheck* check, BlockFindings* found) {
  *found = BlockFindings();
  Text text(out);
  HeldLabel label(text);
  CheckWatch watch{check};
  SweepPace pace;
  for (;;) {
    // The sweep never takes the line right before one it stops at, so a
    // label right before a title is always looked at here.
    if (!label.keepsBack() && pace.Due()) pace.Swept(text.Sweep(in, found->pop10Seen));

    std::uint64_t lineStart = in.Offset();
    Piece current = in.NextPiece();
    bool isLabel = IsLabel(current);
    bool runsLabel = IsLine(current, kSectionLabel);
    bool isTitle = found->pop10Seen && IsLine(current, kOldBlockTitle);
    if (isTitle || runsLabel) text.Recognised(current);
    // Lines the pass only copies. The title and the label, whole lines read
    // with their first piece, wait until it is known what they begin.
    if (!isTitle && !label.HoldsBack(current) && !runsLabel) text.Copy(in, current);

    if (in.AtEnd()) {
      // The last line is copied whatever it says.
      if (isTitle) label.Release(false);
      if (isTitle || runsLabel) text.Line(isTitle ? kOldBlockTitle : kSectionLabel);
      break;
    }
    if (isTitle) {
      if (check != nullptr) check->Start();
      if (!SkipOldBlock(in, watch)) {
        label.Release(false);
        in.RewindTo(lineStart);
        text.CopyRest(in);
        break;
      }
      CountBlock(check, found);
      label.Block();
      // The pass writes an empty line behind a block that ends the menu,
      // which the menu did not have.
      if (in.AtEnd()) break;
    } else if (isLabel) {
      found->pop10Seen = true;
      if (runsLabel) label.Hold();
    }
  }
  label.End();
  found->labelsDropped = label.dropped();
  found->textChanged = text.Changed(in);
}

}  // namespace gv
