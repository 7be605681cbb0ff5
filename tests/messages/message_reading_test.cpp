// Reading as a caller does: the menu's status block, who sees which message, the
// area filter with backward reading, the last-read pointer across a visit, the reply
// that is gone, and the mail check after logon with its wordings.
#include "message_fixture.h"
#include "messages/message_reading.h"
#include "messages/message_system.h"
#include "call/session_state.h"

namespace qo::messages::testing {
namespace {

using MessageReadingTest = MessageTest;

// The caller's side of reading is played as a script: Answer queues replies, the menu or a reading
// call consumes them as its prompts appear, and the text sent is then searched. Replies must
// therefore be queued before the call and in prompt order, and ScriptDone shows that none was left
// over. What a caller gets to see depends on the session (name, security, rights, last_msg_read)
// and on CurrentVisit, which holds the area and the run_on switch. Tests that make several passes
// empty the output with TakeReceived, so that one pass can't satisfy or spoil the checks of the
// next.
TEST_F(MessageReadingTest, AnEmptyBaseShowsNumbersZeroToZero) {
  Answer("Command: ", "Q");
  EXPECT_FALSE(MessageSystem());
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "Messages Number 0 - 0\r\nThere are 0 Messages\r\nMessage Area is ALL\r\nPause is ON\r\n"))
      << sent;
  EXPECT_TRUE(Has(sent, "(B)ackward Read"));
  EXPECT_FALSE(Has(sent, "(C)ompress Database"));  // a SysOp item
  EXPECT_FALSE(Has(sent, "Messages Available"));
  EXPECT_TRUE(Has(Log(), "  Entered Message System"));
}

TEST_F(MessageReadingTest, TheSysopSeesTheCapacityAndHisItems) {
  MakeSysop();
  Post("ALL", "JOHN SMITH", 1);
  Answer("Command: ", "Q");
  EXPECT_FALSE(MessageSystem());
  const std::string sent = Sent();
  EXPECT_TRUE(Has(sent, "Messages Available (199)\r\nMessages Number 1 - 1\r\nThere are 1 Messages\r\n")) << sent;
  EXPECT_TRUE(Has(sent, "(C)ompress Database"));
}

// A RIP or NAPLPS terminal draws its own menu: after the banner the node sends no
// status block, no items and no prompt, reads the key unechoed, then resets the
// terminal and waits its settle time before the command runs.
TEST_F(MessageReadingTest, GraphicsTerminalsGetTheirResetInPlaceOfThePrompt) {
  h_.settings().bbs_name = "OAK";
  h_.settings().user_lock = true;
  h_.settings().naplps_delay = 3;
  h_.settings().pip_delay = 3;
  struct Case {
    int mode;
    std::string reset;
  } cases[] = {
      {call::kModeRip, "!|*\r\n"},
      {call::kModeNaplps, "\x1b%@"},
  };
  for (const Case& c : cases) {
    h_.session().terminal_mode = c.mode;
    h_.session().display_mode = c.mode;
    // Whatever was sent earlier must be gone, because the comparison below is for the exact text.
    h_.TakeReceived();
    // There is no prompt to wait for, so the key is released by the end of the banner. The
    // lower-case letter is accepted as the command.
    Answer("---\r\n", "q");
    const int64_t before = h_.NowMs();
    EXPECT_FALSE(MessageSystem());
    const std::string sent = h_.TakeReceived();
    // Equality rather than a search proves that neither a menu nor an echo of the q was sent.
    EXPECT_EQ(sent, "\x1b[1;35;40mOAK\r\n---\r\n" + c.reset) << c.mode;
    // 7 ticks for 3 delay units, then a second: well over a second in all.
    EXPECT_GE(h_.NowMs() - before, 1000 + 7 * 54) << c.mode;
  }
  // In expert mode the caller is asked as on any other terminal.
  h_.session().caller.expert = true;
  // The session is still in the NAPLPS mode of the last case, so it is the expert flag alone that
  // brings the prompt back.
  Answer("Command: ", "Q");
  EXPECT_FALSE(MessageSystem());
  const std::string expert = Plain(h_.TakeReceived());
  EXPECT_TRUE(Has(expert, "Command: Q\r\n")) << expert;
}

