#include "driver/glentavor_directory.h"

#include <algorithm>

#include "driver/messages.h"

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

// "c:\cad\" reaches the program as c:\cad": the backslash before the
// closing quote makes that quote part of the argument, which then runs on
// to the end of the line. What is left is one quote with at most blanks
// behind it.
bool QuoteLeftByCmd(const std::string& typed, std::size_t quote) {
  return !WithoutSeparatorsAtEnd(typed.substr(0, quote)).empty() &&
         typed.find('"', quote + 1) == std::string::npos &&
         typed.find_first_not_of(' ', quote + 1) == std::string::npos;
}

}  // namespace

std::string PrefixRefusal(const std::string& typed) {
  // An empty prefix would send ACAD to /gv/gv, which is nobody's directory.
  if (typed.find_first_not_of(" \t") == std::string::npos) return PrefixEmptyLine();
  // A line end in the prefix would split the block's lines, and a later run
  // could no longer find the block it wrote.
  if (typed.find_first_of("\r\n\x1a") != std::string::npos) return PrefixLineBreakLine();
  if (std::any_of(typed.begin(), typed.end(), IsControl)) return PrefixControlLine(typed);
  // The block puts a separator behind the directory: a root alone would
  // name /gv/gv too, or a share of the server gv where the block has "//".
  if (WithoutSeparatorsAtEnd(typed).empty()) return PrefixOnlySeparatorLine(typed);
  // With two arguments a run takes any name for a menu and a directory:
  // an option in the wrong place would otherwise go into the block.
  if (typed[0] == '-') {
    const std::string usage = OptionUsage(typed);
    if (!usage.empty()) return OptionForPrefixLine(typed, usage);
    return PrefixLikeAnOptionLine(typed);
  }
  // A quote ends the AutoLISP string of the load lines.
  std::size_t quote = typed.find('"');
  if (quote != std::string::npos) {
    if (!QuoteLeftByCmd(typed, quote)) return PrefixQuoteLine(typed);
    // Typed without the quotes, and with forward slashes, it reaches the
    // program as meant.
    const std::string meant = typed.substr(0, quote);
    std::string forward = WithoutSeparatorsAtEnd(meant);
    std::replace(forward.begin(), forward.end(), '\\', '/');
    return PrefixQuoteLeftByCmdLine(typed, meant, forward);
  }
  // A blank and a semicolon are Enter in a menu macro: the load line would
  // end inside the name, and ACAD run what follows as commands.
  if (typed.find(';') != std::string::npos) return PrefixSemicolonLine(typed);
  if (typed.find(' ') != std::string::npos) return PrefixBlankLine(typed);
  return "";
}

std::string PrefixAsWritten(const std::string& typed) {
  // ACAD reads a backslash in a menu macro as a pause and in an AutoLISP
  // string as an escape: the load lines could never find the files. As a
  // separator, which is all it can mean in a directory ACAD reads, it is
  // the forward slash that ACAD takes on every system.
  std::string written = WithoutSeparatorsAtEnd(typed);
  std::replace(written.begin(), written.end(), '\\', '/');
  return written;
}

}  // namespace gv
