// Caller record layout, codec, keys, new-record values and the completeness rule.
#include "call/caller_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qo::call {
namespace {

// Pins the caller record's 312-byte file layout by comparing the codec with bytes placed by hand.
// SampleCaller and GoldenBytes describe the same caller, one as fields and one as bytes, so a
// change to either needs the matching change in the other. Encoding and decoding are each checked
// against the golden bytes, because a round trip alone would pass if both halves shared the same
// wrong offset. The remaining tests cover key texts, the values of a new record, the completeness
// rule, and the record limit and path.
CallerRecord SampleCaller() {
  CallerRecord r;
  r.status = 0;
  r.business = "OAK & CO";
  r.name = "JOHN SMITH";
  r.address = "12 ELM STREET";
  r.zip = "90210";
  r.address_hidden = true;
  r.city = "SPRINGFIELD";
  r.state = "OREGON";
  r.country = "USA";
  r.home_phone = "555-1234";
  r.home_phone_hidden = true;
  r.work_phone = "555-9876";
  r.work_phone_hidden = false;
  r.data_phone = "555-0000";
  r.data_phone_hidden = true;
  r.password = "SECRET";
  r.security = -3;
  r.ansi = true;
  r.expert = false;
  r.allowed_minutes = 60;
  r.used_minutes = 17;
  r.uploads = 7;
  r.downloads = 300;
  r.logons = 0x1234;
  r.last_msg_read = 0x01020304;
  r.user_flag = -2;
  r.bad_logons = 2;
  r.protocol = 4;
  r.last_on = {1992, 7, 4, 9, 30, 5};
  r.changed = {2026, 12, 18, 23, 59, 58};
  r.deleted = true;
  r.key_number = 0x7FFFFFFF;
  return r;
}

// The expected bytes, laid out by hand from the record table.
std::vector<uint8_t> GoldenBytes() {
  // Starting from zeros matters: the status, the false flags and the unused tail of each text are
  // never written below, yet they are compared as well.
  std::vector<uint8_t> b(312, 0);
  // A text is one length byte followed by its characters, and the next field starts after the full
  // capacity, not after the text. The 30-character business name at 4 thus ends at 34, and the
  // name starts at 35.
  auto text = [&](size_t at, const char* s) {
    b[at] = static_cast<uint8_t>(std::strlen(s));
    std::memcpy(&b[at + 1], s, std::strlen(s));
  };
  // Numbers are stored low byte first: 300 is 0x012C and becomes 2C 01.
  auto u16 = [&](size_t at, unsigned v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
  };
  text(4, "OAK & CO");
  text(35, "JOHN SMITH");
  text(61, "12 ELM STREET");
  text(87, "90210");
  b[98] = 1;
  text(99, "SPRINGFIELD");
  text(125, "OREGON");
  text(144, "USA");
  text(163, "555-1234");
  b[189] = 1;
  text(190, "555-9876");
  b[216] = 0;
  text(217, "555-0000");
  b[243] = 1;
  text(244, "SECRET");
  u16(257, 0xFFFD);  // -3
  b[259] = 1;
  u16(261, 60);
  u16(263, 17);
  u16(265, 7);
  u16(267, 300);
  u16(269, 0x1234);
  b[271] = 0x04; b[272] = 0x03; b[273] = 0x02; b[274] = 0x01;
  // The user flag -2 as a 32-bit two's complement value, low byte first.
  b[275] = 0xFE; b[276] = 0xFF; b[277] = 0xFF; b[278] = 0xFF;
  u16(279, 2);
  u16(281, 4);
  u16(283, 1992); u16(285, 7); u16(287, 4); u16(289, 9); u16(291, 30); u16(293, 5);
  u16(295, 2026); u16(297, 12); u16(299, 18); u16(301, 23); u16(303, 59); u16(305, 58);
  b[307] = 1;
  b[308] = 0xFF; b[309] = 0xFF; b[310] = 0xFF; b[311] = 0x7F;
  return b;
}

TEST(CallerRecord, EncodesToTheFileLayout) {
  const CallerBytes bytes = EncodeCallerRecord(SampleCaller());
  const std::vector<uint8_t> golden = GoldenBytes();
  // Must stop the test on a mismatch, since the loop indexes both buffers by the golden size.
  ASSERT_EQ(bytes.size(), golden.size());
  for (size_t i = 0; i < golden.size(); ++i) EXPECT_EQ(bytes[i], golden[i]) << "offset " << i;
}

TEST(CallerRecord, DecodesTheFileLayoutAndRoundTrips) {
  const std::vector<uint8_t> golden = GoldenBytes();
  CallerRecord r;
  ASSERT_EQ(DecodeCallerRecord(golden, r), DecodeCode::kOk);
  EXPECT_EQ(r, SampleCaller());
  const CallerBytes again = EncodeCallerRecord(r);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), golden.begin()));

  // Every text at its full capacity survives, and longer texts are cut on encode.
  CallerRecord full = NewCallerRecord(5, 45);
  // The name fills its 25 positions exactly and must survive, while the 40 letters of the business
  // name exceed 30 and must be cut.
  full.name = std::string(25, 'N');
  full.business = std::string(40, 'B');
  CallerRecord back;
  const CallerBytes fb = EncodeCallerRecord(full);
  ASSERT_EQ(DecodeCallerRecord(fb, back), DecodeCode::kOk);
  EXPECT_EQ(back.name, full.name);
  EXPECT_EQ(back.business, std::string(30, 'B'));
  EXPECT_EQ(back.zip, std::string(10, ' '));
}

