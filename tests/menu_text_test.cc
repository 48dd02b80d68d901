/*
 * Checks that upper-casing touches only a to z among all 256 byte values, and that the prefix and
 * equality tests ignore case within the length they are given.
 */
#include "menu/menu_text.h"

#include <gtest/gtest.h>

namespace gv {
namespace {

TEST(UpperText, ChangesOnlyAsciiLetters) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string upper = UpperText(all);
  ASSERT_EQ(upper.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    int expected = (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    // Where char is signed, bytes from 0x80 up would compare as negative without this cast.
    EXPECT_EQ(static_cast<unsigned char>(upper[static_cast<std::size_t>(c)]), expected) << c;
  }
}

TEST(UpperText, ComparesAfterUpperCasing) {
  const auto* line = reinterpret_cast<const unsigned char*>("***pop10 menu");
  EXPECT_TRUE(UpperStartsWith(line, 13, "***POP10"));
  // Seven bytes give only "***pop1", one short of the pattern, though the buffer goes on.
  EXPECT_FALSE(UpperStartsWith(line, 7, "***POP10"));
  EXPECT_FALSE(UpperEquals(line, 13, "***POP10"));
  EXPECT_TRUE(UpperEquals(reinterpret_cast<const unsigned char*>("[* gv *]"), 8, "[* GV *]"));
}

}  // namespace
}  // namespace gv
