// Key input and prompts: both key sources, line input with its editing and echo
// modes, the choice and key prompts, the listing keys and the type-ahead key.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "harness/session_harness.h"
#include "platform/comm.h"
#include "terminal/caller_keys.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/listing_keys.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::terminal {
namespace {

using test::SessionHarness;

// A local session counts as online without a carrier, so code that stops when the caller has gone
// does not end it.
TEST(Online, CarrierOrLocal) {
  SessionHarness h;
  EXPECT_TRUE(Online());
  h.line().DropCarrier();
  EXPECT_FALSE(Online());
  h.session().local = true;
  EXPECT_TRUE(Online());
}

// The caller's key came first, yet the local one is returned and the received byte is thrown away
// in the same call. StandardInputChar differs: it keeps the byte for its next call.
TEST(PollKey, BothSourcesAreTakenAndTheLocalKeyWins) {
  SessionHarness h;
  EXPECT_EQ(PollKey(), 0);
  h.CallerSends("r");
  h.LocalKeys("l");
  EXPECT_EQ(PollKey(), 'l');
  EXPECT_TRUE(h.session().last_key_local);
  EXPECT_EQ(PollKey(), 0);  // the received byte went with it
  h.CallerSends("r");
  EXPECT_EQ(PollKey(), 'r');
  EXPECT_FALSE(h.session().last_key_local);
}

TEST(WaitKey, TellsWhereTheKeyCameFrom) {
  SessionHarness h;
  h.Send("a").SendLocal("b").SendExtended(0x48);
  // Starts as true so that the first call has to write false; a WaitKey that left the flag alone
  // would fail the next check.
  bool local = true;
  EXPECT_EQ(WaitKey(&local), 'a');
  EXPECT_FALSE(local);
  EXPECT_EQ(WaitKey(&local), 'b');
  EXPECT_TRUE(local);
  EXPECT_EQ(WaitKey(&local), 0);  // an extended key: 0, then its scan code
  EXPECT_TRUE(local);
  EXPECT_EQ(WaitKey(&local), 0x48);
}

TEST(WaitKey, ReturnsZeroWhenTheCallerGoes) {
  SessionHarness h;
  h.After(5000).DropCarrier();
  bool local = true;
  EXPECT_EQ(WaitKey(&local), 0);
  EXPECT_FALSE(local);
}

TEST(WaitKey, LineNoiseWithoutCarrierIsDropped) {
  SessionHarness h;
  h.session().local = true;
  h.line().DropCarrier();
  h.CallerSends("+++NO CARRIER");
  h.SendLocal("k");
  EXPECT_EQ(WaitKey(), 'k');
  // The bytes were read off the line and dropped, not just passed over, so they cannot turn up as
  // keys later.
  EXPECT_FALSE(platform::CharReady());
}

TEST(WaitKey, TildeOpensTheChatAndTheWaitGoesOn) {
  SessionHarness h;
  // These steps run inside the one WaitKey call below: ~ opens the chat, ESC closes it, and x is
  // the first key that is returned.
  h.SendLocal("~").Expect("breaking in").SendLocal("\x1b").SendLocal("x");
  EXPECT_EQ(WaitKey(), 'x');
  EXPECT_NE(h.console().screen().RowUtf8(2).find("SysOp - press ESC to end Chat"), std::string::npos);
  h.session().in_chat = true;  // inside a chat "~" is a key
  h.SendLocal("~");
  EXPECT_EQ(WaitKey(), '~');
}

TEST(GetKey, DropsKeysOutsideTheSetAndExtendedKeysWhole) {
  SessionHarness h;
  // The scan code 0x48 is also the letter H. If GetKey dropped just the 0 in front of it, an H
  // would come back as a typed key.
  h.Send(std::string("\x01\x80\xff", 3)).SendExtended(0x48).Send("\tz");
  EXPECT_EQ(GetKey(), '\t');
  EXPECT_EQ(GetKey(), 'z');
}

TEST(InputField, DelFromATelnetClientErasesLikeBackspace) {
  SessionHarness h;
  h.Send("jane doex\x7f\r");
  EXPECT_EQ(InputField(25, Echo::kCaller, true), "JANE DOE");
  EXPECT_EQ(h.Received(), "jane doex\b \b\r\n");
  h.TakeReceived();
  // Three erasures for two characters: the third finds the field empty and sends nothing, so the
  // echo holds two of them.
  h.Send("pw\x7f\x7f\x7fok\r");
  EXPECT_EQ(InputField(12, Echo::kHidden, true), "OK");
  EXPECT_EQ(h.TakeReceived(), "**\b \b\b \b**\r\n");
}

TEST(CallerSequence, CursorAndEditingKeysAreRecognisedWhole) {
  struct Case {
    const char* bytes;
    SequenceState state;
    // How many bytes to take off the input: for ESC [ D x it is 3, and the x stays behind as a key
    // of its own.
    size_t length;
    // The scan code the same key has on the local keyboard. 0 with kComplete means that the
    // sequence is taken whole but gives no key, so its letters cannot leak into the input.
    uint8_t scan;
  } cases[] = {
      {"\x1b", SequenceState::kIncomplete, 0, 0},
      {"\x1b[", SequenceState::kIncomplete, 0, 0},
      {"\x1b[3", SequenceState::kIncomplete, 0, 0},
      {"\x1bO", SequenceState::kIncomplete, 0, 0},
      {"\x1b[A", SequenceState::kComplete, 3, 0x48},
      {"\x1b[B", SequenceState::kComplete, 3, 0x50},
      {"\x1b[C", SequenceState::kComplete, 3, 0x4D},
      {"\x1b[Dx", SequenceState::kComplete, 3, 0x4B},
      {"\x1bOA", SequenceState::kComplete, 3, 0x48},
      {"\x1bOD", SequenceState::kComplete, 3, 0x4B},
      {"\x1b[H", SequenceState::kComplete, 3, 0x47},
      {"\x1bOF", SequenceState::kComplete, 3, 0x4F},
      {"\x1b[1~", SequenceState::kComplete, 4, 0x47},
      {"\x1b[4~", SequenceState::kComplete, 4, 0x4F},
      {"\x1b[3~", SequenceState::kComplete, 4, 0x53},
      {"\x1b[1;5D", SequenceState::kComplete, 6, 0x4B},  // Ctrl+Left from xterm
      {"\x1b[11~", SequenceState::kComplete, 5, 0},      // F1: taken, of no use
      {"\x1bOP", SequenceState::kComplete, 3, 0},
      {"\x1b[[A", SequenceState::kComplete, 4, 0},       // the Linux console's F1
      {"\x1bx", SequenceState::kNotOne, 0, 0},
      {"\x1b\x1b", SequenceState::kNotOne, 0, 0},
      {"\x1b[\r", SequenceState::kNotOne, 0, 0},
      {"\x1b[11111111111111111", SequenceState::kNotOne, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const CallerSequence m = MatchCallerSequence(c.bytes);
    EXPECT_EQ(m.state, c.state);
    if (c.state != SequenceState::kComplete) continue;
    EXPECT_EQ(m.length, c.length);
    EXPECT_EQ(m.scan, c.scan);
  }
}

// A caller's arrows edit the line as they would in a shell: nothing typed is lost
// and no "[D" is left in it.
TEST(InputLine, CallersCursorKeysMoveAndEditInsideTheLine) {
  // The echo fixes how an edit is drawn. In "helo" the Left key sends one backspace and puts the
  // cursor on the o; the l is written over it, the o is redrawn behind it, and one more backspace
  // returns the cursor. Delete in "abXc" redraws the c, puts a blank over the cell left behind and
  // goes back two. Where Left and Right are pressed three times in "ab", the third press sends
  // nothing, as the cursor is already at the start or the end.
  struct Case {
    const char* keys;
    const char* result;
    const char* echo;
  } cases[] = {
      {"helo\x1b[Dl\r", "hello", "helo\blo\b\r\n"},
      {"helo\x1bODl\r", "hello", "helo\blo\b\r\n"},
      {"ab\x1b[A\x1b[Bc\r", "abc", "abc\r\n"},                      // Up and Down do nothing
      {"abXc\x1b[D\x1b[D\x1b[3~\r", "abc", "abXc\b\bc \b\b\r\n"},    // Delete under the cursor
      {"world\x1b[Hhello \x1b[F!\r", "hello world!",
       "world\b\b\b\b\bhworld\b\b\b\b\beworld\b\b\b\b\blworld\b\b\b\b\blworld\b\b\b\b\boworld\b\b\b\b\b"
       " world\b\b\b\b\bworld!\r\n"},
      {"ab\x1b[D\x1b[D\x1b[D\x08\x1b[C\x1b[C\x1b[C\x08\r", "a", "ab\b\bab\b \b\r\n"},
      {"a\x1b[11~b\r", "ab", "ab\r\n"},                              // F1 is dropped whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.keys)));
    SessionHarness h;
    h.Send(c.keys);
    EXPECT_EQ(InputLine(20, 0), c.result);
    EXPECT_EQ(h.Received(), c.echo);
  }
}

TEST(InputField, CursorKeysInAHiddenFieldShowOnlyStars) {
  SessionHarness h;
  h.Send("pw\x1b[Dx\r");
  // The x goes in front of the w, so one star is written for it and one to redraw the w: the echo
  // shows how long the tail is but not what it holds.
  EXPECT_EQ(InputField(12, Echo::kHidden, true), "PXW");
  EXPECT_EQ(h.Received(), "**\b**\b\r\n");
}

// The letters of a cursor key's sequence are never keys: not at a prompt, not a
// menu's one-key command, not a listing's stop key.
TEST(CallerCursorKeys, AreNoLettersAnywhere) {
  SessionHarness h;
  // The sequences hold A and C, which are both choices of this prompt, so a leak would end it
  // before the b.
  h.Send("\x1b[A\x1b[Cb");
  EXPECT_EQ(PromptKey("? ", "ABCD"), 'b');
  h.CallerSends("\x1b[D");
  EXPECT_EQ(TypeAheadKey("CDG"), 0);
  h.CallerSends("\x1bOS");  // F4 of a VT100: ESC O S
  EXPECT_FALSE(CheckStopPause(false));
  h.CallerSends("\x1b[B");
  // The caller's arrow is handed out like a local extended key: first 0, then its scan code, which
  // is fetched with CallerScanCode.
  EXPECT_EQ(StandardInputChar(), 0);
  EXPECT_EQ(CallerScanCode(), 0x50);
  h.Send("\x1b[Dy");
  EXPECT_EQ(AskYesNo(), 'Y');
  h.Send("\x1b").Send("x");  // ESC alone is still ESC
  EXPECT_EQ(GetKey(), 27);
  EXPECT_EQ(GetKey(), 'x');
}

// A LF alone ends a line on a socket or stdio line (a raw TCP client); after a CR
// it is no second Enter; on a serial line it stays a line feed.
TEST(InputLine, LineFeedAloneIsEnterOnASocketLine) {
  SessionHarness h;
  h.line().SetOwnRate(false);
  h.Send("abc\n");
  EXPECT_EQ(InputLine(20, 0), "abc");
  h.CallerSends("x\r\ny\n");
  // The LF after a CR comes through as a line feed, so CR LF is one Enter. The LF after y has no
  // CR before it and comes back as CR.
  for (uint8_t key : {'x', '\r', '\n', 'y', '\r'}) EXPECT_EQ(GetKey(), key);
  h.Send("\n");
  PressEnter(true);
  EXPECT_TRUE(h.ScriptDone());
  h.line().SetOwnRate(true);
  h.Send("g\nh\r");
  EXPECT_EQ(InputLine(20, 0), "gh");
}

TEST(FilterChar, KeepsPrintablesAndEditingKeys) {
  for (int c = 0; c < 256; ++c) {
    const bool kept = (c >= 8 && c <= 10) || c == 13 || c == 27 || (c >= 32 && c <= 126);
    EXPECT_EQ(FilterChar(static_cast<char>(c)), kept ? static_cast<char>(c) : '*') << c;
  }
}

TEST(InputLine, ReturnsAtTheMaximumWithoutCr) {
  SessionHarness h;
  h.Send("abc");
  EXPECT_EQ(InputLine(3, 0), "abc");
  EXPECT_TRUE(h.ScriptDone());
  EXPECT_EQ(h.Received(), "abc\r\n");
}

TEST(InputLine, TrimsAndTakesTheFirstKey) {
  SessionHarness h;
  h.Send("  ello  \r");
  // The first key H is echoed and heads the line, so the two blanks typed after it lie inside the
  // text and stay. The blanks at the end are cut from the result, though they were already echoed.
  EXPECT_EQ(InputLine(20, 'H'), "H  ello");
  EXPECT_EQ(h.Received(), "H  ello  \r\n");
}

TEST(InputLine, EscErasesEverythingOnTheCallerScreen) {
  SessionHarness h;
  // Sent in pieces, since in one literal the letters after \x1b would be read as further hex
  // digits. The first ESC meets an empty line and sends nothing; the second erases the three
  // letters one by one.
  h.Send("\x1b").Send("abc").Send("\x1b").Send("d\r");
  EXPECT_EQ(InputLine(10, 0), "d");
  EXPECT_EQ(h.Received(), "abc\b \b\b \b\b \bd\r\n");
  EXPECT_EQ(h.CallerRow(1).substr(0, 4), "d   ");
}

TEST(InputLine, BackspaceErasesOneAndNotPastTheStart) {
  SessionHarness h;
  h.Send("\b").Send("ab\b\bc\n\r");
  EXPECT_EQ(InputLine(10, 0), "c");
  EXPECT_EQ(h.Received(), "ab\b \b\b \bc\r\n");
}

TEST(InputLine, EmptyWhenTheCallerGoes) {
  SessionHarness h;
  h.Send("abc").DropCarrier();
  // What was typed before the carrier dropped is given up, so a half-typed line is not taken for
  // an answer.
  EXPECT_EQ(InputLine(10, 0), "");
}

TEST(InputLine, TypeAheadIsFlushedFirst) {
  SessionHarness h;
  // This is on the line before InputLine starts, while the Send step below comes only when it
  // waits. The flush at the start therefore takes the first and not the second.
  h.CallerSends("junk");
  h.Send("ok\r");
  EXPECT_EQ(InputLine(10, 0), "ok");
}

TEST(InputField, HiddenEchoesStarsAndBackspaceErasesOne) {
  SessionHarness h;
  h.Send("pw\bx\r");
  EXPECT_EQ(InputField(12, Echo::kHidden, false), "px");
  EXPECT_EQ(h.Received(), "**\b \b*\r\n");
  EXPECT_EQ(h.LocalRow(1).substr(0, 3), "** ");
  EXPECT_EQ(h.session().current_key, '\r');
}

TEST(InputField, LocalEchoAndUpperCase) {
  SessionHarness h;
  h.Send("MixEd\r");
  EXPECT_EQ(InputField(12, Echo::kLocal, true), "MIXED");
  EXPECT_EQ(h.Received(), "\r\n");  // only the closing line end
  EXPECT_EQ(h.LocalRow(1).substr(0, 5), "MixEd");
  h.Send("ab\r");
  EXPECT_EQ(InputField(12, Echo::kCaller, true), "AB");
  // Nothing has taken out the line end of the first field, so the echo is searched for and not
  // compared whole.
  EXPECT_NE(h.Received().find("ab\r\n"), std::string::npos);  // echo as typed
}

TEST(AskChoice, AcceptsLowerCaseAndEchoesItAsTyped) {
  SessionHarness h;
  h.Expect("EXIT the system? ").Send("xqy");
  EXPECT_EQ(AskChoice("Do you wish to EXIT the system?", "", "YN"), 'Y');
  // x and q are outside the set and leave no echo. The y is echoed as typed but returned as Y, so
  // callers compare with the letters of the set.
  EXPECT_EQ(h.Received(), "\r\n\x1b[0;32;40mDo you wish to EXIT the system? \x1b[0;37;40my\r\n");
}

TEST(AskChoice, TwoTextsPutTheFirstOnItsOwnLine) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.Send("n");
  EXPECT_EQ(AskChoice("The file is temporarily busy.", "Try again? ", "YN"), 'N');
  EXPECT_EQ(h.Received(), "\r\nThe file is temporarily busy.\r\nTry again?  n\r\n");
}

TEST(GetChoice, EchoAddsALocalLineEnd) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.Send("c");
  EXPECT_EQ(GetChoice("YNC", true), 'C');
  EXPECT_EQ(h.Received(), "c\r\n");
  EXPECT_EQ(h.LocalRow(1).substr(0, 1), "c");
  // The c is in row 1 and its line end leads to row 2; the extra one, which the caller does not
  // get, leads to row 3.
  EXPECT_EQ(h.console().WhereY(), 3);
  h.Send("\r");
  EXPECT_EQ(GetChoice("\rYN", false), '\r');
}

