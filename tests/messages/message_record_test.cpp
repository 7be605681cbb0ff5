// The message record byte for byte, its key texts, the decoder's answer to damaged
// bytes, and the conference lookups by id.
#include "messages/message_record.h"

#include <gtest/gtest.h>

namespace qo::messages {
namespace {

// A message record is turned into its fixed block of 2170 bytes and back, and the key texts,
// conference lookups and capacity rule that go with it are checked without opening a database.
// Sample supplies the record for the byte, decoding and key tests. Its values are picked to expose
// mistakes: four different bytes in the number show the byte order, negative links show the sign,
// and a line of 80 characters fills its slot completely.
MessageRecord Sample() {
  MessageRecord r;
  r.number = 0x01020304;
  r.to = "MARY JONES";
  r.from = "JOHN SMITH";
  r.subject = "LUNCH";
  r.thread = 7;
  r.child = -2;
  r.conference = -3;
  r.is_private = true;
  r.received = "07-04-1992 09:30:05";
  r.created = {1992, 7, 4, 9, 30, 5};
  r.changed = {2026, 12, 18, 23, 59, 58};
  r.line_count = 2;
  r.lines[0] = "Hello";
  r.lines[1] = std::string(80, 'x');
  return r;
}

TEST(MessageRecordTest, FieldsLieAtTheirOffsetsLittleEndian) {
  const MessageBytes b = EncodeMessageRecord(Sample());
  // The text lines begin at 145 and take 81 bytes apiece, a length byte and 80 characters: 145 +
  // 25 * 81 = 2170.
  ASSERT_EQ(b.size(), 2170u);
  EXPECT_EQ(b[4], 0x04);
  EXPECT_EQ(b[7], 0x01);
  EXPECT_EQ(b[8], 10);  // length of "MARY JONES"
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[9]), 10), "MARY JONES");
  EXPECT_EQ(b[19], 0);  // positions past the length are zero
  EXPECT_EQ(b[34], 10);
  EXPECT_EQ(b[60], 5);
  EXPECT_EQ(b[86], 7);
  // -2 in four bytes is FE FF FF FF, from 90 to 93; -3 in two bytes is FD FF.
  EXPECT_EQ(b[90], 0xFE);
  EXPECT_EQ(b[93], 0xFF);
  EXPECT_EQ(b[94], 0xFD);
  EXPECT_EQ(b[95], 0xFF);
  EXPECT_EQ(b[96], 1);
  EXPECT_EQ(b[97], 0);
  EXPECT_EQ(b[98], 19);
  EXPECT_EQ(b[119] | (b[120] << 8), 1992);
  EXPECT_EQ(b[129], 5);  // created second
  EXPECT_EQ(b[131] | (b[132] << 8), 2026);
  EXPECT_EQ(b[143], 2);
  EXPECT_EQ(b[145], 5);
  EXPECT_EQ(b[146], 'H');
  EXPECT_EQ(b[145 + 81], 80);
  EXPECT_EQ(b[2169], 0);
}

TEST(MessageRecordTest, RoundTripsEveryField) {
  const MessageRecord r = Sample();
  MessageRecord back;
  ASSERT_EQ(DecodeMessageRecord(EncodeMessageRecord(r), back), MessageDecode::kOk);
  EXPECT_EQ(back, r);
}

TEST(MessageRecordTest, DamagedBytesAreCutToWhatTheRecordHolds) {
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    MessageDecode code;
  };
  // The third text line length sits at 388, in the fourth line. Sample uses only two lines, so
  // lengths are checked beyond line_count as well.
  const Case cases[] = {
      {"line count 300", 143, 0x2C, MessageDecode::kBadLineCount},  // 0x012C
      {"text line length 255", 145 + 81 * 3, 255, MessageDecode::kBadTextLength},
      {"to length 255", 8, 255, MessageDecode::kBadTextLength},
      {"received length 21", 98, 21, MessageDecode::kBadTextLength},
  };
  for (const Case& c : cases) {
    MessageBytes b = EncodeMessageRecord(Sample());
    b[c.at] = c.value;
    // The table holds one byte per case, but 300 needs both: 0x2C low and 0x01 high.
    if (c.code == MessageDecode::kBadLineCount) b[144] = 0x01;
    MessageRecord r;
    EXPECT_EQ(DecodeMessageRecord(b, r), c.code) << c.what;
    // Even when an error is reported the record gets filled, so its sizes must stay within bounds
    // for whoever uses it.
    EXPECT_LE(r.line_count, kMessageLines) << c.what;
    EXPECT_GE(r.line_count, 0) << c.what;
    EXPECT_LE(r.to.size(), 25u) << c.what;
    EXPECT_LE(r.received.size(), 20u) << c.what;
    for (const std::string& line : r.lines) EXPECT_LE(line.size(), 80u) << c.what;
  }
  MessageBytes negative = EncodeMessageRecord(Sample());
  // FF FF reads as -1 in a signed 16-bit count, which is cut to 0 lines.
  negative[143] = 0xFF;
  negative[144] = 0xFF;
  MessageRecord r;
  EXPECT_EQ(DecodeMessageRecord(negative, r), MessageDecode::kBadLineCount);
  EXPECT_EQ(r.line_count, 0);
  EXPECT_EQ(DecodeMessageRecord(std::span<const uint8_t>(negative.data(), 100), r), MessageDecode::kWrongSize);
}

TEST(MessageRecordTest, KeyTexts) {
  MessageRecord r = Sample();
  r.number = 7;
  // Padding on the left to ten characters makes text order agree with number order: 7 sorts before
  // 10.
  EXPECT_EQ(MessageKey(r, 1), "         7");
  // Year first and fixed widths let this key sort by time, unlike the month-first text shown to
  // callers.
  EXPECT_EQ(MessageKey(r, 2), "19920704093005");
  const MessageBytes b = EncodeMessageRecord(r);
  EXPECT_EQ(MessageKeyFromBytes(b, 1), MessageKey(r, 1));
  EXPECT_EQ(MessageKeyFromBytes(b, 2), MessageKey(r, 2));
  // An unknown key number yields an empty text.
  EXPECT_EQ(MessageKey(r, 3), "");
  EXPECT_EQ(DateTimeText(r.created), "07-04-1992 09:30:05");
}

TEST(MessageRecordTest, ConferenceLookupTakesTheLastEntryWithTheId) {
  config::ConferenceTable table;
  table.Add({"GENERAL", "", config::SingleLevel(0), 1});
  table.Add({"SYSOPS", "", config::SingleLevel(100), 2});
  table.Add({"LATER", "", config::SingleLevel(50), 2});
  EXPECT_EQ(ConferenceName(table, 2), "LATER");
  EXPECT_EQ(ConferenceLevels(table, 2).First(), 50);
  EXPECT_EQ(ConferenceName(table, 9), "");
  // An unknown id has no name, yet it still gets levels.
  EXPECT_EQ(ConferenceLevels(table, 9).First(), 0);  // the first entry's list
}

TEST(MessageRecordTest, CapacityCountsRecordsInUse) {
  EXPECT_FALSE(IsMessageBaseFull(199, 200));
  // The base is full as soon as the count reaches the limit, not only beyond it.
  EXPECT_TRUE(IsMessageBaseFull(200, 200));
  // A trailing slash on the directory is not doubled.
  EXPECT_EQ(MessageFileSetPath("/data/"), "/data/MAILFIL");
  EXPECT_EQ(MessageFileSetPath("/data"), "/data/MAILFIL");
}

}  // namespace
}  // namespace qo::messages
