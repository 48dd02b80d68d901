#include "driver/glentavor_directory.h"

#include <algorithm>

namespace gv {

namespace {

const std::string kSeparators = "/\\";

bool IsControl(char c) {
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

std::string WithoutSeparatorsAtEnd(std::string text) {
  std::size_t end = text.find_last_not_of(kSeparators);
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// How an option that stands where the directory goes is typed.
std::string OptionUsage(const std::string& option) {
  if (option == "--check") return "gvmenu --check MENU-FILE GLENTAVOR-DIRECTORY";
  if (option == "--remove") return "gvmenu --remove MENU-FILE";
  if (option == "--help" || option == "--version") return "gvmenu " + option;
  return "";
}

// "c:\cad\" reaches the program as c:\cad": the backslash before the
// closing quote makes that quote part of the argument, which then runs on
// to the end of the line. What is left is one quote with at most blanks
// behind it.
bool QuoteLeftByCmd(const std::string& typed, std::size_t quote) {
  return !WithoutSeparatorsAtEnd(typed.substr(0, quote)).empty() &&
         typed.find('"', quote + 1) == std::string::npos &&
         typed.find_first_not_of(' ', quote + 1) == std::string::npos;
}

std::string CmdQuoteRefusal(const std::string& typed, std::size_t quote) {
  const std::string meant = typed.substr(0, quote);
  std::string forward = WithoutSeparatorsAtEnd(meant);
  std::replace(forward.begin(), forward.end(), '\\', '/');
  return "==> The GLENTAVOR directory " + typed + " ends in a double quote: typed as \"" + meant +
         "\\\", the backslash before the closing quote makes the quote part of the name. Type it "
         "as " +
         forward + ".";
}

}  // namespace

std::string PrefixRefusal(const std::string& typed) {
  // An empty prefix would send ACAD to /gv/gv, which is nobody's directory.
  if (typed.find_first_not_of(" \t") == std::string::npos) {
    return "==> The GLENTAVOR directory is empty: give the drive or directory of the GLENTAVOR "
           "files, such as c:/cad.";
  }
  // A line end in the prefix would split the block's lines, and a later run
  // could no longer find the block it wrote.
  if (typed.find_first_of("\r\n\x1a") != std::string::npos) {
    return "==> The GLENTAVOR directory must not contain a line break or a ^Z character.";
  }
  auto refused = [&typed](const std::string& why) {
    return "==> The GLENTAVOR directory " + typed + why;
  };
  if (std::any_of(typed.begin(), typed.end(), IsControl)) {
    return refused(
        " holds a control character, which has no place in a menu macro: give it "
        "as the drawing program takes it, such as c:/cad.");
  }
  // The block puts a separator behind the directory: a root alone would
  // name /gv/gv too, or a share of the server gv where the block has "//".
  if (WithoutSeparatorsAtEnd(typed).empty()) {
    return refused(
        " is only a separator: give the drive or directory of the GLENTAVOR files, "
        "such as c: or c:/cad.");
  }
  // With two arguments a run takes any name for a menu and a directory:
  // an option in the wrong place would otherwise go into the block.
  if (typed[0] == '-') {
    const std::string usage = OptionUsage(typed);
    if (!usage.empty()) {
      return "==> " + typed + " stands where the GLENTAVOR directory goes: options come first, " +
             "as in " + usage + ".";
    }
    return refused(
        " begins with \"-\", as an option does: options come first (more: gvmenu "
        "--help); give a directory that begins with \"-\" as ./" +
        typed + ".");
  }
  // A quote ends the AutoLISP string of the load lines.
  std::size_t quote = typed.find('"');
  if (quote != std::string::npos) {
    if (QuoteLeftByCmd(typed, quote)) return CmdQuoteRefusal(typed, quote);
    return refused(
        " holds a double quote, which would end the file name in the menu's load "
        "lines: give it without one.");
  }
  // A blank and a semicolon are Enter in a menu macro: the load line would
  // end inside the name, and ACAD run what follows as commands.
  if (typed.find(';') != std::string::npos) {
    return refused(
        " holds a semicolon, which ACAD reads as Enter in a menu macro: give one "
        "directory, without semicolons.");
  }
  if (typed.find(' ') != std::string::npos) {
    return refused(
        " holds a blank, which ACAD reads as Enter in a menu macro: give it without "
        "blanks, by its short name (dir /x shows it) or another directory.");
  }
  return "";
}

std::string PrefixAsWritten(const std::string& typed) { return WithoutSeparatorsAtEnd(typed); }

}  // namespace gv