TEST(AskYesNo, WaitsForYOrN) {
  SessionHarness h;
  h.Send("a1n");
  EXPECT_EQ(AskYesNo(), 'N');
  EXPECT_EQ(h.Received(), "\x1b[0;37;40mn\r\n\r\n");
}

TEST(PromptKey, ErasesThePrompt) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.Send("xb");
  EXPECT_EQ(PromptKey("More? ", "ab"), 'b');
  // The prompt is six characters long: six backspaces, six blanks and six more backspaces leave
  // the cursor where the prompt began. The key is not echoed.
  EXPECT_EQ(h.Received(), "More? \b\b\b\b\b\b      \b\b\b\b\b\b");
  EXPECT_EQ(h.CallerRow(1), std::string(80, ' '));
}

TEST(PausePrompt, AnyKeyAndZeroWhenGone) {
  SessionHarness h;
  h.Send("q");
  EXPECT_EQ(PausePrompt("-pause-"), 'q');
  h.DropCarrier();
  EXPECT_EQ(PausePrompt("-pause-"), 0);
}

TEST(PressEnter, WaitsForCrAndEndsTheLine) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.Expect("continue").Send("x \r");
  PressEnter(true);
  EXPECT_EQ(h.Received(), "Press ENTER to continue\r\n\r\n");
}

