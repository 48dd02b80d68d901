#include "menu/rewrite.h"

#include <algorithm>

#include "menu/menu_text.h"
#include "menu/pulldown_block.h"
#include "menu/sweep.h"

namespace gv {

namespace {

using Piece = LineReader::Piece;

// The most lines that go by between tries of the sweep where it keeps
// finding nothing (lone CR line ends, say).
constexpr int kMostLinesBetweenSweeps = 16;

// Every text looked for begins with a byte that has no case, so the first
// byte rules out most lines at once.
bool IsLine(const Piece& piece, std::string_view text) {
  return piece.ends && piece.size == text.size() &&
         piece.data[0] == static_cast<unsigned char>(text[0]) &&
         UpperEquals(piece.data, piece.size, text);
}

bool IsLabel(const Piece& piece) {
  return piece.size >= kSectionLabel.size() &&
         piece.data[0] == static_cast<unsigned char>(kSectionLabel[0]) &&
         UpperStartsWith(piece.data, piece.size, kSectionLabel);
}

// The rest of a line too long for one piece.
[[gnu::noinline]] void CopyLongLine(LineReader& in, const Piece& first, LineWriter& out) {
  out.WriteUpper(first.data, first.size);
  Piece piece;
  do {
    piece = in.NextPiece();
    out.WriteUpper(piece.data, piece.size);
  } while (!piece.ends);
  out.EndLine();
}

// Writes the line that begins with `first`, upper-cased, and its CR LF.
inline void CopyLine(LineReader& in, const Piece& first, LineWriter& out) {
  if (first.ends) {
    out.WriteUpperLine(first.data, first.size);
  } else {
    CopyLongLine(in, first, out);
  }
}

void DropLine(LineReader& in, Piece first) {
  while (!first.ends) first = in.NextPiece();
}

// Reads past an old block whose title was just read. True when its end was
// found: an empty or blank-led line right behind a return entry. False when
// the menu ended first, so the title began no block of ours.
bool SkipOldBlock(LineReader& in) {
  for (;;) {
    Piece skipped = in.NextPiece();
    bool isReturn = IsLine(skipped, kOldBlockReturn);
    DropLine(in, skipped);
    if (isReturn) {
      // Only the line right behind this return entry can end the block.
      Piece endProbe = in.NextPiece();
      bool endsBlock = endProbe.size == 0 || endProbe.data[0] == ' ';
      DropLine(in, endProbe);
      if (endsBlock) return true;
    }
    if (in.AtEnd()) return false;
  }
}

// The plain lines at a line start, in one sweep; false when there were none.
bool SweepLines(LineReader& in, LineWriter& out, bool pop10Seen) {
  // Room for a few blocks at least, each of which may double.
  constexpr std::size_t kLeast = 512;
  Piece unread = in.Unread();
  if (unread.size == 0) return false;
  std::size_t room = 0;
  unsigned char* to = out.Room(kLeast, &room);
  Swept swept = SweepPlainLines(unread.data, unread.size, pop10Seen, to, room);
  in.Take(swept.read);
  out.Commit(swept.written);
  return swept.read > 0;
}

void CopyToEnd(LineReader& in, LineWriter& out) {
  do {
    CopyLine(in, in.NextPiece(), out);
  } while (!in.AtEnd());
}

}  // namespace

void RewriteMenu(LineReader& in, LineWriter& out, RunState& state) {
  state.pop10Seen = false;
  int linesBeforeSweep = 0;
  int linesBetweenSweeps = 0;
  for (;;) {
    // Lines the pass would only copy go through in one sweep. A sweep that
    // stops at once has met a line to look at, which the next line may end;
    // only where that keeps happening do more lines go by between tries.
    if (linesBeforeSweep == 0) {
      if (SweepLines(in, out, state.pop10Seen)) {
        linesBetweenSweeps = 0;
      } else {
        linesBeforeSweep = linesBetweenSweeps;
        linesBetweenSweeps = std::min(2 * linesBetweenSweeps + 1, kMostLinesBetweenSweeps);
      }
    } else {
      --linesBeforeSweep;
    }

    std::uint64_t lineStart = in.Offset();
    Piece current = in.NextPiece();
    bool isLabel = IsLabel(current);
    // The title is held back until we know it is not the last line, which
    // is copied whatever it says.
    bool held = state.pop10Seen && IsLine(current, kOldBlockTitle);
    if (!held) CopyLine(in, current, out);

    if (in.AtEnd()) {
      if (held) out.WriteLine(kOldBlockTitle);
      if (!state.pop10Seen) {
        out.WriteLine(kSectionLabel);
        WritePulldownBlock(out, state);
      }
      return;
    }
    if (held) {
      if (!SkipOldBlock(in)) {
        // Nothing read during that skip may be lost: copy it after all.
        in.RewindTo(lineStart);
        CopyToEnd(in, out);
        return;
      }
      WritePulldownBlock(out, state);
    } else if (isLabel) {
      state.pop10Seen = true;
    }
  }
}

}  // namespace gv
