// A menu's lines as the pass reads them, whole and in memory, for the
// plain models the tests check the streaming code against.
#ifndef GVMENU_TESTS_SUPPORT_REFERENCE_LINES_H_
#define GVMENU_TESTS_SUPPORT_REFERENCE_LINES_H_

#include <string>
#include <vector>

#include "menu/menu_text.h"

namespace gv::test {

// Lines end at CR LF, a lone CR or a lone LF; a ^Z ends the menu. Read
// gives them upper-cased, and an empty line once they are all read.
class ReferenceLines {
 public:
  explicit ReferenceLines(const std::string& source) {
    std::string s = source.substr(0, source.find('\x1a'));
    std::size_t i = 0;
    while (i < s.size()) {
      std::size_t j = s.find_first_of("\r\n", i);
      if (j == std::string::npos) {
        lines_.push_back(s.substr(i));
        break;
      }
      lines_.push_back(s.substr(i, j - i));
      i = j + 1;
      if (s[j] == '\r' && i < s.size() && s[i] == '\n') ++i;
    }
  }
  std::string Read() { return next_ < lines_.size() ? UpperText(lines_[next_++]) : ""; }
  bool AtEnd() const { return next_ >= lines_.size(); }
  std::size_t next() const { return next_; }
  std::size_t size() const { return lines_.size(); }
  const std::string& at(std::size_t i) const { return lines_[i]; }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

}  // namespace gv::test

#endif  // GVMENU_TESTS_SUPPORT_REFERENCE_LINES_H_