TEST(PressEnter, ReturnsAtOnceWhenTheCallerIsGone) {
  SessionHarness h;
  h.line().DropCarrier();
  const int64_t before = h.NowMs();
  PressEnter(true);
  // No time passes and no text is shown, so code that runs on after a hang-up is not held up here.
  EXPECT_EQ(h.NowMs(), before);
  EXPECT_EQ(h.Received(), "");
  EXPECT_EQ(h.LocalRow(1), std::string(80, ' '));
}

TEST(CheckStopPause, PTogglesPagingAndSStops) {
  SessionHarness h;
  EXPECT_FALSE(CheckStopPause(false));
  h.CallerSends("p");
  EXPECT_FALSE(CheckStopPause(false));
  EXPECT_FALSE(h.session().page_pause);
  EXPECT_EQ(h.session().line_counter, 0);
  h.LocalKeys("P");
  EXPECT_FALSE(CheckStopPause(false));
  EXPECT_TRUE(h.session().page_pause);
  // The counter starts at a full page, so the next line end already pauses; switching paging off
  // sets it to 0.
  EXPECT_EQ(h.session().line_counter, kPageLines);
  h.CallerSends("x");
  EXPECT_FALSE(CheckStopPause(false));
  EXPECT_FALSE(platform::CharReady());
  h.CallerSends("S");
  EXPECT_TRUE(CheckStopPause(false));
}

