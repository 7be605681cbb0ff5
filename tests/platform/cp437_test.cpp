// The CP437 glyph table: both directions and the UTF-8 form.
#include <gtest/gtest.h>

#include <set>

#include "platform/cp437.h"

namespace qo::platform {
namespace {

TEST(Cp437, EveryCodeButNulRoundTripsThroughItsGlyph) {
  std::set<char32_t> seen;
  for (int ch = 1; ch < 256; ++ch) {
    const char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(ch));
    EXPECT_TRUE(seen.insert(cp).second) << "glyph used twice: " << ch;
    EXPECT_EQ(UnicodeToCp437(cp), ch) << ch;
  }
  EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(UnicodeToCp437(U' '), 0x20);
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    uint8_t ch;
    char32_t cp;
  } cases[] = {{0x01, 0x263A}, {0x10, 0x25BA}, {0x1A, 0x2192}, {0x7F, 0x2302}, {0x80, 0x00C7},
               {0xAF, 0x00BB}, {0xB3, 0x2502}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550},
               {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0}};
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.ch), c.cp) << int(c.ch);
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);  // the euro sign is not in the code page
  EXPECT_EQ(UnicodeToCp437(0x110000), -1);
}

TEST(Cp437, Utf8Form) {
  EXPECT_EQ(Cp437ToUtf8("A\xC4\xDB"), "A\u2500\u2588");
  std::string out;
  AppendUtf8(0x1F600, out);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace qo::platform
