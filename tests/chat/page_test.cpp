// The SysOp page and chat: the chat hours at their edges, the page that is not let
// through, the signals and a page stopped by the caller or left unanswered, an
// answered page whose chat costs the caller no minutes, colours by side, and the
// break-in from "~" with no second chat from a "~" inside it.
#include <gtest/gtest.h>

#include <string>

#include "chat/chat.h"
#include "call/console_state.h"
#include "session/session_fixture.h"
#include "session/command_loop.h"
#include "session/time_accounting.h"
#include "terminal/input.h"

namespace qo::chat {
namespace {

using session::testing::SessionTest;

TEST(SysopReachableTest, ChatHoursAtTheirEdges) {
  struct Case {
    int start, end, hour;
    bool available, reachable;
  };
  const Case cases[] = {
      {22, 6, 23, true, true},   {22, 6, 23, false, true},  // 23:30, h = 24
      {22, 6, 3, false, true},                               // 03:30, h = 4
      {22, 6, 12, false, false}, {22, 6, 12, true, true},    // noon: only when available
      {22, 6, 5, false, false},                              // 05:xx, h = 6: the end hour
      {9, 17, 8, false, true},                               // 08:05, h = 9
      {9, 17, 16, false, false}, {9, 17, 16, true, true},    // 16:10, h = 17
      {0, 0, 12, true, false},   {0, 6, 3, true, false},     // no chat hours: never
      {-3, 6, 3, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SysopReachable(c.start, c.end, c.available, c.hour), c.reachable)
        << c.start << ";" << c.end << " at " << c.hour << " available " << c.available;
  }
}

// Types `keys` into a cursor and returns everything echoed.
std::string Typed(ChatCursor& cursor, const std::string& keys) {
  std::string out;
  for (char k : keys) {
    out += WrapBeforeKey(cursor);
    out += EchoChatKey(cursor, static_cast<uint8_t>(k));
  }
  return out + WrapBeforeKey(cursor);
}

TEST(ChatLineTest, WordMovesToTheNextLinePastColumn78) {
  ChatCursor cursor;
  const std::string line = std::string(74, 'a') + " word";  // "word" ends at column 79
  const std::string echoed = Typed(cursor, line);
  EXPECT_EQ(echoed, line + "\b \b\b \b\b \b\b \b\r\nword");
  EXPECT_EQ(cursor.column, 4);
  EXPECT_EQ(Typed(cursor, "s"), "s");
  EXPECT_EQ(cursor.word, "words");
}

TEST(ChatLineTest, BackspaceCrAndAWordAsLongAsTheLine) {
  ChatCursor cursor;
  EXPECT_EQ(Typed(cursor, "\b"), "\b");  // at column 0 nothing is erased
  EXPECT_EQ(Typed(cursor, "ab\b"), "ab\b \b");
  EXPECT_EQ(cursor.word, "a");
  EXPECT_EQ(cursor.column, 1);
  EXPECT_EQ(Typed(cursor, "\r"), "\r\n");
  EXPECT_EQ(cursor.column, 0);
  EXPECT_TRUE(cursor.word.empty());
  // One word of 79 characters: the line ends behind it, the word is not moved.
  const std::string long_word(79, 'x');
  EXPECT_EQ(Typed(cursor, long_word), long_word + "\r\n");
  EXPECT_EQ(cursor.column, 0);
}

class PageTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    call::CurrentConsoleState() = call::ConsoleState{};
    h_.session().caller.name = "JOHN SMITH";
    h_.session().caller.allowed_minutes = 60;
    h_.session().terminal_mode = call::kModeAnsi;
  }
  void TearDown() override {
    call::CurrentConsoleState() = call::ConsoleState{};
    SessionTest::TearDown();
  }
};

