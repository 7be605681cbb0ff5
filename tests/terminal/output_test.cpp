// Caller output: the colour table, plain-text callers, ClearScreen's status line,
// the ANSIDELAY pace, local sessions, a line that does not drain, tick waits and
// the menu item.
#include <gtest/gtest.h>

#include "harness/session_harness.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

using test::SessionHarness;

// One row pairs the three names given to ColourSequence and SetColour with the exact bytes
// expected. The numbers are the attribute, 30 plus the foreground and 40 plus the background, so
// BOLD RED on GREEN is 1;31;42. RESET with YELLOW breaks the pattern: it gives attribute 1, not 0.
struct ColourCase {
  const char* attribute;
  const char* foreground;
  const char* background;
  const char* sequence;
};

// Every attribute and every colour name in both places.
constexpr ColourCase kColourCases[] = {
    {"RESET", "WHITE", "BLACK", "\x1b[0;37;40m"},   {"RESET", "YELLOW", "BLACK", "\x1b[1;33;40m"},
    {"RESET", "YELLOW", "BLUE", "\x1b[1;33;44m"},   {"RESET", "CYAN", "BLUE", "\x1b[0;36;44m"},
    {"BOLD", "RED", "GREEN", "\x1b[1;31;42m"},      {"BOLD", "BLACK", "RED", "\x1b[1;30;41m"},
    {"LINE", "GREEN", "YELLOW", "\x1b[4;32;43m"},   {"BLINK", "BLUE", "MAGENTA", "\x1b[5;34;45m"},
    {"REVERSE", "MAGENTA", "CYAN", "\x1b[7;35;46m"}, {"CANCEL", "CYAN", "WHITE", "\x1b[8;36;47m"},
    {"BOLD", "YELLOW", "BLACK", "\x1b[1;33;40m"},   {"BLINK", "WHITE", "BLACK", "\x1b[5;37;40m"},
};

// Each row is checked twice, once as the returned string and once as the bytes SetColour puts on
// the line, so the two cannot drift apart.
TEST(Colour, SequencesForEveryName) {
  SessionHarness h;
  for (const ColourCase& c : kColourCases) {
    SCOPED_TRACE(std::string(c.attribute) + " " + c.foreground + " " + c.background);
    EXPECT_EQ(ColourSequence(c.attribute, c.foreground, c.background), c.sequence);
    h.TakeReceived();
    SetColour(c.attribute, c.foreground, c.background);
    EXPECT_EQ(h.TakeReceived(), c.sequence);
  }
}

TEST(Colour, ResetYellowIsBrightOnBothScreens) {
  SessionHarness h;
  SetColour("RESET", "YELLOW", "BLACK");
  CallerOutput("Y");
  // 0x0E is background 0 in the high four bits and foreground 14, bright yellow, in the low four.
  EXPECT_EQ(h.LocalCell(1, 1).attr, 0x0E);
  EXPECT_EQ(h.CallerScreen().GetCell(1, 1).attr, 0x0E);
  EXPECT_EQ(h.CallerScreen().GetCell(1, 1).ch, 'Y');
}

TEST(Colour, PlainTextGetsNothing) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  for (const ColourCase& c : kColourCases) {
    EXPECT_EQ(ColourSequence(c.attribute, c.foreground, c.background), "");
    SetColour(c.attribute, c.foreground, c.background);
  }
  EXPECT_EQ(h.Received(), "");
}

TEST(ClearScreen, PlainTextSendsOnlyLineEndsAndShowsTheStatusLine) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.session().caller.name = "  JOHN SMITH ";
  h.session().caller.security = 25;
  h.session().connect_rate = 115200;
  ClearScreen();
  EXPECT_EQ(h.Received(), "\r\n\r\n");
  // The padded name comes out trimmed, and the rate 115200 shows as 11520 because its field holds
  // five digits.
  EXPECT_EQ(h.LocalRow(2).substr(0, 51), "JOHN SMITH Node-1 (Friday) 12/18/2026 12:00 11520 {");
  EXPECT_NE(h.LocalRow(2).find("{ 25 }"), std::string::npos);
}

TEST(ClearScreen, AnsiClearsTheCallerScreenAndPutsTheStatusOnRowOne) {
  SessionHarness h;
  CallerOutputLine("old text");
  h.TakeReceived();
  ClearScreen();
  EXPECT_EQ(h.TakeReceived(), "\r\n\x1b[0;37;40m\x1b[H\x1b[2J\r\n");
  // The caller's first row stays blank while the local one carries the status, which is not sent
  // down the line.
  EXPECT_EQ(h.CallerRow(1), std::string(80, ' '));
  EXPECT_EQ(h.LocalRow(1).substr(0, 46), "JOHN SMITH Node-1 (Friday) 12/18/2026 12:00 24");
  EXPECT_EQ(h.LocalRow(3), std::string(80, ' '));
}

TEST(ClearScreen, OfflineClearsTheLocalScreen) {
  SessionHarness h;
  ConsoleOutput("waiting box");
  // The carrier goes before ClearScreen, so this takes the offline path: local row 1 ends up
  // blank, without the status line that an online clear puts there.
  h.line().DropCarrier();
  ClearScreen();
  EXPECT_EQ(h.LocalRow(1), std::string(80, ' '));
  EXPECT_EQ(h.Received(), "");
}

