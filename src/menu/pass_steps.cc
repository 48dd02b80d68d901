/*
 * Moves menu lines from reader to writer, or just past them, singly or as a sweep over the bytes
 * already buffered.
 */
#include "menu/pass_steps.h"

#include "menu/sweep.h"

namespace gv {

// `first` must not end its line, as another piece is always read; it is written before that read
// makes it invalid.
[[gnu::noinline]] void CopyLongLine(LineReader& in, const LineReader::Piece& first,
                                    LineWriter& out) {
  out.WriteUpper(first.data, first.size);
  LineReader::Piece piece;
  do {
    piece = in.NextPiece();
    out.WriteUpper(piece.data, piece.size);
  } while (!piece.ends);
  out.EndLine();
}

// Copies before asking for the end, so an empty menu still gives one CR LF.
void CopyToEnd(LineReader& in, LineWriter& out) {
  do {
    CopyLine(in, in.NextPiece(), out);
  } while (!in.AtEnd());
}

bool SweepLines(LineReader& in, LineWriter& out, bool pop10Seen) {
  // Room for a few blocks at least, each of which may double.
  constexpr std::size_t kLeast = 512;
  LineReader::Piece unread = in.Unread();
  // Nothing unread, or in mid-line: the caller goes on with NextPiece, which can refill the
  // buffer.
  if (unread.size == 0) return false;
  std::size_t room = 0;
  unsigned char* to = out.Room(kLeast, &room);
  Swept swept = SweepPlainLines(unread.data, unread.size, pop10Seen, to, room);
  out.NoteCase(unread.data, swept.read);
  in.Take(swept.read);
  out.Commit(swept.written);
  return swept.read > 0;
}

bool SkipLines(LineReader& in, bool pop10Seen) {
  LineReader::Piece unread = in.Unread();
  if (unread.size == 0) return false;
  std::size_t plain = SkipPlainLines(unread.data, unread.size, pop10Seen);
  in.Take(plain);
  return plain > 0;
}

}  // namespace gv
