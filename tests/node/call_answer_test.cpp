// The wait for a call and ConnectCall against the simulated modem in fake time: the
// ring rules, the answer string, connect rates with and without LOCKBAUD, the
// greeting and terminal choice, the parity switch and the rate stepping, DIRECT and
// command-line modes, and modems that misbehave.
#include "node/call_answer.h"

#include <gtest/gtest.h>

#include <csignal>

#include "modem_world.h"
#include "node/modem.h"
#include "platform/comm.h"
#include "platform/signals.h"

namespace qo::node {
namespace {

// Sent through SendExtended, apart from typed characters: as plain input the byte 0x3B would be a
// semicolon.
constexpr uint8_t kScanF1 = 0x3B;

// Tells from the modem's side whether the call was taken, by an exact match with the answer
// string. Other commands, such as the off-hook string ATM0D; of a local session, do not count.
bool Answered(const test::SimModem& modem) {
  for (const auto& c : modem.commands())
    if (c.text == "ATS7=60A") return true;
  return false;
}

// The gap is counted in seconds and both ends of a window are outside it. With RINGBACK the window
// is 7 to 60, so 30 answers and 60 does not; with between_rings 5 the gaps 6 and 7 answer, 5 and 8
// do not. Over midnight, 86398 to 4 is 2 + 4 = 6 seconds.
TEST(RingRules, WindowsAndTheFirstRing) {
  config::Settings s = config::DefaultSettings(".");
  struct Case {
    // At -1 the gap rule is off and ring_back decides alone.
    int16_t between_rings;
    bool ring_back;
    // Second of the day of the ring before, empty when there was none. An empty value is refused
    // wherever a second ring is needed.
    std::optional<int> previous;
    int now;
    bool answered;
  };
  const Case cases[] = {
      {-1, false, std::nullopt, 100, true},   // the first ring
      {-1, true, std::nullopt, 100, false},   // RINGBACK: a single ring never
      {-1, true, 100, 130, true},             // a second ring within 7..60 seconds
      {-1, true, 100, 107, false},            // the window's ends are outside it
      {-1, true, 100, 160, false},
      {-1, true, 100, 161, false},
      {5, false, std::nullopt, 100, false},
      {5, false, 100, 105, false},
      {5, false, 100, 106, true},
      {5, false, 100, 107, true},
      {5, false, 100, 108, false},
      {5, false, 86398, 4, true},  // counted across midnight
  };
  for (const Case& c : cases) {
    s.between_rings = c.between_rings;
    s.ring_back = c.ring_back;
    // A missing previous ring is printed as -1, which no second of the day can be.
    EXPECT_EQ(RingAnswered(s, c.previous, c.now), c.answered)
        << c.between_rings << " " << c.ring_back << " " << c.previous.value_or(-1) << " " << c.now;
  }
}

TEST(WaitForCall, FirstRingIsAnsweredWithTheAnswerString) {
  ModemWorld w;
  w.RingAfter(10'000);
  EXPECT_EQ(WaitForCall(), CallStart::kAnswered);
  // The whole list is compared, so this also shows that the wait sends nothing before the ring.
  // ResetModem is not called here, and so no initialisation strings come first.
  EXPECT_EQ(w.modem.CommandTexts(), std::vector<std::string>{"ATS7=60A"});
  EXPECT_TRUE(w.modem.off_hook());
}

// Two rings `gap` seconds apart; the SysOp's ESC ends a wait that did not answer.
bool SecondRingAnswered(int16_t between_rings, bool ring_back, int gap_seconds) {
  ModemWorld w;
  w.h.settings().between_rings = between_rings;
  w.h.settings().ring_back = ring_back;
  w.RingAfter(5'000);
  // Delays in the script add up: this ring comes gap_seconds after the first one, not after the
  // start. With a gap of 6 the rings are at 5 and 11 seconds, and the ESC below follows at 41.
  w.RingAfter(gap_seconds * 1000);
  w.h.After(30'000).SendLocal("\x1b");
  const CallStart start = WaitForCall();
  // The result and the modem must agree: kAnswered without the answer string sent, or the string
  // sent on a wait that ended otherwise, fails here for each gap tried.
  EXPECT_EQ(start == CallStart::kAnswered, Answered(w.modem));
  return start == CallStart::kAnswered;
}

// The same edges as in the ring table, but through the running wait, which has to keep the time of
// the earlier ring itself. The gaps 5 and 8 also show that neither of two rings is answered for
// its own sake.
TEST(WaitForCall, BetweenRingsFiveAnswersSixAndSevenSeconds) {
  EXPECT_FALSE(SecondRingAnswered(5, false, 5));
  EXPECT_TRUE(SecondRingAnswered(5, false, 6));
  EXPECT_TRUE(SecondRingAnswered(5, false, 7));
  EXPECT_FALSE(SecondRingAnswered(5, false, 8));
}

TEST(WaitForCall, RingBackNeedsASecondRingWithinAMinute) {
  EXPECT_TRUE(SecondRingAnswered(-1, true, 30));
  EXPECT_FALSE(SecondRingAnswered(-1, true, 61));
  // A late ring becomes the previous one: a third ring soon after it is answered.
  ModemWorld w;
  w.h.settings().ring_back = true;
  w.RingAfter(1'000);
  w.RingAfter(61'000);
  w.RingAfter(10'000);
  EXPECT_EQ(WaitForCall(), CallStart::kAnswered);
  // 1 + 61 + 10 seconds: the call was taken at the third ring. An answer at the second would have
  // ended the wait at about 62 seconds.
  EXPECT_GE(w.h.ElapsedMs(), 72'000);
}

TEST(WaitForCall, ThePeriodicCheckRedrawsAndForgetsTheRing) {
  // The ring is forgotten in both runs; SAVESCRN decides just whether the check redraws the screen
  // as well.
  for (bool save_screen : {true, false}) {
    ModemWorld w;
    w.h.settings().ring_back = true;
    w.h.settings().save_scrn = save_screen;
    // The rings at 12:01:30 and 12:02:20 are 50 seconds apart, but the check at
    // 12:02:00 forgets the first; a mark put on the screen at 12:01:45 is gone by
    // 12:02:10 when the check redraws (SAVESCRN), and stays otherwise.
    w.RingAfter(90'000);
    w.h.After(15'000).Then([&] { w.h.console().PutCell(25, 1, {'#', 0x07}); });
    bool mark_kept = false;
    // The cell has to be looked at from inside the script, while WaitForCall is still running, so
    // the result is carried out in mark_kept.
    w.h.After(25'000).Then([&] { mark_kept = w.h.LocalCell(25, 1).ch == '#'; });
    w.RingAfter(10'000);
    // By now the ring at 12:02:20 counts as a first ring, which RINGBACK does not answer, so the
    // ESC at 12:02:30 is what ends the wait.
    w.h.After(10'000).SendLocal("\x1b");
    EXPECT_EQ(WaitForCall(), CallStart::kLocal);
    EXPECT_FALSE(Answered(w.modem));
    EXPECT_EQ(mark_kept, !save_screen);
  }
}

TEST(WaitForCall, RingPinCountsTheRingIndicator) {
  ModemWorld w;
  w.h.settings().ring_pin = true;
  // This modem gives no reply to the answer string either, and the wait still ends as kAnswered.
  // Finding out whether the call connects is left to ConnectCall.
  w.modem.answers = test::SimModem::Answers::kNothing;  // no RING word, only RI
  w.RingAfter(3'000);
  EXPECT_EQ(WaitForCall(), CallStart::kAnswered);
}

TEST(WaitForCall, EscStartsALocalSessionOffHookWhenAsked) {
  ModemWorld w;
  w.h.settings().off_hook = true;
  w.h.settings().baud = 9600;
  // The mode is set before the wait because starting the local session derives caller.ansi from
  // it.
  w.h.session().terminal_mode = call::kModeAnsi;
  w.h.After(2'000).SendLocal("\x1b");
  EXPECT_EQ(WaitForCall(), CallStart::kLocal);
  EXPECT_TRUE(w.h.session().local);
  EXPECT_TRUE(w.h.session().caller.ansi);
  // No modem connects in a local session, so BAUD takes the place of a connect rate.
  EXPECT_EQ(w.h.session().connect_rate, 9600);
  // M0 keeps the speaker quiet. D with no number goes off hook without dialling, and the semicolon
  // returns the modem to command state, so the line is engaged while the SysOp is on.
  EXPECT_EQ(w.modem.CommandTexts(), std::vector<std::string>{"ATM0D;"});
  EXPECT_TRUE(w.modem.off_hook());
}

TEST(WaitForCall, InformationAndConfigurationScreensReturnToTheWait) {
  ModemWorld w;
  bool info_shown = false, form_shown = false;
  w.h.After(1'000).SendLocal("?");
  w.h.After(1'000).Then([&] {
    // Both screens are checked inside their script steps, before the key that closes them, since
    // they are gone when WaitForCall returns.
    info_shown = w.h.LocalRow(3).find("Memory Available = ") == 0 && w.h.LocalRow(5).find("NODE = 1") == 0;
    w.h.LocalKeys("x");
  });
  w.h.After(1'000).SendExtended(kScanF1);
  w.h.After(1'000).Then([&] {
    form_shown = w.h.LocalRow(2).find("Debug Toggle") != std::string::npos;
    // This ESC is used up by the form. A second one, a second later, starts the local session;
    // were the first passed on to the wait, the wait would end too early.
    w.h.LocalKeys("\x1b");
  });
  w.h.After(1'000).SendLocal("\x1b");
  EXPECT_EQ(WaitForCall(), CallStart::kLocal);
  EXPECT_TRUE(info_shown);
  EXPECT_TRUE(form_shown);
}

// On a listening line the connection is the caller: the information screen gives
// way to it as it gives way to a ring, even before the caller has typed a byte.
TEST(WaitForCall, DirectCallerEndsTheInformationScreen) {
  ModemWorld w({2026, 12, 18, 12, 0, 0, 0, 5}, false);
  w.h.settings().direct = true;
  // This set-up begins with the caller already on the line, as the DIRECT test further down relies
  // on. The carrier is dropped so that the wait starts with nobody there and the screen can be
  // opened.
  w.h.line().DropCarrier();
  bool info_shown = false;
  w.h.After(1'000).SendLocal("?");
  w.h.After(1'000).Then([&] {
    info_shown = w.h.LocalRow(5).find("NODE = 1") == 0;
    w.h.line().RaiseCarrier();
  });
  w.h.After(120'000).SendLocal("x");  // only a screen that missed the caller is still there
  EXPECT_EQ(WaitForCall(), CallStart::kDirect);
  EXPECT_TRUE(info_shown);
  // The caller comes at 2 seconds and the key at 122, so a limit of 60 tells which of them closed
  // the screen.
  EXPECT_LT(w.h.ElapsedMs(), 60'000);
}

TEST(WaitForCall, AShutdownSignalEndsTheWait) {
  ModemWorld w;
  // The handler has to be in place before the signal is raised: the default action of SIGTERM
  // would end the whole test program.
  platform::InstallShutdownSignals();
  w.h.After(60'000).Then([] { std::raise(SIGTERM); });
  EXPECT_EQ(WaitForCall(), CallStart::kShutdown);
  // The request is cleared so that it cannot end the wait of a later test in the same process.
  platform::ClearShutdownRequest();
}

TEST(WaitForCall, DirectEndsWhenTheCallerIsThereAndSendsNoModemStrings) {
  ModemWorld w({2026, 12, 18, 12, 0, 0, 0, 5}, false);
  w.h.settings().direct = true;
  w.h.settings().baud = 19200;
  EXPECT_EQ(WaitForCall(), CallStart::kDirect);
  w.h.Expect("Your choice?  ").Send("1");
  EXPECT_EQ(ConnectCall(), '1');
  // On a direct line there is no connect answer to read, so the connect rate and the port rate
  // both come from BAUD.
  EXPECT_EQ(w.h.session().connect_rate, 19200);
  EXPECT_EQ(w.h.session().port_rate, 19200);
  // The search is case-sensitive and covers all that went out, the greeting included, so a
  // lower-case "at" in a text does not count.
  EXPECT_EQ(w.h.Received().find("AT"), std::string::npos);
}

TEST(WaitForCall, CommandLineServesOneSession) {
  ModemWorld w;
  call::NodeState& node = call::CurrentNode();
  node.command_line_mode = true;
  node.terminal_word = "LOCAL";
  EXPECT_EQ(WaitForCall(), CallStart::kLocal);
  EXPECT_TRUE(w.h.session().local);
  // quit must stay clear after the first pass, because the session itself has still to run. It is
  // the second pass that finds the session served and sets it.
  EXPECT_FALSE(node.quit);
  // The next pass: the local session is over and the run ends.
  EXPECT_EQ(WaitForCall(), CallStart::kCommandLine);
  EXPECT_TRUE(node.quit);
  EXPECT_TRUE(w.modem.commands().empty());
}

TEST(ConnectCall, CommandLineRateAndTheCallerGone) {
  ModemWorld w({2026, 12, 18, 12, 0, 0, 0, 5}, false);
  call::NodeState& node = call::CurrentNode();
  node.command_line_mode = true;
  node.parameters = {"14400", "CARRIER"};
  w.h.Expect("Your choice?  ").Send("2");
  EXPECT_EQ(ConnectCall(), '2');
  EXPECT_EQ(w.h.session().connect_rate, 14400);
  EXPECT_EQ(w.h.line().GetSettings().rate, 14400);
  node.parameters = {"57600", "CARRIER"};  // above 16 bits, still a rate
  w.h.Expect("Your choice?  ").Send("2");
  EXPECT_EQ(ConnectCall(), '2');
  EXPECT_EQ(w.h.session().connect_rate, 57600);
  // Not a number, so the connect rate is unknown and kept as -1, while the port falls back to
  // BAUD. The choice is still asked for and returned.
  node.parameters = {"fast"};
  w.h.settings().lock_baud = true;
  w.h.Expect("Your choice?  ").Send("1");
  EXPECT_EQ(ConnectCall(), '1');
  EXPECT_EQ(w.h.session().connect_rate, -1);
  EXPECT_EQ(w.h.session().port_rate, 2400);  // BAUD
  w.h.line().DropCarrier();
  // With the caller gone, ConnectCall returns 0 without a menu and sets quit, since a command-line
  // run has no next call to wait for.
  EXPECT_EQ(ConnectCall(), 0);
  EXPECT_TRUE(node.quit);
}

TEST(ConnectCall, LocalSessionSetsTheLineAtBaudWithoutAChoice) {
  ModemWorld w;
  w.h.settings().baud = 9600;
  w.h.session().local = true;
  w.h.session().data_bits = 7;  // left from a 7E1 caller
  // 0 means that no choice was made, the same value as for a lost caller. In a local session it is
  // the normal result, and quit stays clear.
  EXPECT_EQ(ConnectCall(), 0);
  EXPECT_EQ(w.h.session().connect_rate, 9600);
  EXPECT_EQ(w.h.session().port_rate, 9600);
  EXPECT_EQ(w.h.line().GetSettings().rate, 9600);
  // The line goes back to 8 data bits whatever the last caller left in the session; otherwise one
  // 7E1 call would change the sessions after it.
  EXPECT_EQ(w.h.line().GetSettings().data_bits, 8);
  EXPECT_TRUE(w.modem.commands().empty());
  EXPECT_FALSE(call::CurrentNode().quit);
}

// One call: the modem initialised, a ring answered, the connect read and the
// terminal choice '2'. Returns the choice.
char Call(ModemWorld& w) {
  ResetModem();
  w.RingAfter(5'000);
  EXPECT_EQ(WaitForCall(), CallStart::kAnswered);
  // The script is queued first because ConnectCall does not return until the menu has been
  // answered.
  w.h.Expect("Your choice?  ").Send("2");
  return ConnectCall();
}

TEST(ConnectCall, WordAndNumericConnectAnswersGiveTheRate) {
  for (bool numeric : {false, true}) {
    ModemWorld w;
    // The default initialisation string holds V0, which makes the modem answer in numbers. V1
    // makes it answer in words, and both forms must lead to the same rate and greeting.
    if (!numeric) w.h.settings().init_strings[0] = "ATE0V1";
    EXPECT_EQ(Call(w), '2');
    EXPECT_EQ(w.modem.numeric(), numeric);
    EXPECT_EQ(w.h.session().connect_rate, 2400);
    EXPECT_EQ(w.h.session().port_rate, 2400);
    EXPECT_NE(w.h.Received().find("NODE-1 Connected at 2400 Baud, 8 data bits, N Parity\r\n"
                                  "Welcome to the QUILLOAK Release 2.21\r\nQUILLOAK Release 2.21\r\n"),
              std::string::npos);
    EXPECT_NE(w.h.Received().find("Do you wish: (1) NO color\r\n             (2) ANSI color\r\n\r\nYour choice?  2\r\n"),
              std::string::npos);
  }
}

TEST(ConnectCall, LockBaudKeepsThePortAndShowsTheConnectRate) {
  ModemWorld w;
  w.h.settings().baud = 19200;
  w.h.settings().lock_baud = true;
  EXPECT_EQ(Call(w), '2');
  EXPECT_EQ(w.h.session().connect_rate, 2400);
  EXPECT_EQ(w.h.session().port_rate, 19200);
  EXPECT_EQ(w.h.line().GetSettings().rate, 19200);
  EXPECT_NE(w.h.Received().find("NODE-1 Connected at 2400 Baud, 8 data bits, N Parity"), std::string::npos);
}

TEST(ConnectCall, RateTable) {
  // With true as the last argument the port gets the larger of BAUD and the rate the connect calls
  // for. A 14400 connect calls for 19200: a BAUD of 9600 is raised to 19200 and 38400 is kept.
  // With false, BAUD plays no part in the case shown.
  EXPECT_EQ(PortRateForConnect(config::kMdm14400, 2400, false), 19200);
  EXPECT_EQ(PortRateForConnect(config::kMdm14400, 9600, true), 19200);
  EXPECT_EQ(PortRateForConnect(config::kMdm14400, 38400, true), 38400);
  EXPECT_EQ(PortRateForConnect(config::kMdm300, 2400, true), 2400);
  EXPECT_EQ(PortRateForConnect(config::kMdm2400, 1200, true), 2400);
  EXPECT_EQ(PortRateForConnect(config::kMdm57600, 19200, true), 57600);
  // 2400 goes up to 9600, and 57600 wraps round to 300. 4800 is not among the steps, so the second
  // argument is returned instead.
  EXPECT_EQ(NextSteppedRate(2400, 1200), 9600);
  EXPECT_EQ(NextSteppedRate(57600, 1200), 300);
  EXPECT_EQ(NextSteppedRate(4800, 1200), 1200);

  ModemWorld w;
  w.h.settings().init_strings[0] = "ATE0V1";
  w.modem.connect_rate = 14400;
  EXPECT_EQ(Call(w), '2');
  EXPECT_EQ(w.h.session().connect_rate, 14400);
  EXPECT_EQ(w.h.line().GetSettings().rate, 19200);
}

TEST(ConnectCall, SevenBitEvenParityCallerSwitchesTheLine) {
  ModemWorld w;
  ResetModem();
  w.RingAfter(5'000);
  ASSERT_EQ(WaitForCall(), CallStart::kAnswered);
  w.h.Expect("Your choice?  ").Send("\xB2");  // "2" with even parity
  // The first key is spent on the switch: its set bit 7 turns the line to 7E1 and the menu is sent
  // again. "2" is 0x32, with three bits set, so even parity adds the eighth and gives 0xB2.
  w.h.Expect("Your choice?  ").Send("\xB2");
  EXPECT_EQ(ConnectCall(), '2');
  const platform::LineSettings line = w.h.line().GetSettings();
  EXPECT_EQ(line.data_bits, 7);
  EXPECT_EQ(line.parity, platform::Parity::kEven);
  EXPECT_EQ(w.h.session().data_bits, 7);
  EXPECT_TRUE(w.h.session().even_parity);
}

TEST(ConnectCall, UnknownRateStepsAfterTwoTriesUnlessLocked) {
  for (bool locked : {false, true}) {
    ModemWorld w;
    w.h.settings().lock_baud = locked;
    // An answer the result table does not hold leaves the rate unknown, and an unknown rate is
    // what allows stepping.
    w.modem.connect_override = "CONNECT 33600/ARQ";
    ResetModem();
    w.RingAfter(5'000);
    ASSERT_EQ(WaitForCall(), CallStart::kAnswered);
    w.h.Expect("Your choice?  ").Send("x");
    w.h.Expect("Your choice?  ").Send("y");
    w.h.Expect("Your choice?  ").Then([&] {
      // Looked at when the third menu arrives, after two wrong keys: one step up from 2400 is
      // 9600, and LOCKBAUD holds the port where it is.
      EXPECT_EQ(w.h.line().GetSettings().rate, locked ? 2400 : 9600);
      w.h.CallerSends("1");
    });
    EXPECT_EQ(ConnectCall(), '1');
  }
}

// On a direct line the rate is stepped only where the line has one: a telnet caller
// who presses wrong keys keeps the configured rate (and is never taken for 300 bps).
TEST(ConnectCall, DirectLineStepsItsRateOnlyWhenTheLineHasOne) {
  for (bool own_rate : {true, false}) {
    SCOPED_TRACE(own_rate ? "serial" : "socket");
    ModemWorld w({2026, 12, 18, 12, 0, 0, 0, 5}, false);
    w.h.settings().direct = true;
    w.h.settings().baud = 38400;
    w.h.line().SetOwnRate(own_rate);
    // Four wrong keys make two steps: 38400 to 57600, then round to 300. Without a rate of its own
    // the line takes the same keys and stays at 38400.
    for (const char* key : {"x", "y", "x", "y"}) w.h.Expect("Your choice?  ").Send(key);
    w.h.Expect("Your choice?  ").Send("2");
    EXPECT_EQ(ConnectCall(), '2');
    EXPECT_EQ(w.h.line().GetSettings().rate, own_rate ? 300 : 38400);
    EXPECT_EQ(w.h.session().connect_rate, own_rate ? 300 : 38400);
  }
}

TEST(ConnectCall, TheParitySwitchIsNoTryOfTheRateStepping) {
  ModemWorld w;
  w.modem.connect_override = "CONNECT 33600/ARQ";
  ResetModem();
  w.RingAfter(5'000);
  ASSERT_EQ(WaitForCall(), CallStart::kAnswered);
  w.h.Expect("Your choice?  ").Send("\xF8");  // "x" with even parity: the line becomes 7E1
  w.h.Expect("Your choice?  ").Send("x");
  w.h.Expect("Your choice?  ").Then([&] {
    EXPECT_EQ(w.h.line().GetSettings().rate, 2400);  // one wrong key so far
    w.h.CallerSends("y");
  });
  w.h.Expect("Your choice?  ").Then([&] {
    EXPECT_EQ(w.h.line().GetSettings().rate, 9600);
    // Stepping the rate must keep the 7 data bits found earlier, or the caller's keys would be
    // misread again.
    EXPECT_EQ(w.h.line().GetSettings().data_bits, 7);
    w.h.CallerSends("1");
  });
  EXPECT_EQ(ConnectCall(), '1');
  // The checks above run inside script steps; a step never reached would leave them out without
  // failing.
  EXPECT_TRUE(w.h.ScriptDone());
}

TEST(ConnectCall, AskAnsiOffAndTheGraphicsChoices) {
  ModemWorld w({2026, 12, 18, 12, 0, 0, 0, 5}, false);
  w.h.settings().direct = true;
  w.h.settings().ask_rip = true;
  w.h.settings().ask_naplps = true;
  w.h.Expect("Your choice?  ").Send("4");  // BIG not offered
  w.h.Expect("Your choice?  ").Send("6");
  EXPECT_EQ(ConnectCall(), '6');
  // Each choice keeps its own number, so the list jumps from 3 to 6 when those between are not
  // offered, and a key for one of them brings the menu again.
  EXPECT_NE(w.h.Received().find("(2) ANSI color\r\n             (3) RIP graphics\r\n             "
                                "(6) NAPLPS graphics\r\n\r\n"),
            std::string::npos);
  w.h.settings().ask_ansi = false;
  w.h.TakeReceived();
  w.h.Expect("Press ENTER to start BBS").Send("2");
  // Without the ANSI question just ENTER is taken: the "2" before it brings the prompt again, and
  // the ENTER itself is returned.
  w.h.Expect("Press ENTER to start BBS").Send("\r");
  EXPECT_EQ(ConnectCall(), '\r');
}

TEST(ConnectCall, AfterTheCallTheModemIsHungUpAndInitialisedAgain) {
  ModemWorld w;
  EXPECT_EQ(Call(w), '2');
  ASSERT_TRUE(platform::CarrierPresent());
  ResetModem();
  EXPECT_FALSE(platform::CarrierPresent());
  EXPECT_FALSE(w.modem.off_hook());
  // The first pair of strings comes from Call and the last from the ResetModem above. ATH0 is
  // missing because the DTR drop has already ended the call; it is sent to a modem that ignores
  // DTR.
  EXPECT_EQ(w.modem.CommandTexts(),
            (std::vector<std::string>{"ATZ", "ATE0M0Q0V0X1S0=3S1=0S7=60", "ATS7=60A", "ATZ",
                                      "ATE0M0Q0V0X1S0=3S1=0S7=60"}));
}

TEST(BadModems, SilentModemTimesOutAfterTwentySeconds) {
  ModemWorld w;
  w.modem.answers = test::SimModem::Answers::kNothing;
  ResetModem();
  // Taken after ResetModem, whose own waits for the silent modem would otherwise count towards the
  // twenty seconds.
  const int64_t start = w.h.NowMs();
  EXPECT_EQ(ConnectCall(), 0);
  EXPECT_GE(w.h.NowMs() - start, 19'000);
  EXPECT_LT(w.h.NowMs() - start, 25'000);
  EXPECT_FALSE(platform::CarrierPresent());
}

TEST(BadModems, GarbageAnswersLeaveTheRateUnknown) {
  ModemWorld w;
  w.modem.answers = test::SimModem::Answers::kGarbage;
  ResetModem();
  // Makes the modem pick up directly, with no ring and no wait, so that ConnectCall meets the
  // garbage in place of a connect answer.
  SendModemString("ATA\r");
  w.h.Expect("Your choice?  ").Send("1");
  EXPECT_EQ(ConnectCall(), '1');
  EXPECT_EQ(w.h.session().connect_rate, 2400);  // the port's rate
}

TEST(BadModems, RingFloodNeverAnswersOutsideTheWindowAndKeysStillWork) {
  ModemWorld w;
  w.h.settings().ring_back = true;
  // Each ring must replace the one before as the previous ring, answered or not. If the first kept
  // its place, a ring some 8 seconds later would fall inside the window and be answered.
  w.modem.ring_flood_every_ms = 200;
  w.RingAfter(1'000);
  w.h.After(120'000).SendLocal("\x1b");
  EXPECT_EQ(WaitForCall(), CallStart::kLocal);
  EXPECT_LT(w.h.ElapsedMs(), 130'000);
  EXPECT_FALSE(Answered(w.modem));
}

TEST(BadModems, CarrierLostMidGreetingAndTheNextCallIsAnswered) {
  ModemWorld w;
  w.modem.drop_after_connect_ms = 1'500;
  ResetModem();
  w.RingAfter(5'000);
  ASSERT_EQ(WaitForCall(), CallStart::kAnswered);
  EXPECT_EQ(ConnectCall(), 0);
  EXPECT_FALSE(platform::CarrierPresent());
  w.modem.drop_after_connect_ms = -1;
  // The same world is used again, so whatever the lost call left behind has to be cleared by the
  // ResetModem that Call begins with.
  EXPECT_EQ(Call(w), '2');
}

}  // namespace
}  // namespace qo::node