TEST(CallerRecord, RejectsDamagedBytesWithACode) {
  CallerRecord r = SampleCaller();
  // One byte short of a record. Decoding has to refuse it before it changes the output.
  const std::vector<uint8_t> short_buffer(311, 0);
  EXPECT_EQ(DecodeCallerRecord(short_buffer, r), DecodeCode::kWrongSize);
  EXPECT_EQ(r, SampleCaller());  // untouched

  std::vector<uint8_t> bad = GoldenBytes();
  bad[87] = 200;  // zip length byte beyond its 10 positions
  ASSERT_EQ(DecodeCallerRecord(bad, r), DecodeCode::kBadTextLength);
  // The length is clamped to the capacity of 10, so the text holds the five digits plus the five
  // bytes after them. The caller still gets a filled record along with the error code.
  EXPECT_EQ(r.zip.size(), 10u);
  EXPECT_EQ(r.zip.substr(0, 5), "90210");
  EXPECT_EQ(r.city, "SPRINGFIELD");  // the rest is still read
}

TEST(CallerKeys, KeyTexts) {
  struct Case {
    const char* what;
    std::string got;
    std::string want;
  };
  CallerRecord r = SampleCaller();
  // A record never used has an all-zero date. Its key is twelve zeros, not fourteen characters, so
  // the year is not padded to four digits.
  CallerRecord never = NewCallerRecord(0, 60);
  // Name keys put what follows the first blank in front of the first word. The cut to 25 comes
  // after that swap: 16 characters of the second word leave room for 9 of the first. Counts are
  // right-aligned in 10 positions, so 7 sorts before 300 as text.
  const Case cases[] = {
      {"name key", NameKeyOf("JOHN SMITH"), "SMITHJOHN"},
      {"single word", NameKeyOf("SYSOP"), "SYSOP"},
      {"only the first blank splits", NameKeyOf("MARY ANN LEE"), "ANN LEEMARY"},
      {"typed lower case", NameKeyFromTyped("john smith"), "SMITHJOHN"},
      {"typed A", NameKeyFromTyped("A"), "A"},
      {"typed accents untouched", NameKeyFromTyped("j\xe9r\xf4me x"), "XJ\xe9R\xf4ME"},
      {"typed cut to 25", NameKeyFromTyped("ABCDEFGHIJKLMNOPQRST UVWXYZ0123456789"),
       "UVWXYZ0123456789ABCDEFGHI"},
      {"key 1", CallerKeyText(r, 1), "SMITHJOHN"},
      {"key 2", CallerKeyText(r, 2), "19920704093005"},
      {"key 2 never on", CallerKeyText(never, 2), "000000000000"},
      {"key 3", CallerKeyText(r, 3), "OREGON"},
      {"key 4 uploads 7", CallerKeyText(r, 4), "         7"},
      {"key 5", CallerKeyText(r, 5), "       300"},
      {"key 6", CallerKeyText(r, 6), "      4660"},
      {"negative count", CountKeyText(-5), "        -5"},
      {"no key 7", CallerKeyText(r, 7), ""},
      {"no key 0", CallerKeyText(r, 0), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  for (const CallerKeyDef& k : kCallerKeys) EXPECT_LE(k.length, 30);
  EXPECT_FALSE(kCallerKeys[0].duplicates);
  EXPECT_TRUE(kCallerKeys[1].duplicates);
}

TEST(CallerRecord, NewRecordValues) {
  const CallerRecord r = NewCallerRecord(10, 45);
  const CallerBytes b = EncodeCallerRecord(r);
  // Texts are full-capacity blanks: the length byte is the capacity, all positions blank.
  const std::pair<size_t, size_t> texts[] = {{4, 30},  {35, 25},  {61, 25},  {87, 10},
                                             {99, 25}, {125, 18}, {144, 18}, {163, 25},
                                             {190, 25}, {217, 25}, {244, 12}};
  // Marks each byte whose value has been checked, so that the last loop can demand zero everywhere
  // else.
  std::vector<bool> covered(312, false);
  for (auto [at, cap] : texts) {
    EXPECT_EQ(b[at], cap) << "length byte at " << at;
    for (size_t i = 1; i <= cap; ++i) EXPECT_EQ(b[at + i], ' ') << "offset " << at + i;
    for (size_t i = 0; i <= cap; ++i) covered[at + i] = true;
  }
  for (size_t at : {98, 189, 216, 243}) {
    EXPECT_EQ(b[at], 1) << "hidden flag at " << at;
    covered[at] = true;
  }
  EXPECT_EQ(b[257], 10);
  EXPECT_EQ(b[261], 45);
  // Only the low bytes are marked; the high bytes at 258 and 262 must be zero because 10 and 45
  // fit in one byte.
  covered[257] = covered[261] = true;
  for (size_t i = 0; i < 312; ++i)
    if (!covered[i]) {
      EXPECT_EQ(b[i], 0) << "offset " << i;
    }
}

TEST(CallerRecord, CompletenessRule) {
  CallerRecord r = SampleCaller();
  EXPECT_FALSE(IsIncomplete(r, false));
  // Member pointers let one loop blank each required field in turn, on a fresh copy so that only
  // one is missing at a time.
  std::string CallerRecord::*fields[] = {&CallerRecord::password, &CallerRecord::address,
                                         &CallerRecord::city, &CallerRecord::state,
                                         &CallerRecord::home_phone};
  for (auto field : fields) {
    CallerRecord missing = r;
    missing.*field = "    ";
    EXPECT_TRUE(IsIncomplete(missing, false));
    // Passing true as the second argument switches the rule off, even with a field missing.
    EXPECT_FALSE(IsIncomplete(missing, true));
    missing.*field = "";
    EXPECT_TRUE(IsIncomplete(missing, false));
  }
  CallerRecord no_business = r;
  no_business.business = "  ";
  EXPECT_FALSE(IsIncomplete(no_business, false));
  // A new record's texts are all blanks, which count as missing just like empty ones.
  EXPECT_TRUE(IsIncomplete(NewCallerRecord(0, 60), false));
}

TEST(CallerRecord, LimitAndPath) {
  EXPECT_TRUE(IsCallerLogFull(500, 500));
  // A count already past the limit must also read as full, so a test for equality alone would not
  // do.
  EXPECT_TRUE(IsCallerLogFull(501, 500));
  EXPECT_FALSE(IsCallerLogFull(499, 500));
  // 500 - 123 = 377, which fixes the default limit at 500.
  EXPECT_EQ(CallerRecordsAvailable(123, kDefaultCallerRecs), 377);
  EXPECT_EQ(CallerFileSetPath("/bbs/data"), "/bbs/data/USRSFIL");
  EXPECT_EQ(CallerFileSetPath("/bbs/data/"), "/bbs/data/USRSFIL");
  // A trailing backslash counts as a separator and comes out as a slash, with no second one added.
  EXPECT_EQ(CallerFileSetPath("DATA\\"), "DATA/USRSFIL");
}

}  // namespace
}  // namespace qo::call