TEST_F(MessageReadingTest, APrivateMessageToSomeoneElseIsShownOnlyToTheSysop) {
  Post("MARY JONES", "ANN LEE", 1, {"the secret"}, true);
  Post("ALL", "ANN LEE", 1, {"the public word"});
  Post("ALL", "ANN LEE", 2, {"for the sysops"});  // conference 2 needs level 100
  Post("JOHN SMITH", "ANN LEE", 2, {"to john in sysops"}, true);
  // With run_on set, reading doesn't stop to ask after a message, so the starting number is the
  // only reply needed.
  CurrentVisit().run_on = true;
  // An empty reply starts at the first message.
  Answer("Enter Starting Message Number: ", "\r");
  ReadForward();
  std::string sent = Plain(h_.TakeReceived());
  EXPECT_FALSE(Has(sent, "the secret"));
  EXPECT_TRUE(Has(sent, "the public word"));
  EXPECT_FALSE(Has(sent, "for the sysops"));
  EXPECT_TRUE(Has(sent, "to john in sysops"));  // to the caller: his whatever the area's list
  // The same four messages are read again with only the caller's name and rights changed, so the
  // difference in output comes from those.
  MakeSysop();
  Answer("Enter Starting Message Number: ", "\r");
  ReadForward();
  sent = Plain(h_.TakeReceived());
  EXPECT_TRUE(Has(sent, "the secret"));
  EXPECT_TRUE(Has(sent, "for the sysops"));
}

TEST_F(MessageReadingTest, BackwardReadingInOneAreaShowsItsMessagesDownward) {
  // Odd numbers go to area 3 and even ones to area 1.
  for (int i = 1; i <= 6; ++i) Post("ALL", "ANN LEE", i % 2 ? 3 : 1, {"text of " + std::to_string(i)});
  CurrentVisit().run_on = true;
  CurrentVisit().area_id = 3;
  // Message 4 lies in area 1, so the walk down begins with 3, passes over 2 and ends with 1.
  // Number 5 is in the area but above the start.
  Answer("Enter Starting Message Number: ", "4\r");
  ReadBackward();
  const std::string sent = Sent();
  const size_t three = sent.find("Message Number: 3\r\n");
  const size_t one = sent.find("Message Number: 1\r\n");
  ASSERT_NE(three, std::string::npos) << sent;
  ASSERT_NE(one, std::string::npos);
  EXPECT_LT(three, one);
  EXPECT_FALSE(Has(sent, "Message Number: 5"));
  EXPECT_FALSE(Has(sent, "Message Number: 2"));
  EXPECT_TRUE(Has(sent, "Press (N) for Next, (P) to Pause, or (S) to Stop"));
}

TEST_F(MessageReadingTest, NewMessagesStartFromTheStoredPointerUntilTheVisitEnds) {
  for (int i = 1; i <= 3; ++i) Post("ALL", "ANN LEE", 1);
  h_.session().caller.last_msg_read = 1;
  // Both passes begin after message 1 and show 2 and 3. If the first pass already moved the
  // starting point, the second would find nothing new and its replies would stay unused.
  for (int pass = 0; pass < 2; ++pass) {
    Answer("Command: ", "N");
    // ENTER alone counts as Next here.
    Answer("(A)nswer, (N)ext, (S)top:", "\r");
    Answer("(A)nswer, (N)ext, (S)top:", "N");
  }
  Answer("Command: ", "Q");
  EXPECT_FALSE(MessageSystem());
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_EQ(Count(Sent(), "Message Number: 2\r\n"), 2u);
  // The pointer is stored by the time the menu has been left, and it names the highest message
  // read.
  EXPECT_EQ(h_.session().caller.last_msg_read, 3);
}

TEST_F(MessageReadingTest, NothingNewSaysSo) {
  Post("ALL", "ANN LEE", 1);
  // The pointer equals the highest number, so no message lies beyond it.
  h_.session().caller.last_msg_read = 1;
  Answer("Press ENTER to continue", "\r");
  ReadNewMessages();
  EXPECT_TRUE(Has(Sent(), "No NEW mail for you\r\n"));
}

TEST_F(MessageReadingTest, AReplyThatIsGoneSaysSoAndReadingGoesOn) {
  const int32_t first = Post("JOHN SMITH", "ANN LEE", 1, {"question"});
  Post("ALL", "ANN LEE", 1, {"the next one"});
  int32_t at = 0;
  MessageRecord r = Stored(first, &at);
  r.child = 99;  // its answer was removed
  // Post sets no links, so the record is rewritten in place at its reference, with the lock held
  // around the write.
  ASSERT_TRUE(MsgLock());
  ASSERT_TRUE(MsgPutRec(at, r));
  MsgFlushAndUnlock();
  Answer("Enter Starting Message Number: ", "\r");
  // The Reply choice is offered because child is not zero; that the target doesn't exist shows
  // only when R is chosen.
  Answer(", (R)ead Reply:", "R");
  Answer("(A)nswer, (N)ext, (S)top:", "S");
  ReadForward();
  EXPECT_TRUE(h_.ScriptDone());
  const std::string sent = Sent();
  const size_t gone = sent.find("Reply Unavailable");
  ASSERT_NE(gone, std::string::npos) << sent;
  EXPECT_LT(gone, sent.find("the next one"));
  // Post stored "NO" here. A date and time such as 12-18-2026 12:00:01 has 19 characters.
  EXPECT_EQ(Stored(first).received.size(), 19u);  // read by its addressee: dated
}

