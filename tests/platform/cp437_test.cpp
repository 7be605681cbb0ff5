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

TEST(Cp437, TheGlyphTableHoldsEveryCodesUtf8Form) {
  for (int ch = 0; ch < 256; ++ch) {
    std::string expected;
    AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(ch)), expected);
    EXPECT_EQ(Cp437GlyphUtf8(static_cast<uint8_t>(ch)), expected) << ch;
  }
}

// Bytes fed one at a time: the characters that come out, "!" for each byte dropped
// as broken and "^" for each byte handed back to begin anew.
std::u32string Decode(std::string_view bytes) {
  Utf8Decoder d;
  std::u32string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char32_t cp = 0;
    switch (DecodeUtf8Byte(d, static_cast<uint8_t>(bytes[i]), &cp)) {
      case Utf8Result::kMore: break;
      case Utf8Result::kCharacter: out += cp; break;
      case Utf8Result::kBroken: out += U'!'; break;
      case Utf8Result::kBrokenAgain:
        out += U'^';
        --i;  // the byte again, on a fresh decoder
        break;
    }
  }
  if (d.missing > 0) out += U'~';  // cut off at the end
  return out;
}

TEST(Utf8Decoder, Cases) {
  struct Case {
    const char* bytes;
    std::u32string out;
  } cases[] = {
      {"abc", U"abc"},
      {"\xC3\xA9", U"\u00E9"},
      {"\xE2\x94\x80", U"\u2500"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"\xC3", U"~"},                      // cut off
      {"\xC3" "a", U"^a"},                 // broken off by ASCII, which still counts
      {"\xE2\x94" "\xC3\xA9", U"^\u00E9"},  // broken off by the next character's lead
      {"\xA9", U"!"},                      // stray continuation
      {"\xC0\xAF", U"!!"},                // C0 never leads; its continuation is stray
      {"\xC1\xBF", U"!!"},
      {"\xE0\x80\xAF", U"!"},            // overlong three-byte form
      {"\xF0\x80\x80\xAF", U"!"},       // overlong four-byte form
      {"\xED\xA0\x80", U"!"},            // surrogate
      {"\xF4\x90\x80\x80", U"!"},       // past U+10FFFF
      {"\xF5\x80", U"!!"},
      {"\xFF\xFE", U"!!"},
      {"\xE2\x82\xAC" "x", U"\u20AC" "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.out) << c.bytes;
}

}  // namespace
}  // namespace qo::platform
