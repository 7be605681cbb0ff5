// The caller's character set over whole calls on a telnet-like line: the welcome
// screen's box lines as an xterm gets them and as a BBS terminal does, the probe
// deciding for a client that names no terminal, a UTF-8 name typed at the name
// prompt, and the main menu's switch.
#include <gtest/gtest.h>

#include <string>

#include "harness/probed_terminal.h"
#include "session_fixture.h"

namespace qo::session::testing {
namespace {

// A double-line box and a shaded bar in the welcome screen's ANSI variant.
constexpr const char* kWelcomeBox = "\x1b[1;36;40m\xC9\xCD\xCD\xBB\r\n\xBA\xB0\xB1\xB2\xBA\r\n\xC8\xCD\xCD\xBC\r\n";
constexpr const char* kWelcomeBoxUtf8 =
    "\x1b[1;36;40m\u2554\u2550\u2550\u2557\r\n\u2551\u2591\u2592\u2593\u2551\r\n\u255A\u2550\u2550\u255D\r\n";

class CharsetCallTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    h_.line().SetOwnRate(false);  // a telnet line
    h_.dir().Write("WELCOME.G01", kWelcomeBox);
  }
  // The next call, with ANSI chosen at the terminal question.
  void ConnectAnsi() {
    h_.After(5000).Then([this] { h_.line().RaiseCarrier(); });
    h_.Expect("Your choice?  ").Send("2");
  }
  // What the local console shows of the box (it is CP437 whatever the caller's set).
  bool ConsoleShowsTheCp437Box() {
    for (int row = 1; row <= 25; ++row)
      if (h_.LocalRow(row).find("\xBA\xB0\xB1\xB2\xBA") != std::string::npos) return true;
    return false;
  }
};

TEST_F(CharsetCallTest, TheWelcomeBoxReachesEachTerminalAsItsCharacters) {
  struct Case {
    const char* terminal;
    int charset;
    const char* box;
  } cases[] = {{"XTERM-256COLOR", call::kCharsetUtf8, kWelcomeBoxUtf8},
               {"tmux-256color", call::kCharsetUtf8, kWelcomeBoxUtf8},
               {"ANSI", call::kCharsetCp437, kWelcomeBox},
               {"ansi-bbs", call::kCharsetCp437, kWelcomeBox}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    h_.line().SetCallerTerminal(c.terminal);
    int charset = -1;
    bool console_cp437 = false;
    ConnectAnsi();
    h_.Expect("Enter your FIRST and LAST name:  ").Then([&] {
      charset = h_.session().charset;
      console_cp437 = ConsoleShowsTheCp437Box();
    });
    h_.DropCarrier();
    RunCall();
    const std::string sent = TakeSent();
    EXPECT_EQ(charset, c.charset);
    EXPECT_NE(sent.find(c.box), std::string::npos) << sent;
    EXPECT_EQ(sent.find("\x1b[6n"), std::string::npos);  // the name said it: no probe
    EXPECT_TRUE(console_cp437);
  }
}

TEST_F(CharsetCallTest, WithoutATerminalNameTheProbeDecidesBothWays) {
  for (bool utf8 : {true, false}) {
    SCOPED_TRACE(utf8 ? "UTF-8 terminal" : "CP437 terminal");
    test::ProbedTerminal terminal(h_, utf8, true);
    terminal.Attach();
    ConnectAnsi();
    h_.Expect("Enter your FIRST and LAST name:  ").DropCarrier();
    RunCall();
    const std::string sent = TakeSent();
    EXPECT_NE(sent.find(utf8 ? kWelcomeBoxUtf8 : kWelcomeBox), std::string::npos) << sent;
    EXPECT_EQ(Count(sent, "\x1b[6n"), 2u);  // one probe: two position queries
    h_.line().SetFarEndReader(nullptr);
  }
}

TEST_F(CharsetCallTest, AUtf8NameTypedAtTheNamePromptIsCp437) {
  AddCaller("REN\x82 SMITH", "SECRET");
  h_.line().SetCallerTerminal("xterm");
  ConnectAnsi();
  // UTF-8 "é" (C3 A9) in the name: it is looked up, and held, as CP437 130.
  h_.Expect("Enter your FIRST and LAST name:  ").Send("Ren\xC3\xA9 Smith\r");
  h_.Expect("Password:  ").Send("secret\r");
  std::string held_name;
  h_.Expect("Welcome REN\u00E9!").Then([&] { held_name = h_.session().caller.name; });
  ToMenu();
  LogOff();
  RunCall();
  EXPECT_EQ(held_name, "REN\x82 SMITH");
  EXPECT_EQ(Stored("REN\x82 SMITH").logons, 1);
  // The echo went back as the caller typed it.
  EXPECT_NE(TakeSent().find("Ren\u00E9 Smith"), std::string::npos);
}

TEST_F(CharsetCallTest, ANewNameKeepsItsAccentedLetter) {
  h_.settings().closed_system = false;
  h_.settings().auto_induction = false;
  h_.line().SetCallerTerminal("xterm");
  ConnectAnsi();
  h_.Expect("Enter your FIRST and LAST name:  ").Send("Zo\xC3\xAB Dupr\xC3\xA9\r");
  std::string held_name;
  h_.Expect("Is this name correct? ").Then([&] { held_name = h_.session().caller.name; }).DropCarrier();
  RunCall();
  EXPECT_EQ(held_name, "ZO\x89 DUPR\x82");
  EXPECT_NE(TakeSent().find("ZO\u00EB DUPR\u00E9"), std::string::npos);
}

TEST_F(CharsetCallTest, TheMainMenuSwitchesTheCharacterSet) {
  AddCaller("JOHN SMITH", "SECRET");
  h_.line().SetCallerTerminal("ANSI");
  ConnectAnsi();
  h_.Expect("Enter your FIRST and LAST name:  ").Send("john smith;secret\r");
  ToMenu();
  h_.Expect("Command: ").Send("Y");
  h_.Expect("If they look wrong, press Y again.").Expect("Press ENTER to continue").Send("\r");
  h_.Expect("Command: ").Send("Y");
  h_.Expect("If they look wrong, press Y again.").Expect("Press ENTER to continue").Send("\r");
  LogOff();
  RunCall();
  const std::string sent = TakeSent();
  const size_t to_utf8 = sent.find("Characters now go to you as UTF-8");
  const size_t to_cp437 = sent.find("Characters now go to you as CP437");
  ASSERT_NE(to_utf8, std::string::npos);
  ASSERT_NE(to_cp437, std::string::npos);
  const std::string before = sent.substr(0, to_utf8);
  const std::string as_utf8 = sent.substr(to_utf8, to_cp437 - to_utf8);
  const std::string as_cp437 = sent.substr(to_cp437);
  EXPECT_NE(Plain(before).find("(Y) UTF-8 - Off"), std::string::npos);
  EXPECT_NE(as_utf8.find("\u250C\u2500\u2500\u252C"), std::string::npos);  // the sample box
  EXPECT_NE(Plain(as_utf8).find("(Y) UTF-8 - On"), std::string::npos);
  EXPECT_NE(as_cp437.find("\xDA\xC4\xC4\xC2"), std::string::npos);
  EXPECT_NE(Plain(as_cp437).find("(Y) UTF-8 - Off"), std::string::npos);
}

}  // namespace
}  // namespace qo::session::testing