TEST(CheckStopPause, PWithThePauseFlagTakesTheKeyGivenAtThePause) {
  SessionHarness h;
  h.CallerSends("p");
  h.Expect("-pause-").Send("s");
  // With the flag set, p opens the pause prompt instead of switching paging, and the key given
  // there decides: s stops the listing.
  EXPECT_TRUE(CheckStopPause(true));
  EXPECT_EQ(h.session().current_key, 's');
  EXPECT_TRUE(h.session().page_pause);  // not switched
}

TEST(TypeAheadKey, ACountingKeyCutsTheMenuShort) {
  SessionHarness h;
  h.CallerSends("d");
  EXPECT_EQ(TypeAheadKey("CDG"), 'D');
  h.CallerSends("zz");
  EXPECT_EQ(TypeAheadKey("CDG"), 0);
  EXPECT_FALSE(platform::CharReady());  // other input is discarded
  h.LocalKeys("O");
  EXPECT_EQ(TypeAheadKey("CDG"), 'O');  // the SysOp breaking in
  h.CallerSends("O");
  EXPECT_EQ(TypeAheadKey("CDG"), 0);
}

TEST(TypeAheadKey, LooksAgainWhileTheMenuIsStillGoingOut) {
  SessionHarness h;
  h.ReplaceLine(64, 32);
  // The menu cannot leave the line, so it is still pending when the g arrives two seconds later. A
  // single look at the keys on entry would miss it.
  h.line().SetDraining(false);
  CallerOutput("(C)hange Directory   (D)ownload");
  h.After(2000).Send("g").After(10).Then([&] { h.line().SetDraining(true); });
  EXPECT_EQ(TypeAheadKey("CDG"), 'G');
  EXPECT_EQ(platform::OutputPending(), 0u);  // the rest of the menu is discarded
}

