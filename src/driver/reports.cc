#include "driver/reports.h"

#include <cstdio>

#include "version.h"

namespace gv {

std::string Framed(std::string_view text) {
  int runs = kBannerWidth - 4 - static_cast<int>(text.size());
  if (runs < 2) runs = 2;
  int right = runs / 2;
  int left = runs - right;
  std::string line(static_cast<std::size_t>(left), '*');
  line += "  ";
  line += text;
  line += "  ";
  line.append(static_cast<std::size_t>(right), '*');
  return line;
}

std::vector<std::string> BannerLines() {
  return {
      Framed("GLENTAVOR MENU MODIFIER"),
      Framed(std::string("Version ") + kVersion),
      Framed("Puts the GLENTAVOR pull-down menu into POP10"),
  };
}

std::string UsageLine() { return "Usage: gvmenu MENU-FILE GLENTAVOR-DIRECTORY"; }

std::string FatalMessage(int code, Place place) {
  char text[48];
  (void)std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code, place.segment,
                place.offset);
  return text;
}

}  // namespace gv