TEST_F(PageTest, WithoutChatHoursTheSysopIsNeverReachable) {
  call::CurrentConsoleState().sysop_available = true;
  h_.Expect("Press ENTER").Send("\r");
  PageOrChat(false);
  EXPECT_TRUE(h_.ScriptDone());
  const std::string sent = TakeSent();
  EXPECT_NE(sent.find("\r\n\x1b[0;36;40mSAM SYSOP is not available.  Please try later.\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("Signaling"), std::string::npos);
  EXPECT_FALSE(h_.session().in_chat);
  EXPECT_EQ(h_.LogText().find("Paged SysOp"), std::string::npos);
}

TEST_F(PageTest, CallerStopsTheSignalsAndIsToldPageCancelled) {
  h_.settings().hours_start = 9;
  h_.settings().hours_end = 17;  // the harness's clock says noon
  h_.Expect("Signaling Sysop - press any key to stop\r\n.\a.\a").Then([this] {
    // Under the status line of row 1.
    EXPECT_EQ(h_.LocalRow(2).find("SysOp - press any key to answer"), 0u);
    EXPECT_EQ(h_.LocalRow(3).find("        then ESC to end Operator Chat"), 0u);
    EXPECT_EQ(h_.LocalRow(6).find("..  "), 0u);
  });
  h_.Send("x");
  h_.Expect("Press ENTER").Send("\r");
  PageOrChat(false);
  EXPECT_TRUE(h_.ScriptDone());
  const std::string sent = Plain(TakeSent());
  EXPECT_NE(sent.find("\r\nPage cancelled\r\n\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("this is the SysOp"), std::string::npos);
  EXPECT_NE(h_.LogText().find("  Paged SysOp\r\n"), std::string::npos);
}

TEST_F(PageTest, TwentyUnansweredSignalsCancelThePage) {
  h_.session().sysop_rights = true;  // let through whatever the hours say
  h_.session().terminal_mode = call::kModePlain;
  PageOrChat(false);
  const std::string sent = TakeSent();
  EXPECT_EQ(Count(sent, "."), 20u);
  EXPECT_EQ(Count(sent, "\a"), 20u);
  std::string signals;
  for (int i = 0; i < 20; ++i) signals += ".\a";
  EXPECT_NE(sent.find(signals + "\r\nPage cancelled\r\n\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("Press ENTER"), std::string::npos);  // plain text: no pause
}

TEST_F(PageTest, TenMinuteChatLeavesTheMinutesLeftUnchanged) {
  call::CurrentConsoleState().sysop_available = true;
  h_.settings().hours_start = 22;
  h_.settings().hours_end = 6;
  session::UpdateMinutesUsed();
  const int left_before = session::MinutesLeft();
  h_.Expect(".\a.\a").SendLocal("a");  // the SysOp answers; the key is not chat text
  h_.Expect("this is the SysOp.").SendLocal("Hi");
  h_.Send("yo");
  h_.After(10 * 60 * 1000).SendLocal("\x1b");
  PageOrChat(false);
  EXPECT_TRUE(h_.ScriptDone());
  session::UpdateMinutesUsed();
  EXPECT_EQ(session::MinutesLeft(), left_before);
  EXPECT_GE(h_.ElapsedMs(), 10 * 60 * 1000);
  const std::string sent = TakeSent();
  // SysOp's keys in white, the caller's in cyan; the answering key is not echoed.
  EXPECT_NE(sent.find("\r\n\r\nHi, JOHN, this is the SysOp.\r\n\r\nHi\x1b[0;36;40myo"), std::string::npos);
  EXPECT_EQ(sent.find("aHi"), std::string::npos);
  EXPECT_FALSE(h_.session().in_chat);
}

TEST_F(PageTest, TildeBreaksInOnceAndIsPlainTextInsideTheChat) {
  h_.SendLocal("~");
  h_.Expect("breaking in...").SendLocal("~ok");
  h_.Expect("~ok").Send("\x1b");
  h_.Expect("resume where you left off").Send("Z");
  EXPECT_EQ(terminal::WaitKey(), 'Z');  // the wait that was broken in on goes on
  EXPECT_TRUE(h_.ScriptDone());
  const std::string sent = TakeSent();
  EXPECT_EQ(Count(sent, "breaking in"), 1u);
  EXPECT_NE(sent.find("\r\n\x1b[1;35;40m\xA9 Hi, JOHN, this is the SysOp breaking in...\r\n\x1b[0;37;40m"),
            std::string::npos);
  EXPECT_NE(sent.find("\x1b[1;35;40m\r\n\xC0 Page is ended... please resume where you left off\r\n"),
            std::string::npos);
  EXPECT_FALSE(h_.session().in_chat);
}

TEST_F(PageTest, LocalOAtTheMenuBreaksInAndTheCallerOPages) {
  h_.Expect("breaking in...").SendLocal("\x1b");
  session::DispatchCommand('O', true);
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_NE(TakeSent().find("resume where you left off"), std::string::npos);
  h_.Expect("Press ENTER").Send("\r");
  session::DispatchCommand('O', false);
  EXPECT_NE(TakeSent().find("SAM SYSOP is not available."), std::string::npos);
}

}  // namespace
}  // namespace qo::chat
