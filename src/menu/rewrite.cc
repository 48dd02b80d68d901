#include "menu/rewrite.h"

#include "menu/menu_text.h"
#include "menu/pass_steps.h"
#include "menu/pulldown_block.h"

namespace gv {

namespace {

void Copy(LineReader& in, LineWriter& out, PassState& state, BlockCheck* check) {
  SweepPace pace;
  for (;;) {
    // Lines the pass would only copy go through in one sweep.
    if (pace.Due()) pace.Swept(SweepLines(in, out, state.pop10Seen));

    std::uint64_t lineStart = in.Offset();
    LineReader::Piece current = in.NextPiece();
    bool isLabel = IsLabel(current);
    // The title is kept back until we know it is not the last line, which
    // is copied whatever it says.
    bool oldTitle = state.pop10Seen && IsLine(current, kOldBlockTitle);
    if (oldTitle) {
      out.NoteCase(current.data, current.size);
    } else {
      CopyLine(in, current, out);
    }

    if (in.AtEnd()) {
      if (oldTitle) out.WriteLine(kOldBlockTitle);
      if (!state.pop10Seen) {
        out.WriteLine(kSectionLabel);
        WritePulldownBlock(out, state);
      }
      return;
    }
    if (oldTitle) {
      if (check != nullptr) check->Start();
      CheckWatch watch{check};
      if (!SkipOldBlock(in, watch)) {
        // Nothing read during that skip may be lost: copy it after all.
        in.RewindTo(lineStart);
        CopyToEnd(in, out);
        return;
      }
      CountBlock(check, &state.found);
      state.blockReplaced = true;
      WritePulldownBlock(out, state);
    } else if (isLabel) {
      state.pop10Seen = true;
    }
  }
}

}  // namespace

void RewriteMenu(LineReader& in, LineWriter& out, PassState& state, BlockCheck* check) {
  state.pop10Seen = false;
  state.blockReplaced = false;
  state.found = BlockFindings();
  Copy(in, out, state, check);
  state.found.pop10Seen = state.pop10Seen;
  state.textChanged = in.lineEndsChanged() || out.caseChanged();
}

}  // namespace gv
