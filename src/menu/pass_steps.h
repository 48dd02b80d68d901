// The steps the rewrite pass is made of, shared with the walks that must see
// a menu exactly as the pass does: which lines it looks at, how it copies
// them, and what it takes for an old block.
#ifndef GVMENU_MENU_PASS_STEPS_H_
#define GVMENU_MENU_PASS_STEPS_H_

#include <algorithm>
#include <string_view>

#include "menu/line_reader.h"
#include "menu/line_writer.h"
#include "menu/menu_text.h"

namespace gv {

// Every text looked for begins with a byte that has no case, so the first
// byte rules out most lines at once.
inline bool IsLine(const LineReader::Piece& piece, std::string_view text) {
  return piece.ends && piece.size == text.size() &&
         piece.data[0] == static_cast<unsigned char>(text[0]) &&
         UpperEquals(piece.data, piece.size, text);
}

inline bool IsLabel(const LineReader::Piece& piece) {
  return piece.size >= kSectionLabel.size() &&
         piece.data[0] == static_cast<unsigned char>(kSectionLabel[0]) &&
         UpperStartsWith(piece.data, piece.size, kSectionLabel);
}

// The rest of a line too long for one piece.
void CopyLongLine(LineReader& in, const LineReader::Piece& first, LineWriter& out);

// Writes the line that begins with `first`, upper-cased, and its CR LF.
inline void CopyLine(LineReader& in, const LineReader::Piece& first, LineWriter& out) {
  if (first.ends) {
    out.WriteUpperLine(first.data, first.size);
  } else {
    CopyLongLine(in, first, out);
  }
}

// Copies every line from here to the end of the menu.
void CopyToEnd(LineReader& in, LineWriter& out);

// The plain lines at a line start, in one sweep; false when there were none.
bool SweepLines(LineReader& in, LineWriter& out, bool pop10Seen);
// The same lines read past without a byte written.
bool SkipLines(LineReader& in, bool pop10Seen);

// When to try the sweep. One that takes nothing has met a line to look at,
// which the next line may end; only where that keeps happening do more lines
// go by between tries (lone CR line ends, say).
class SweepPace {
 public:
  // Whether the sweep is due before this line.
  bool Due() {
    if (linesBeforeSweep_ == 0) return true;
    --linesBeforeSweep_;
    return false;
  }
  void Swept(bool tookLines) {
    if (tookLines) {
      linesBetweenSweeps_ = 0;
    } else {
      linesBeforeSweep_ = linesBetweenSweeps_;
      linesBetweenSweeps_ = std::min(2 * linesBetweenSweeps_ + 1, kMostLinesBetweenSweeps);
    }
  }

 private:
  static constexpr int kMostLinesBetweenSweeps = 16;
  int linesBeforeSweep_ = 0;
  int linesBetweenSweeps_ = 0;
};

// Sees nothing: the pass itself only skips.
struct NoWatch {
  void LineStart(LineReader& /*in*/) {}
  void Piece(const LineReader::Piece& /*piece*/) {}
};

// Reads past the rest of the line that begins with `first`, showing each
// piece to `watch`.
template <typename Watch>
void DropLine(LineReader& in, LineReader::Piece first, Watch& watch) {
  watch.Piece(first);
  while (!first.ends) {
    first = in.NextPiece();
    watch.Piece(first);
  }
}

// Reads past an old block whose title was just read, showing every line it
// reads to `watch`: LineStart before the line, then its pieces. True when
// its end was found: an empty or blank-led line right behind a return
// entry. False when the menu ended first, so the title began no block of
// ours.
template <typename Watch>
bool SkipOldBlock(LineReader& in, Watch& watch) {
  for (;;) {
    watch.LineStart(in);
    LineReader::Piece skipped = in.NextPiece();
    bool isReturn = IsLine(skipped, kOldBlockReturn);
    DropLine(in, skipped, watch);
    if (isReturn) {
      // Only the line right behind this return entry can end the block.
      watch.LineStart(in);
      LineReader::Piece endProbe = in.NextPiece();
      bool endsBlock = endProbe.size == 0 || endProbe.data[0] == ' ';
      DropLine(in, endProbe, watch);
      if (endsBlock) return true;
    }
    if (in.AtEnd()) return false;
  }
}

}  // namespace gv

#endif  // GVMENU_MENU_PASS_STEPS_H_