TEST_F(MessageReadingTest, FollowingARepliesComesBackToTheWalk) {
  const int32_t first = Post("ALL", "ANN LEE", 1, {"question"});
  const int32_t answer = Post("ALL", "MARY JONES", 1, {"the answer"});
  Post("ALL", "ANN LEE", 1, {"unrelated"});
  int32_t at = 0;
  MessageRecord r = Stored(first, &at);
  // Only the question points to the answer. The answer has no child of its own, so its prompt
  // offers no reply.
  r.child = answer;
  ASSERT_TRUE(MsgLock());
  ASSERT_TRUE(MsgPutRec(at, r));
  MsgFlushAndUnlock();
  Answer("Enter Starting Message Number: ", "\r");
  Answer(", (R)ead Reply:", "R");
  Answer("(A)nswer, (N)ext, (S)top:", "N");  // on the answer, read as a reply
  Answer("(A)nswer, (N)ext, (S)top:", "N");  // the answer again, now in the walk
  Answer("(A)nswer, (N)ext, (S)top:", "S");
  ReadForward();
  EXPECT_TRUE(h_.ScriptDone());
  // It is shown once through R and once as message 2, since the walk resumes right after the
  // question.
  EXPECT_EQ(Count(Sent(), "the answer"), 2u);
  EXPECT_EQ(Count(Sent(), "unrelated"), 1u);
}

TEST_F(MessageReadingTest, TheMailCheckListsTheCallersNewMessages) {
  struct Case {
    int32_t last_read;
    const char* header;  // nullptr: nothing listed
    const char* all_line;
    const char* closing;
  };
  Post("JOHN SMITH", "ANN LEE", 1);  // 1
  Post("ALL", "ANN LEE", 1);         // 2
  Post("JOHN SMITH", "ANN LEE", 3);  // 3
  Post("ALL", "ANN LEE", 1);         // 4
  // Messages 1 and 3 are to the caller, 2 and 4 to ALL. With last_read 2 that leaves 3 for him and
  // 4 for ALL; with 3 only number 4 remains, so no list of his own is printed.
  const Case cases[] = {
      {0, "You have the following messages\r\n1 3 \r\n", "There are 2 message(s) to 'ALL'", "to read them"},
      {2, "You have the following NEW messages\r\n3 \r\n", "There are 1 NEW message(s) to 'ALL'", "to read them"},
      {1, "You have the following NEW message(s)\r\n3 \r\n", "There are 2 NEW message(s) to 'ALL'", "to read them"},
      {3, nullptr, "There are 1 NEW message(s) to 'ALL'", "No NEW mail addressed to you"},
  };
  for (const Case& c : cases) {
    h_.session().caller.last_msg_read = c.last_read;
    Answer("Press ENTER to continue", "\r");
    LogonMailCheck();
    const std::string sent = Plain(h_.TakeReceived());
    EXPECT_TRUE(Has(sent, "Checking your mail...\r\n\r\nMessages Number 1 - 4\r\nThe last message you read was " +
                              std::to_string(c.last_read)))
        << sent;
    if (c.header) {
      EXPECT_TRUE(Has(sent, c.header)) << sent;
    } else {
      EXPECT_FALSE(Has(sent, "You have the following")) << sent;
    }
    EXPECT_TRUE(Has(sent, c.all_line)) << sent;
    EXPECT_TRUE(Has(sent, c.closing)) << sent;
  }
  // With a pointer of 0 the closing line drops the word NEW, and the two messages to ALL don't
  // count as addressed to him.
  h_.session().caller.name = "NOBODY HERE";
  h_.session().caller.last_msg_read = 0;
  Answer("Press ENTER to continue", "\r");
  LogonMailCheck();
  EXPECT_TRUE(Has(Plain(h_.TakeReceived()), "No mail addressed to you"));
}

TEST_F(MessageReadingTest, TheMailCheckColoursItsNumbers) {
  h_.session().terminal_mode = call::kModeAnsi;
  Post("JOHN SMITH", "ANN LEE", 1);
  Answer("Press ENTER to continue", "\r");
  LogonMailCheck();
  // The raw text is needed, as Plain would strip the very codes under test.
  const std::string sent = h_.Received();
  EXPECT_TRUE(Has(sent, "\x1b[1;35;40m1 - 1\r\n")) << sent;
  // The M to be typed stands out in bright cyan within normal cyan, and the text after it returns
  // to green.
  EXPECT_TRUE(Has(sent, "Enter the \x1b[0;36;40m\"\x1b[1;36;40mM\x1b[0;36;40m)essage System\"\x1b[0;32;40m to read them"))
      << sent;
}

}  // namespace
}  // namespace qo::messages::testing
