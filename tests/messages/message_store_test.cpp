// The message store: numbering under the lock and the header statistics, a header
// out of step with the data, a second message of the same second, the flag changes
// when another node holds the lock, and answering while the statistics are crossed.
#include "callers/lock_holder.h"
#include "message_fixture.h"

namespace qo::messages::testing {
namespace {

using MessageStoreTest = MessageTest;

TEST_F(MessageStoreTest, NumbersRiseByOneAndTheHeaderFollows) {
  ASSERT_TRUE(RefreshMsgStats(StatsMode::kStored));
  EXPECT_EQ(CurrentMsgStats().first_msg_num, 0);
  EXPECT_EQ(CurrentMsgStats().last_msg_num, 0);
  EXPECT_EQ(Post("ALL", "JOHN SMITH", 1), 1);
  EXPECT_EQ(Post("MARY JONES", "JOHN SMITH", 1), 2);
  EXPECT_EQ(Post("ALL", "MARY JONES", 3), 3);
  ASSERT_TRUE(RefreshMsgStats(StatsMode::kStored));
  EXPECT_EQ(CurrentMsgStats().first_msg_num, 1);
  EXPECT_EQ(CurrentMsgStats().last_msg_num, 3);
  // The header bytes themselves: FirstMsgNum at 66, LastMsgNum at 70.
  MessageBytes header{};
  ASSERT_TRUE(store::GetRecord(callers::MessageFileSet(), 0, header));
  EXPECT_EQ(header[66], 1);
  EXPECT_EQ(header[70], 3);
  EXPECT_EQ(Stored(2).to, "MARY JONES");
  ExpectClean();
}

TEST_F(MessageStoreTest, AHeaderOutOfStepStoresNothing) {
  Post("ALL", "JOHN SMITH", 1);
  Post("ALL", "JOHN SMITH", 1);
  ASSERT_TRUE(MsgLock());
  ASSERT_TRUE(PutMsgNums(1, 1));  // says 1 while 2 exists
  MsgFlushAndUnlock();
  MessageRecord r;
  r.to = "ALL";
  r.created = MessageDateNow();
  EXPECT_EQ(StoreNewMessage(r), 0);
  EXPECT_EQ(MsgUsedRecs(), 2);
  EXPECT_TRUE(Has(Log(), "** Error Adding Message, Duplicate NumKey ***"));
  ExpectClean();
}

TEST_F(MessageStoreTest, CrossedStatisticsAreRepairedByACount) {
  Post("ALL", "JOHN SMITH", 1);
  Post("ALL", "JOHN SMITH", 1);
  ASSERT_TRUE(MsgLock());
  ASSERT_TRUE(PutMsgNums(5, 2));  // LastMsgNum below FirstMsgNum
  MsgFlushAndUnlock();
  ASSERT_TRUE(RefreshMsgStats(StatsMode::kStored));
  EXPECT_EQ(CurrentMsgStats().first_msg_num, 5);  // the stored values are taken as they are
  MessageRecord answered = Stored(1);
  int32_t at = 0;
  (void)Stored(1, &at);
  EXPECT_EQ(AnswerMessage(answered, at), 0);
  EXPECT_TRUE(Has(Sent(), "An error has occured, please try again later"));
  EXPECT_TRUE(Has(Log(), ">>>> MsgStats.FirstMsgNum > MsgStats.LastMsgNum! <<<<"));
  EXPECT_EQ(MsgUsedRecs(), 2);
  ASSERT_TRUE(RefreshMsgStats(StatsMode::kCount));
  EXPECT_EQ(CurrentMsgStats().first_msg_num, 1);
  EXPECT_EQ(CurrentMsgStats().last_msg_num, 2);
}

TEST_F(MessageStoreTest, ASecondMessageOfTheSameSecondIsStoredWithoutItsDateKey) {
  MessageRecord r;
  r.to = "ALL";
  r.created = MessageDateNow();
  EXPECT_EQ(StoreNewMessage(r), 1);
  EXPECT_EQ(StoreNewMessage(r), 2);
  EXPECT_TRUE(Has(Log(), "*** Error Idx(2) Adding \""));
  EXPECT_EQ(Stored(2).number, 2);
  // The checker knows the rule: one message goes unfiled under key 2, no problem.
  store::CheckReport report = CheckMessageFileSet(h_.dir().path());
  EXPECT_TRUE(report.Clean()) << (report.problems.empty() ? "unusable" : report.problems.front());
  EXPECT_EQ(report.unfiled_shared, 1);
  EXPECT_EQ(report.keys_per_index, (std::vector<int32_t>{2, 1}));
  std::string words = CheckMessageDatabase(h_.dir().path(), nullptr);
  EXPECT_TRUE(Has(words, "1 message(s) made in the same second as another")) << words;
  EXPECT_TRUE(Has(words, "OK\n")) << words;

  // A date key really lost is still a problem: with message 1's key 2 gone
  // nobody holds the text, both messages are reported, and the key's count.
  int32_t first = 0;
  (void)Stored(1, &first);
  ASSERT_TRUE(MsgLock());
  ASSERT_TRUE(MsgDeleteKey(kDateKey, first, MessageKey(r, kDateKey)));
  MsgUnlock();
  report = CheckMessageFileSet(h_.dir().path());
  EXPECT_FALSE(report.Clean());
  EXPECT_EQ(report.problems.size(), 3u);
  bool clean = true;
  words = CheckMessageDatabase(h_.dir().path(), &clean);
  EXPECT_FALSE(clean);
  EXPECT_TRUE(Has(words, "key 2: record 1 has no item")) << words;
  EXPECT_TRUE(Has(words, "key 2 holds fewer entries than records in use (0 entries, 2 records)")) << words;
}

TEST_F(MessageStoreTest, TheCapacityRefusesEntryAtMsgRecs) {
  h_.settings().msg_recs = 2;
  Post("ALL", "JOHN SMITH", 1);
  Post("ALL", "JOHN SMITH", 1);
  Answer("Press ENTER to continue", "\r");
  EXPECT_EQ(EnterNewMessage(), 0);
  EXPECT_TRUE(Has(Sent(), "Message database is full, please try again later"));
  EXPECT_TRUE(Has(Log(), ">>>> Message Database is FULL! <<<<"));
}

TEST_F(MessageStoreTest, FlagChangesWhileAnotherNodeHoldsTheLockWriteNothing) {
  const int32_t n = Post("JOHN SMITH", "MARY JONES", 1);
  int32_t at = 0;
  MessageRecord r = Stored(n, &at);
  callers::testing::LockHolder other(MessageFileSetPath(h_.dir().path()));
  ASSERT_TRUE(other.locked());
  Answer("Try again? ", "N");
  Answer("Press ENTER to continue", "\r");
  EXPECT_FALSE(ToggleMessagePrivate(r, at));
  EXPECT_TRUE(Has(Sent(), "Private flag NOT toggled!"));
  EXPECT_FALSE(r.is_private);
  Answer("Try again? ", "N");
  EXPECT_FALSE(MarkMessageDeleted(r, at));
  other.Release();
  EXPECT_TRUE(h_.ScriptDone());
  const MessageRecord on_disk = Stored(n);
  EXPECT_FALSE(on_disk.is_private);
  EXPECT_FALSE(on_disk.deleted);
}

TEST_F(MessageStoreTest, ReceivedAndUndeleteRewriteTheRecord) {
  const int32_t n = Post("JOHN SMITH", "MARY JONES", 1);
  int32_t at = 0;
  MessageRecord r = Stored(n, &at);
  h_.AdvanceMs(5000);
  ASSERT_TRUE(MarkMessageReceived(r, at));
  ASSERT_TRUE(MarkMessageDeleted(r, at));
  EXPECT_TRUE(Stored(n).deleted);
  ASSERT_TRUE(UndeleteMessage(r, at));
  const MessageRecord back = Stored(n);
  EXPECT_FALSE(back.deleted);
  EXPECT_EQ(back.received, "12-18-2026 12:00:06");
  EXPECT_EQ(back.changed, (DateWords{2026, 12, 18, 12, 0, 6}));
}

}  // namespace
}  // namespace qo::messages::testing
