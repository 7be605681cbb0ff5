// The SysOp's maintenance: compress keeps LastMsgNum and unlinks removed answers,
// delete by record number ignores numbers outside the file, deleting by age, and the
// listing and printed forms in their files.
#include "call/flag_files.h"
#include "message_fixture.h"
#include "messages/message_maintenance.h"

namespace qo::messages::testing {
namespace {

using MessageMaintenanceTest = MessageTest;

// Messages are built through the fixture's Post and Mark, a maintenance call runs on them, and the
// outcome is read back from the stored records, the text sent to the caller or the files in the
// data directory. Calls that prompt need their replies queued with Answer beforehand, in the order
// the prompts come. Stored finds a message by number, so its checks hold even after a compress has
// removed records.
TEST_F(MessageMaintenanceTest, CompressOfAnAllDeletedBaseKeepsLastMsgNum) {
  for (int i = 0; i < 3; ++i) Post("ALL", "ANN LEE", 1);
  for (int n = 1; n <= 3; ++n) Mark(n, true);
  // Messages 1 and 2 go, which makes the result 2. Number 3 stays although it is marked deleted,
  // because the highest number must survive for the next post to become 4.
  EXPECT_EQ(CompressMessages(false), 2);
  EXPECT_EQ(MsgUsedRecs(), 1);
  EXPECT_TRUE(Stored(3).deleted);
  EXPECT_FALSE(h_.dir().Exists("COMPRES1.FLG"));
  ExpectClean();
  EXPECT_EQ(Post("ALL", "ANN LEE", 1), 4);  // numbers stay above every one given out
}

TEST_F(MessageMaintenanceTest, CompressUnlinksTheRemovedAnswer) {
  const int32_t question = Post("ALL", "ANN LEE", 1);
  int32_t at = 0;
  MessageRecord q = Stored(question, &at);
  Answer("Must it be Private? ", "N");
  Answer("3> ", "agreed\r");
  Answer("4> ", "\r");
  Answer("(L)ist, or (S)ave: ", "S");
  const int32_t answer = AnswerMessage(q, at);
  ASSERT_EQ(answer, 2);
  EXPECT_EQ(Stored(question).child, answer);
  EXPECT_EQ(Stored(answer).thread, question);
  EXPECT_EQ(Stored(answer).lines[0], "Ref:1 >>Hello...");
  // This makes the answer no longer the highest number. As the last message it would be kept by
  // the compress despite its mark, and there would be no link to clear.
  Post("ALL", "ANN LEE", 1);
  Mark(answer, true);
  EXPECT_EQ(CompressMessages(false), 1);
  EXPECT_EQ(Stored(question).child, 0);
  ExpectClean();
}

TEST_F(MessageMaintenanceTest, CompressAsksFirst) {
  MakeSysop();
  Post("ALL", "ANN LEE", 1);
  Answer("Do you wish to Remove Deleted messages? ", "N");
  // A refusal returns -1, which can't be mistaken for a count of removed messages.
  EXPECT_EQ(CompressMessages(true), -1);
  EXPECT_FALSE(Has(Sent(), "Compressing message database..."));
}

TEST_F(MessageMaintenanceTest, DeleteByRecordNumberOutsideTheFileSaysNothing) {
  MakeSysop();
  Post("ALL", "ANN LEE", 1);
  // Slot 0 is the header and slot 1 the message, so 2 is the first number past the end.
  for (const char* typed : {"0\r", "2\r", "-5\r", "x\r", "\r"}) {  // the file is 2 slots long
    Answer("Enter Record Number: ", typed);
    DeleteByRecordNumber();
    // The space before the colon matters: the prompt itself contains "Record Number: " without it
    // and so doesn't match.
    EXPECT_FALSE(Has(Sent(), "Record Number : ")) << typed;
  }
  Answer("Enter Record Number: ", "1\r");
  Answer("Delete this record? ", "Y");
  DeleteByRecordNumber();
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "Record Number : 1\r\nMessage Number: 1\r\n")) << sent;
  EXPECT_TRUE(Has(sent, "Deleting Record Number 1"));
  EXPECT_TRUE(Stored(1).deleted);
}

