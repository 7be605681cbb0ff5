// The value forms on their own: bounded numbers, security lists, ";" fields.
#include <gtest/gtest.h>

#include <optional>

#include "config/value_parsers.h"

namespace qo::config {
namespace {

// The table pins a length limit as well as the range. 32768 and $8000 (the same number) pass the
// int16_t maximum of 32767, while -32768 would fit the type but is refused for its six characters.
// A $ marks hexadecimal, so $3F8 is 3*256 + 15*16 + 8 = 1016, and a sign may stand before it.
TEST(ValueParsers, SixteenBitNumbers) {
  struct Case {
    const char* text;
    std::optional<int16_t> value;
  };
  const Case cases[] = {
      {"32767", 32767}, {"32768", std::nullopt}, {"99999", std::nullopt}, {"-5", -5},
      {"-9999", -9999}, {"-32768", std::nullopt},  // six characters
      {"123456", std::nullopt}, {"$3F8", 1016}, {"$7FFF", 32767}, {"$8000", std::nullopt},
      {"-$10", -16}, {"+7", 7}, {"", std::nullopt}, {"-", std::nullopt}, {"$", std::nullopt},
      {"1 2", std::nullopt}, {"0x10", std::nullopt}, {"00042", 42}, {"4a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt16(c.text), c.value);
  }
}

// The limit is one below 2147483648, and the $ form that ParseInt16 accepts is refused here.
TEST(ValueParsers, ThirtyTwoBitNumbers) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"57600", 57600}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
      {"9999999999", std::nullopt}, {"12345678901", std::nullopt}, {"-1", -1},
      {"$E100", std::nullopt}, {"19200bps", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt32(c.text), c.value);
  }
}

TEST(ValueParsers, SecurityLists) {
  SecurityList list;
  // The 77 is a marker: parsing blanks must set count to 0 without touching levels[0].
  list.levels[0] = 77;
  ASSERT_TRUE(ParseSecurityList("  ", list));
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.First(), 77);  // an empty list keeps its first level
  ASSERT_TRUE(ParseSecurityList(" 10 , 20,30,,", list));
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(list.levels[2], 30);
  EXPECT_EQ(list.levels[3], 0);
  ASSERT_TRUE(ParseSecurityList("1,2,3,4,5,6,7,8,9,10,11,junk", list));  // past ten: ignored
  EXPECT_EQ(list.count, 10);
  const SecurityList before = list;
  // Empty entries are dropped at the end of a list, as in "30,,", but one between two levels makes
  // the list bad.
  EXPECT_FALSE(ParseSecurityList("10,,20", list));
  EXPECT_FALSE(ParseSecurityList("10,abc", list));
  EXPECT_FALSE(ParseSecurityList("40000", list));
  EXPECT_EQ(list, before);  // a bad list changes nothing
}

TEST(ValueParsers, FieldsSplitAtSemicolons) {
  const Fields f(" a ; B;;  rest ; of;the line;; ");
  EXPECT_EQ(f.Get(0), "a");
  EXPECT_EQ(f.Get(1), "B");
  EXPECT_EQ(f.Get(2), "");
  EXPECT_EQ(f.Get(3), "rest");
  EXPECT_EQ(f.Get(9), "");
  // Rest takes the text from field 3 onward with its inner semicolons and blanks, then drops the
  // blanks and empty fields at the end.
  EXPECT_EQ(f.Rest(3), "rest ; of;the line");
  EXPECT_EQ(Fields("send ;x").Raw(0), "send ");
  EXPECT_EQ(Fields("only").Get(0), "only");
  EXPECT_EQ(Fields("only").Get(1), "");
}

TEST(ValueParsers, SwitchesMoveOnlyOnTheExactOpposite) {
  bool off_by_default = false;
  // None of these is exactly "Y", the one text that moves a switch whose default is false.
  for (const char* v : {"y", "YES", "N", " Y", ""}) ApplySwitch(off_by_default, false, v);
  EXPECT_FALSE(off_by_default);
  ApplySwitch(off_by_default, false, "Y");
  EXPECT_TRUE(off_by_default);
  ApplySwitch(off_by_default, false, "N");  // not moved back
  EXPECT_TRUE(off_by_default);
  bool on_by_default = true;
  for (const char* v : {"NO", "n", "Y", "0"}) ApplySwitch(on_by_default, true, v);
  EXPECT_TRUE(on_by_default);
  ApplySwitch(on_by_default, true, "N");
  EXPECT_FALSE(on_by_default);
}

}  // namespace
}  // namespace qo::config