TEST(AnsiDelay, PacesColourOnlyAbove2400) {
  struct Case {
    int32_t rate;
    bool ansi_delay;
    bool direct;
    int64_t expected_ms;
  };
  // The rows sit on the edge of each condition: 2401 is paced and 2400 is not, then comes the
  // setting switched off, then a direct connection, which overrides the setting.
  const Case cases[] = {{2401, true, false, 10}, {2400, true, false, 0}, {19200, false, false, 0},
                        {19200, true, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    SessionHarness h;
    h.session().connect_rate = c.rate;
    h.settings().ansi_delay = c.ansi_delay;
    h.settings().direct = c.direct;
    const int64_t before = h.NowMs();
    SetColour("RESET", "WHITE", "BLACK");  // ten characters
    EXPECT_EQ(h.NowMs() - before, c.expected_ms);
    EXPECT_EQ(h.Received(), "\x1b[0;37;40m");
    // ClearScreen paces its colour and its seven screen characters alike.
    const int64_t before_clear = h.NowMs();
    ClearScreen();
    // Seventeen is ten colour characters plus seven for home and erase, at 1 ms each; the line
    // ends around them add nothing.
    EXPECT_EQ(h.NowMs() - before_clear, c.expected_ms ? 17 : 0);
  }
}

TEST(LocalSession, SendsNothingToTheLineEvenWithCarrier) {
  SessionHarness h;
  h.session().local = true;
  h.line().RaiseCarrier();
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutputLine("Hello SysOp");
  ClearScreen();
  EXPECT_EQ(h.Received(), "");
  EXPECT_EQ(h.LocalRow(1).substr(0, 10), "JOHN SMITH");
}

TEST(Output, WithoutCarrierReachesOnlyTheLocalScreen) {
  SessionHarness h;
  h.line().DropCarrier();
  CallerOutput("lost");
  EXPECT_EQ(h.Received(), "");
  EXPECT_EQ(h.LocalRow(1).substr(0, 4), "lost");
}

TEST(Output, ALineThatDoesNotDrainCostsOneTimeOut) {
  SessionHarness h;
  h.ReplaceLine(64, 16);
  h.line().SetDraining(false);
  const int64_t before = h.NowMs();
  CallerOutput(std::string(200, 'x'));
  const int64_t waited = h.NowMs() - before;
  // One time-out covers the whole string. Sixteen characters stay pending; if each of the rest
  // waited out its own time-out, the elapsed time would far exceed the upper bound of two.
  EXPECT_GE(waited, kTransmitTimeoutMs);
  EXPECT_LT(waited, 2 * kTransmitTimeoutMs);
  EXPECT_EQ(platform::OutputPending(), 16u);
  // The far end reads again: output flows at once.
  h.line().SetDraining(true);
  // Drops what has already gone out. The search below uses find because pending x characters may
  // still come ahead of the "ok".
  h.line().TakeSent();
  CallerOutput("ok");
  EXPECT_NE(h.line().TakeSent().find("ok"), std::string::npos);
}

TEST(SendString, PacesRawBytesWithoutLocalEcho) {
  SessionHarness h;
  h.line().DropCarrier();  // modem commands go out without a carrier
  const int64_t before = h.NowMs();
  SendString("ATZ\r", 5, 100);
  // 5 ms for each of the four characters plus the closing 100 ms, 120 ms in all.
  EXPECT_EQ(h.NowMs() - before, 4 * 5 + 100);
  EXPECT_EQ(h.Received(), "ATZ\r");
  EXPECT_EQ(h.LocalRow(1), std::string(80, ' '));
}

TEST(WaitTicks, WaitsTwoCountPlusOneTicks) {
  SessionHarness h;
  struct Case {
    int count;
    int64_t ticks;
  };
  // A count of 27 gives 2 * 27 + 1 = 55 ticks. 16383 gives 32767, the largest signed 16-bit value;
  // from 16384 on the sum no longer fits, and the expected wait is none at all.
  for (const Case c : {Case{0, 1}, Case{1, 3}, Case{27, 55}, Case{16383, 32767}, Case{16384, 0}, Case{32767, 0}}) {
    SCOPED_TRACE(c.count);
    const int64_t start = platform::Ticks();
    WaitTicks(c.count, false);
    EXPECT_EQ(platform::Ticks() - start, c.ticks);
  }
}

TEST(WaitTicks, AKeyEndsTheWaitAtTheNextTick) {
  SessionHarness h;
  h.After(1000).Send("x");
  const int64_t start = platform::Ticks();
  WaitTicks(27, true);
  const int64_t waited = platform::Ticks() - start;
  EXPECT_GE(waited, platform::MsToTicks(1000));
  EXPECT_LT(waited, 55);
  EXPECT_TRUE(platform::CharReady());  // the key is left for the next reader
}

TEST(WaitSeconds, IsNineUnits) {
  SessionHarness h;
  const int64_t start = platform::Ticks();
  WaitSeconds(2);
  // Nine units a second make a count of 18, and 2 * 18 + 1 is 37 ticks. Two separate waits of one
  // second would give 2 * 19 = 38 instead.
  EXPECT_EQ(platform::Ticks() - start, 37);
}

TEST(WaitWithDots, DotsEveryEighteenTicksAndTheDefault) {
  SessionHarness h;
  h.TakeReceived();
  EXPECT_EQ(WaitWithDots(3, 'h'), 'H');
  EXPECT_EQ(h.TakeReceived(), "\x1b[0;37;40m...");
}

TEST(WaitWithDots, AKeyEndsItUpperCased) {
  SessionHarness h;
  h.After(1500).Send("nq");
  EXPECT_EQ(WaitWithDots(10, 'H'), 'N');
  EXPECT_FALSE(platform::CharReady());  // the rest is flushed
  // The key comes after 1.5 seconds, between the first dot and the second.
  EXPECT_EQ(h.Received(), "\x1b[0;37;40m.");
}

TEST(MenuItem, FourToALineWithTheKeyHighlighted) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  int counter = 0;
  const char* items[] = {"(A)nsi Color - On    ", "(B)uzz Back          ", "(C)hange Directory   ",
                         "(D)ownload a File    ", "(E)cho Mail          "};
  for (const char* item : items) MenuItem(counter, item, 3, true, true, false);
  EXPECT_EQ(h.Received(),
            "(A)nsi Color - On    (B)uzz Back          (C)hange Directory   (D)ownload a File\r\n"
            "(E)cho Mail          ");
  // The fourth item ends the line without its trailing blanks and the count starts again, so five
  // items leave 1.
  EXPECT_EQ(counter, 1);
}