TEST_F(MessageMaintenanceTest, DeletingOlderMessagesTakesMonthsOff) {
  Post("ALL", "ANN LEE", 1);  // 2026-12-18 12:00:01
  const platform::LocalTime later{2027, 3, 20, 12, 0, 0, 0, 6};
  // Month 3 less 4 is -1, so a year is borrowed: month 11 of 2026. With 27 months it is -24, and
  // three borrowed years give month 12 of 2024.
  EXPECT_EQ(OlderCutOffKey(later, 4), "20261120120000");
  EXPECT_EQ(OlderCutOffKey(later, 27), "20241220120000");  // more than a year borrows more
  EXPECT_EQ(DeleteOlderMessages(4, later), 0);
  // Three months back is 2026-12-20, two days after the message, while four months back fell
  // before it.
  EXPECT_EQ(DeleteOlderMessages(3, later), 1);
  EXPECT_TRUE(Stored(1).deleted);
}

TEST_F(MessageMaintenanceTest, TheTextFormOfAMessage) {
  MessageRecord r;
  r.number = 12;
  r.to = "ALL";
  r.from = "ANN LEE";
  r.subject = "HI";
  r.received = "NO";
  r.conference = -1;
  r.created = {2026, 1, 2, 3, 4, 5};
  const std::string text = MessageTextForm(r, 4);
  EXPECT_TRUE(text.starts_with("BEGIN-MESSAGE-4\r\n   MSGNBR                [12        ]\r\n")) << text;
  EXPECT_TRUE(Has(text, "   TO-NAME               [ALL                      ]\r\n"));
  EXPECT_TRUE(Has(text, "   CONFERLVL             [-1        ]\r\n"));
  // With line_count 0 the two text markers stand directly together.
  EXPECT_TRUE(Has(text, "   DATESEC               [5         ]\r\n   BEGIN-TEXT\r\n   END-TEXT\r\nEND-MESSAGE\r\n\r\n"));
  r.line_count = 1;
  r.lines[0] = "one line";
  EXPECT_TRUE(Has(MessageTextForm(r, 4), "   BEGIN-TEXT\r\n      one line\r\n   END-TEXT\r\n"));
}

TEST_F(MessageMaintenanceTest, ListingAndPrintingGoIntoFilesWithLptZero) {
  h_.settings().lpt = 0;
  Post("ALL", "ANN LEE", 1, {"first"});
  Post("MARY JONES", "ANN LEE", 1, {"second"}, true);
  Mark(1, true);
  ASSERT_TRUE(ListMessages(false));
  const std::string listing = h_.dir().Read("MESSAGE1.LST");
  EXPECT_EQ(Count(listing, "BEGIN-MESSAGE-"), 2u);  // deleted and private ones too
  EXPECT_LT(listing.find("      first"), listing.find("      second"));
  ASSERT_TRUE(PrintMessage(Stored(1)));
  ASSERT_TRUE(PrintMessage(Stored(2)));
  const std::string printed = h_.dir().Read("MESSAGE1.PRN");
  EXPECT_EQ(Count(printed, "-----------------------------------\r\n"), 2u);
  EXPECT_TRUE(Has(printed, "Message Number: 1\r\nDate          : 12-18-2026 12:00:01\r\nTo            : ALL\r\n"));
  // The search stops where message 2 begins, since that one does have a Received line.
  EXPECT_FALSE(Has(printed.substr(0, printed.find("Message Number: 2")), "Received      : "));  // to ALL
  EXPECT_TRUE(Has(printed, "Received      : NO\r\n\r\nsecond\r\n"));
  // This starts the print file afresh, whereas the two single prints before it were added one
  // after the other.
  ASSERT_TRUE(PrintAllMessages());
  const std::string all = h_.dir().Read("MESSAGE1.PRN");
  EXPECT_EQ(Count(all, "Message Number: "), 1u);  // the private one is left out
}

}  // namespace
}  // namespace qo::messages::testing
