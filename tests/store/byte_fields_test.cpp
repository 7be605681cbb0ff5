// The shared field helpers: signed numbers survive the round trip at their edges,
// bytes lie low first, and a short text's length byte is trusted only up to its
// field's capacity.
#include "store/byte_fields.h"

#include <gtest/gtest.h>

#include <array>

namespace qo::store {
namespace {

TEST(ByteFields, NumbersLieLowByteFirstAndKeepTheirSign) {
  std::array<uint8_t, 4> b{};
  PutI32(b.data(), -2);
  EXPECT_EQ(b, (std::array<uint8_t, 4>{0xFE, 0xFF, 0xFF, 0xFF}));
  for (const int32_t v : {0, 1, -1, 0x12345678, INT32_MIN, INT32_MAX}) {
    PutI32(b.data(), v);
    EXPECT_EQ(GetI32(b.data()), v);
  }
  for (const int16_t v : {int16_t{0}, int16_t{-1}, int16_t{INT16_MIN}, int16_t{INT16_MAX}}) {
    PutI16(b.data(), v);
    EXPECT_EQ(GetI16(b.data()), v);
    EXPECT_EQ(GetU16(b.data()), static_cast<uint16_t>(v));
  }
  PutU16(b.data(), 0xABCD);
  EXPECT_EQ(b[0], 0xCD);
  EXPECT_EQ(b[1], 0xAB);
}

TEST(ByteFields, TextsAreCutToTheirFieldBothWays) {
  std::array<uint8_t, 6> b{};
  b.fill('x');
  PutText(b.data(), 3, "ABCDE");  // cut to the capacity
  EXPECT_EQ(b, (std::array<uint8_t, 6>{3, 'A', 'B', 'C', 'x', 'x'}));
  std::string text;
  EXPECT_TRUE(GetText(b.data(), 3, text));
  EXPECT_EQ(text, "ABC");
  b[0] = 255;  // a damaged length byte: the text stops at the field's end
  EXPECT_FALSE(GetText(b.data(), 3, text));
  EXPECT_EQ(text, "ABC");
  PutText(b.data(), 3, "");
  EXPECT_TRUE(GetText(b.data(), 3, text));
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace qo::store
