/*
 * Writes a fixed run of AutoCAD menu lines in which only the path prefix varies. The text after
 * the title forms the top menu, whose three load items lead to chains of submenu pages. A small
 * writer builds each page from shared group tables, so insert and edit pages differ only in
 * labels, title and command. Lines go out strictly in call order, and the written flag is set
 * last.
 */
#include "menu/pulldown_block.h"

#include <string>
#include <string_view>

namespace gv {

namespace {

constexpr std::string_view kSeparator = "[~--]";
// The double ^c cancels a running command; the first $p10= loads the top menu into the tenth
// pull-down, the second opens it.
constexpr std::string_view kReturnEntry = "[* GV *]^c^c$p10=POP10 $p10=*";

struct Group {
  std::string_view name;
  int entries;
};

constexpr Group kGpt{"GPT", 4};
constexpr Group kWeld{"WELD", 3};
constexpr Group kElect{"ELECT", 6};
constexpr Group kCmos{"CMOS", 4};
constexpr Group kCpu{"CPU", 4};
constexpr Group kUser{"USER", 6};

class BlockWriter {
 public:
  // Both references are kept, so the writer and the prefix string must outlive this object.
  BlockWriter(LineWriter& out, const std::string& prefix) : out_(out), prefix_(prefix) {}

  void Line(std::string_view text) { out_.WriteLine(text); }
  void Lines(int count, std::string_view text) {
    for (int i = 0; i < count; ++i) Line(text);
  }

  // A POP10 item that loads the program on first use and opens `page`.
  void LoadItem(std::string_view item, std::string_view command, std::string_view page) {
    out_.Write("[");
    out_.Write(item);
    out_.Write("]^c^c(if (null c:");
    out_.Write(command);
    out_.Write(") (load \"");
    out_.Write(prefix_);
    out_.Write("/gv/gv\")) (showcr) $p10=");
    out_.Write(page);
    out_.Write(" $p10=*");
    out_.EndLine();
  }

  // A separator, then the group's library entries.
  void GroupEntries(std::string_view command, const Group& group) {
    Line(kSeparator);
    for (int n = 1; n <= group.entries; ++n) {
      std::string name(group.name);
      // Adds a single digit, so a group can have at most nine entries.
      name += static_cast<char>('0' + n);
      std::string padded = name;
      // Pads names to one width so the colons line up: "GPT1" gains three blanks. The longest,
      // "ELECT6", has six characters, so nothing is cut off.
      padded.resize(7, ' ');
      out_.Write("[");
      out_.Write(padded);
      out_.Write(":]^c^c");
      out_.Write(command);
      out_.Write(" ");
      out_.Write(prefix_);
      out_.Write("/");
      out_.Write(group.name);
      out_.Write("/MTRX/");
      out_.Write(name);
      out_.EndLine();
    }
  }

  void LibraryPage(std::string_view label, std::string_view title, std::string_view command,
                   const Group (&groups)[3], bool separatorAfter, std::string_view prev,
                   std::string_view next) {
    Line(label);
    Line(title);
    for (const Group& g : groups) GroupEntries(command, g);
    // The first groups give 13 entries, the second 14; the extra separator brings both pages to 22
    // lines.
    if (separatorAfter) Line(kSeparator);
    Line(prev);
    Line(next);
    Line(kReturnEntry);
  }

  void EmptyPage(std::string_view label, std::string_view title, std::string_view prev) {
    Line(label);
    Line(title);
    // Takes the place of the 17 lines that groups and separators fill on a library page.
    Lines(17, kSeparator);
    Line(prev);
    Line("[next]");
    Line(kReturnEntry);
  }

 private:
  LineWriter& out_;
  const std::string& prefix_;
};

constexpr Group kFirstGroups[3] = {kGpt, kWeld, kElect};
constexpr Group kSecondGroups[3] = {kCmos, kCpu, kUser};

}  // namespace

void WritePulldownBlock(LineWriter& out, PassState& state) {
  BlockWriter b(out, state.pathPrefix);

  b.Line("[* GV *]");
  b.Line(kSeparator);
  b.LoadItem("Insert", "gvinsert", "m1");
  b.LoadItem("Define", "gvdefine", "m1d");
  b.LoadItem("Edit", "gvedit", "m1e");
  b.Line(kSeparator);
  // Cuts atomlist back to the symbols from inters on, dropping those defined later, so the load
  // items find their command null and load again.
  b.Line("[Release]^c^c(progn (setq atomlist (member 'inters atomlist)) (prin1)) $p10=*");
  b.Lines(13, "");

  b.LibraryPage("**m1", "[GVinsrt]", "gvinsert", kFirstGroups, true, "[prev]$p10=POP10 $p10=*",
                "[next]$p10=m2 $p10=*");
  b.LibraryPage("**m2", "[GVinsrt]", "gvinsert", kSecondGroups, false, "[prev]$p10=m1 $p10=*",
                "[next]$p10=m3 $p10=*");
  b.EmptyPage("**m3", "[GVinsrt]", "[prev]$p10=m2 $p10=*");

  b.LibraryPage("**m1e", "[GVedit]", "gvedit", kFirstGroups, true, "[prev]$p10=POP10 $p10=*",
                "[next]$p10=m2e $p10=*");
  b.LibraryPage("**m2e", "[GVedit]", "gvedit", kSecondGroups, false, "[prev]$p10=m1e $p10=*",
                "[next]$p10=m3e $p10=*");
  b.EmptyPage("**m3e", "[GVedit]", "[prev]$p10=m2e $p10=*");

  b.Line("**m1d");
  b.Line("[GVdef]");
  b.GroupEntries("gvdefine", kUser);
  b.Line("[prev]");
  b.Line("[next]");
  b.Line(kReturnEntry);
  b.Line("");

  state.blockWritten = true;
}

}  // namespace gv