TEST(MenuItem, KeyColours) {
  SessionHarness h;
  int counter = 0;
  MenuItem(counter, "(&)-Add File Desc.   ", 3, false, true, true);
  // The fifth argument asks for the highlight and the sixth picks its colour, bright white when
  // true and bright cyan when false. After the key the colour returns to plain cyan.
  EXPECT_EQ(h.TakeReceived(), "\x1b[0;36;40m(\x1b[1;37;40m&\x1b[0;36;40m)-Add File Desc.  ");
  MenuItem(counter, "(T)ime on System     ", 3, false, true, false);
  EXPECT_EQ(h.TakeReceived(), "\x1b[0;36;40m(\x1b[1;36;40mT\x1b[0;36;40m)ime on System    ");
  MenuItem(counter, "(X)pert Mode", 3, false, false, false);
  EXPECT_EQ(h.TakeReceived(), "\x1b[0;36;40m(X)pert Mode");
}

TEST(GoodBye, SaysGoodByeAndHangsUp) {
  SessionHarness h;
  h.settings().reset_string.clear();  // no modem strings after the hang-up
  GoodBye();
  EXPECT_EQ(h.Received(), "\x1b[0;35;40mGoodBye!\r\n\x1b[1;33;40m\x1b[0m");  // default colours at the hang-up
  EXPECT_FALSE(platform::CarrierPresent());
  EXPECT_EQ(h.line().dtr_drops(), 1);
}

TEST(ShowError, BoldCyanThenPressEnterAndTheLogWithDebug) {
  SessionHarness h;
  h.settings().debug = true;
  h.Expect("continue").Send("\r");
  ShowError("* Bad Directory *");
  EXPECT_EQ(h.Received(),
            "\x1b[1;36;40m\r\n* Bad Directory *\r\n\r\n\x1b[0;32;40mPress ENTER to continue\r\n");
  EXPECT_EQ(h.LogText(), "* Bad Directory *\r\n");
}

TEST(LocalColour, MonochromeMapping) {
  SessionHarness h;
  EXPECT_EQ(LocalAttribute(27), 7);
  // On a monochrome screen 27 (0x1B) becomes plain 7, while 30 and 31, yellow and white on blue,
  // become bright 15. 0x4E passes through, so not every colour attribute is mapped.
  EXPECT_EQ(LocalAttribute(30), 15);
  EXPECT_EQ(LocalAttribute(31), 15);
  EXPECT_EQ(LocalAttribute(0x4E), 0x4E);
  PutLocalText(25, 79, "abc", 30);
  EXPECT_EQ(h.LocalCell(25, 79), (platform::Cell{'a', 15}));
  EXPECT_EQ(h.LocalCell(25, 80), (platform::Cell{'b', 15}));
  h.settings().color = true;
  EXPECT_EQ(LocalAttribute(27), 27);
  SetLocalColour(12, 1, 0);
  ConsoleOutput("r");
  // 0x1C is background 1 times 16 plus foreground 12. With colour off the same call yields 0x07.
  EXPECT_EQ(h.LocalCell(1, 1).attr, 0x1C);
  h.settings().color = false;
  SetLocalColour(12, 1, 0);
  ConsoleOutput("g");
  EXPECT_EQ(h.LocalCell(1, 2).attr, 0x07);
}

}  // namespace
}  // namespace qo::terminal
