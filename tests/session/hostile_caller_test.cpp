// Callers who try to hold a node or get in by guessing: the log-on deadline, the
// colour question's bounded keys, top-bit bytes on lines without a rate, names with
// control characters or that only look like a caller on file, and wrong passwords
// slowed and counted by the caller's address.
#include <gtest/gtest.h>

#include "call/address_guard.h"
#include "platform/files.h"
#include "session_fixture.h"
#include "support/path_names.h"

namespace qo::session::testing {
namespace {

class HostileCallerTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    h_.line().SetOwnRate(false);  // a telnet line: no rate of its own
    h_.line().SetCallerAddress("192.0.2.7:40000");
  }
  // Connects and waits at the colour question without answering.
  void ConnectOnly() {
    h_.After(5000).Then([this] { h_.line().RaiseCarrier(); });
  }
};

// Where the caller stalls, and how: silent, or a key every 10 s (which restarts the
// keyboard time-out but not the log-on clock).
enum class Stall { kSilentAtColour, kTrickleAtColour, kSilentAtName, kTrickleAtName };

class LogonDeadlineTest : public HostileCallerTest, public ::testing::WithParamInterface<Stall> {};

TEST_P(LogonDeadlineTest, HangsUpAtTheDeadline) {
  h_.settings().logon_minutes = 3;
  ConnectOnly();
  const Stall stall = GetParam();
  if (stall == Stall::kSilentAtName || stall == Stall::kTrickleAtName) h_.Expect("Your choice?  ").Send("1");
  if (stall == Stall::kTrickleAtColour) {
    // A menu again after each wrong key; fewer than the ten that take the default.
    for (int i = 0; i < 9; ++i) h_.Expect("Your choice?  ").After(10'000).Send("x");
  }
  if (stall == Stall::kTrickleAtName) {
    for (int i = 0; i < 30; ++i) h_.After(10'000).Send(i % 2 ? "\b" : "A");
  }
  const int64_t start = h_.NowMs();
  node::RunPass();
  const int64_t held_ms = h_.NowMs() - start;
  EXPECT_NE(TakeSent().find("Sorry, the time to log on has run out - please call again."), std::string::npos);
  EXPECT_FALSE(h_.line().Carrier());
  // Five seconds before the call came, then three minutes of it and the hang-up.
  EXPECT_GE(held_ms, 5'000 + 3 * 60'000);
  EXPECT_LE(held_ms, 5'000 + 3 * 60'000 + 20'000);
  EXPECT_NE(h_.LogText().find("  # log-on time limit #"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Stalls, LogonDeadlineTest,
                         ::testing::Values(Stall::kSilentAtColour, Stall::kTrickleAtColour, Stall::kSilentAtName,
                                           Stall::kTrickleAtName));

TEST_F(HostileCallerTest, NoDeadlineWithLogonMinutesZeroOrOnceLoggedOn) {
  AddCaller("JOHN SMITH", "SECRET");
  h_.settings().logon_minutes = 1;
  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH;SECRET\r");
  ToMenu();
  h_.Expect("Command: ").After(5 * 60'000).Send("G");  // five idle minutes at the menu
  h_.Expect("EXIT").Send("Y");
  RunCall();
  EXPECT_EQ(TakeSent().find("time to log on has run out"), std::string::npos);
}

TEST_F(HostileCallerTest, ColourQuestionTakesItsDefaultAfterTenWrongKeys) {
  h_.settings().logon_minutes = 0;
  ConnectOnly();
  // The menu is shown again after every wrong key and what was typed ahead dropped:
  // one key a menu.
  for (int i = 0; i < 11; ++i) h_.Expect("Your choice?  ").Send("x");
  h_.Expect("name:  ").DropCarrier();
  RunCall();
  EXPECT_EQ(h_.session().terminal_mode, call::kModePlain);
}

TEST_F(HostileCallerTest, TopBitByteIsACharacterOnALineWithoutARate) {
  ConnectOnly();
  // UTF-8 e-acute, one byte a menu (each is a wrong key), then ANSI.
  h_.Expect("Your choice?  ").Send("\xc3");
  h_.Expect("Your choice?  ").Send("\xa9");
  h_.Expect("Your choice?  ").Send("2");
  h_.Expect("name:  ").DropCarrier();
  RunCall();
  EXPECT_EQ(h_.session().data_bits, 8);
  EXPECT_FALSE(h_.session().even_parity);
  EXPECT_EQ(h_.line().GetSettings().data_bits, 8);
}

TEST_F(HostileCallerTest, TopBitByteStillSwitchesParityOnASerialLine) {
  h_.line().SetOwnRate(true);
  ConnectOnly();
  h_.Expect("Your choice?  ").Send("\xb1");
  h_.Expect("Your choice?  ").DropCarrier();
  RunCall();
  EXPECT_EQ(h_.session().data_bits, 7);
  EXPECT_TRUE(h_.session().even_parity);
}

TEST_F(HostileCallerTest, TabIsNotTakenInANameAndLookAlikeNamesAreTaken) {
  h_.settings().closed_system = false;
  h_.settings().sysop = "DEMO SYSOP";
  AddCaller("JOHN SMITH", "SECRET");
  // A TAB is dropped: "DEMO\tSYSOP" arrives as the one word DEMOSYSOP.
  Connect();
  h_.Expect("name:  ").Send("DEMO\tSYSOP\r");
  h_.Expect("name:  ").DropCarrier();
  RunCall();
  std::string sent = TakeSent();
  EXPECT_EQ(sent.find('\t'), std::string::npos);
  EXPECT_NE(sent.find("FIRST and LAST name only!"), std::string::npos);

  for (const char* typed : {"J0HN SMITH\r", "JOHN.SMITH SR\r", "DEM0 SYSOP\r", "JOHN SM1TH\r", "JOHN SMITH-\r"}) {
    SCOPED_TRACE(typed);
    Connect();
    h_.Expect("name:  ").Send(typed);
    // Another name (a senior) is asked to be confirmed; the look-alikes are asked again.
    h_.Expect(std::string(typed) == "JOHN.SMITH SR\r" ? "Is this name correct? " : "name:  ").DropCarrier();
    RunCall();
    sent = TakeSent();
    if (std::string(typed) == "JOHN.SMITH SR\r") {
      EXPECT_EQ(sent.find("That name is already taken - please give another."), std::string::npos);
    } else {
      EXPECT_NE(sent.find("That name is already taken - please give another."), std::string::npos);
      EXPECT_EQ(sent.find("Is this name correct? "), std::string::npos);
    }
  }
  // Two blanks read as one: the SysOp's own name, refused as ever.
  Connect();
  h_.Expect("name:  ").Send("DEMO  SYSOP\r");
  h_.Expect("Is this name correct? ").Send("Y");
  RunCall();
  sent = TakeSent();
  EXPECT_NE(sent.find("Not Authorized!"), std::string::npos);
  EXPECT_EQ(sent.find("** New Caller"), std::string::npos);
}

TEST_F(HostileCallerTest, WrongPasswordsSlowTheAddressAndTenRefuseIt) {
  h_.settings().retries = 2;
  h_.settings().user_lock = true;
  call::CurrentNode().password_lock_threshold = 4;
  AddCaller("JOHN SMITH", "SECRET");
  AddCaller("SAM SYSOP", "BOSS");
  std::vector<int64_t> prompt_gaps;
  // Five calls of two wrong passwords each, at the SysOp's name: the delay before
  // each prompt grows, and the SysOp is never locked out from the line.
  for (int call = 0; call < 5; ++call) {
    SCOPED_TRACE(call);
    h_.settings().calls_per_minute = 0;
    Connect();
    int64_t asked_at = 0;
    h_.Expect("name:  ").Then([&] { asked_at = h_.NowMs(); }).Send("SAM SYSOP\r");
    h_.Expect("Password:  ").Then([&] { prompt_gaps.push_back(h_.NowMs() - asked_at); }).Send("WRONG\r");
    h_.Expect("Password:  ").Send("WRONG\r");
    RunCall();
    const std::string sent = TakeSent();
    EXPECT_NE(sent.find("Access Denied"), std::string::npos);
  }
  EXPECT_EQ(call::WrongPasswordsFrom("192.0.2.7"), call::kWrongPasswordsRefused);
  ASSERT_EQ(prompt_gaps.size(), 5u);
  // 0, then 2, 8 and 30 seconds before the first prompt of each call (2, 4, 6 and 8
  // wrong passwords before it), 30 at most.
  for (size_t i = 1; i < 4; ++i) EXPECT_GT(prompt_gaps[i], prompt_gaps[i - 1]) << i;
  EXPECT_EQ(prompt_gaps[4], prompt_gaps[3]);
  EXPECT_GE(prompt_gaps[3] - prompt_gaps[0], 29'000);  // 30 s in clock ticks
  EXPECT_EQ(Stored("SAM SYSOP").bad_logons, 0);
  EXPECT_NE(h_.LogText().find("  # Wrong password from 192.0.2.7 #"), std::string::npos);
  // The address is refused now; another address still gets in.
  EXPECT_EQ(call::AdmitCall("192.0.2.7"), "Too many wrong passwords from your address - please call again later.");
  EXPECT_EQ(call::AdmitCall("198.51.100.1"), "");
  h_.line().SetCallerAddress("198.51.100.1:5000");
  Connect();
  h_.Expect("name:  ").Send("SAM SYSOP;BOSS\r");
  ToMenu();
  LogOff();
  RunCall();
  EXPECT_NE(TakeSent().find("Welcome SAM!"), std::string::npos);
}

// After wrong passwords the next prompt waits, and the caller is told so; the right
// password clears the address's count, so the call after it is not slowed.
TEST_F(HostileCallerTest, TheDelayIsExplainedAndARightPasswordEndsIt) {
  h_.settings().retries = 2;
  AddCaller("JOHN SMITH", "SECRET");
  h_.settings().calls_per_minute = 0;
  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH\r");
  h_.Expect("Password:  ").Send("WRONG\r");
  h_.Expect("Password:  ").Send("WRONG\r");
  RunCall();
  EXPECT_NE(TakeSent().find("Access Denied"), std::string::npos);
  EXPECT_EQ(call::WrongPasswordsFrom("192.0.2.7"), 2);

  Connect();
  int64_t asked_at = 0, prompted_at = 0;
  h_.Expect("name:  ").Then([&] { asked_at = h_.NowMs(); }).Send("JOHN SMITH\r");
  h_.Expect("Password:  ").Then([&] { prompted_at = h_.NowMs(); }).Send("SECRET\r");
  ToMenu();
  LogOff();
  RunCall();
  std::string sent = TakeSent();
  const size_t told = sent.find("Wrong passwords were given from your address: please wait 2 seconds...");
  EXPECT_NE(told, std::string::npos) << sent;
  EXPECT_LT(told, sent.find("Password:  "));
  EXPECT_GE(prompted_at - asked_at, 1'900);
  EXPECT_NE(sent.find("Welcome JOHN!"), std::string::npos);
  EXPECT_EQ(call::WrongPasswordsFrom("192.0.2.7"), 0);

  Connect();
  h_.Expect("name:  ").Then([&] { asked_at = h_.NowMs(); }).Send("JOHN SMITH\r");
  h_.Expect("Password:  ").Then([&] { prompted_at = h_.NowMs(); }).Send("SECRET\r");
  ToMenu();
  LogOff();
  RunCall();
  sent = TakeSent();
  EXPECT_EQ(sent.find("please wait"), std::string::npos) << sent;
  EXPECT_LT(prompted_at - asked_at, 1'000);
}

}  // namespace
}  // namespace qo::session::testing