TEST(StandardInput, LocalKeyFirstThenTheLine) {
  SessionHarness h;
  h.CallerSends("r");
  h.LocalKeys("l");
  EXPECT_EQ(StandardInputChar(), 'l');
  EXPECT_EQ(StandardInputChar(), 'r');
  h.DropCarrier();
  EXPECT_EQ(StandardInputChar(), 0);
}

}  // namespace
}  // namespace qo::terminal

namespace qo::terminal {
namespace {

using test::SessionHarness;

// Output still going out gets at most 1092 ticks (a minute) to drain, less when the
// far end reads again or hangs up; the caller's type-ahead is dropped in every case.
TEST(FlushCaller, DrainsForAtMostAMinuteThenDropsTypeAhead) {
  struct Case {
    const char* what;
    std::function<void(SessionHarness&)> far_end;
    int64_t waited_ms;
    // Bytes still unsent when FlushCaller returns. After a time-out or a hang-up the 32 bytes stay
    // where they are; the count is 0 only if the far end took them.
    size_t left_pending;
  };
  const Case cases[] = {
      {"far end never reads", [](SessionHarness&) {}, platform::TicksToMs(1092), 32},
      {"far end reads after 5 s",
       [](SessionHarness& h) { h.After(5000).Then([&h] { h.line().SetDraining(true); }); }, 5000, 0},
      {"far end hangs up after 2 s", [](SessionHarness& h) { h.After(2000).DropCarrier(); }, 2000, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionHarness h;
    h.ReplaceLine(64, 32);
    h.line().SetDraining(false);
    CallerOutput(std::string(40, 'x'));
    h.CallerSends("typed ahead");
    ASSERT_EQ(platform::OutputPending(), 32u);
    h.Then([] {});  // released at FlushCaller's first wait: the far end's times count from there
    c.far_end(h);
    const int64_t before = h.NowMs();
    FlushCaller();
    const int64_t waited = h.NowMs() - before;
    EXPECT_GE(waited, c.waited_ms);
    EXPECT_LT(waited, c.waited_ms + 100);
    EXPECT_EQ(platform::OutputPending(), c.left_pending);
    EXPECT_FALSE(platform::CharReady());
  }
}

}  // namespace
}  // namespace qo::terminal
