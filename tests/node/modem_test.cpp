// Modem control against the simulated modem: the result table and the reading of
// answers, ModemCommand's rounds, ResetModem's strings with their pacing, and the
// hang-up after a call; bad modems never make the node hang.
#include "node/modem.h"

#include <gtest/gtest.h>

#include "modem_world.h"
#include "platform/comm.h"
#include "platform/headless_console.h"
#include "terminal/colour.h"

namespace qo::node {
namespace {

using Lines = std::vector<std::string>;

TEST(ModemAnswers, SplitDropsLeadingEndsAndBitSevenAndKeepsFiveLines) {
  EXPECT_EQ(SplitModemAnswer("\r\n\r\nCONNECT2400\r\n"), Lines{"CONNECT2400"});
  EXPECT_EQ(SplitModemAnswer("ATZ\r\r\nOK\r\n"), (Lines{"ATZ", "OK"}));
  EXPECT_EQ(SplitModemAnswer("\xCFK"), Lines{"OK"});
  EXPECT_EQ(SplitModemAnswer("\xCFK\x8D\x8ARING"), (Lines{"OK", "RING"}));  // CR LF with parity bits
  EXPECT_EQ(SplitModemAnswer("1\r2\r3\r4\r5\r6\r"), (Lines{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(SplitModemAnswer(std::string(100, 'X'))[0].size(), 80u);
  EXPECT_TRUE(SplitModemAnswer("\r\n").empty());
}

TEST(ModemAnswers, TableMatchesWordOrCodeFromTheLastEntryDown) {
  config::Settings s = config::DefaultSettings(".");
  const ResultTable table = BuildResultTable(s);
  EXPECT_EQ(table[0].word, "OK");
  EXPECT_EQ(table[6].code, "8");
  EXPECT_EQ(table[9].word, "CONNECT2400");
  EXPECT_EQ(table[9].code, "10");
  EXPECT_EQ(MatchResult(table, {"CONNECT2400"}), "10");
  EXPECT_EQ(MatchResult(table, {"10"}), "10");
  EXPECT_EQ(MatchResult(table, {"NOCARRIER"}), "3");
  EXPECT_EQ(MatchResult(table, {"ATZ", "OK"}), "0");  // line 2 counts too
  EXPECT_EQ(MatchResult(table, {"A", "B", "OK"}), "");  // line 3 does not
  EXPECT_EQ(MatchResult(table, {""}), "");
  // Entries 16-18 share the code -1; the entry itself still names the rate.
  EXPECT_EQ(MatchEntry(table, {"CONNECT19200"}), kFirstConnectEntry + config::kMdm19200);
  // The table follows the settings.
  s.modem_results[config::kMdm2400] = {"CARRIER2400", "99"};
  EXPECT_EQ(MatchResult(BuildResultTable(s), {"CARRIER2400"}), "99");
  EXPECT_EQ(MatchResult(BuildResultTable(s), {"CONNECT2400"}), "");
}

TEST(ModemCommand, WordsNumbersGarbageAndSilence) {
  ModemWorld w;
  EXPECT_EQ(ModemCommand("AT\r"), "0");
  EXPECT_EQ(ModemCommand("ATV0\r"), "0");
  EXPECT_TRUE(w.modem.numeric());
  EXPECT_EQ(ModemCommand("ATQ0X9%\r"), "4");  // the modem's own ERROR, numeric
  ASSERT_EQ(w.modem.commands().size(), 3u);   // each answered in the first round

  w.modem.answers = test::SimModem::Answers::kGarbage;
  int64_t start = w.h.NowMs();
  EXPECT_EQ(ModemCommand("ATZ\r"), "4");
  EXPECT_EQ(w.modem.commands().size(), 5u);  // sent twice: no round matched
  EXPECT_LT(w.h.NowMs() - start, 3000);

  w.modem.answers = test::SimModem::Answers::kNothing;
  start = w.h.NowMs();
  EXPECT_EQ(ModemCommand("ATZ\r"), "4");
  EXPECT_LT(w.h.NowMs() - start, 3000);
  // An empty command is only read.
  EXPECT_EQ(ModemCommand(""), "4");
  EXPECT_EQ(w.modem.commands().size(), 7u);
}

TEST(ModemCommand, DirectSendsAndReadsNothing) {
  ModemWorld w;
  w.h.settings().direct = true;
  w.h.CallerSends("OK\r\n");
  EXPECT_EQ(ModemCommand("ATZ\r"), "");
  SendModemString("ATZ\r");
  EXPECT_TRUE(platform::CharReady());  // nothing was read either
  ResetModem();
  EXPECT_TRUE(w.modem.commands().empty());
  EXPECT_EQ(w.h.line().dtr_drops(), 1);  // the hang-up is the DTR pulse alone
}

TEST(ModemCommand, AFloodingModemEndsTheReadAnyway) {
  ModemWorld w;
  w.modem.ring_flood_every_ms = 100;
  w.modem.Ring(w.h.NowMs());
  const int64_t start = w.h.NowMs();
  EXPECT_EQ(ModemCommand(""), "2");
  EXPECT_LE(w.h.NowMs() - start, 4000);
}

TEST(ResetModem, ResetAndInitialisationStringsPacedByModemDelay) {
  ModemWorld w;
  w.h.settings().modem_delay = 10;
  w.h.settings().init_strings = {"ATV0E0", "ATS0=0"};
  const int64_t start = w.h.NowMs();
  ResetModem();
  EXPECT_EQ(w.modem.CommandTexts(), (std::vector<std::string>{"ATZ", "ATV0E0", "ATS0=0"}));
  for (const auto& c : w.modem.commands()) {
    for (size_t i = 1; i < c.at_ms.size(); ++i) EXPECT_GE(c.at_ms[i] - c.at_ms[i - 1], 10) << c.text;
  }
  // DTR dropped for the hang-up, then up again; the modem was idle, so no "+++".
  EXPECT_EQ(w.h.line().dtr_drops(), 1);
  EXPECT_TRUE(w.h.line().Dtr());
  EXPECT_GT(w.modem.commands()[0].at_ms[0] - start, 4 * platform::TicksToMs(2 * 10));
  EXPECT_EQ(w.h.line().GetSettings().rate, 2400);
}

// A modem that answers within the pacing delay (in a millisecond, as USB modems
// do) has its answer read, not thrown away: no command goes out twice.
TEST(ResetModem, AQuickModemsAnswersAreKeptAndNoCommandIsRepeated) {
  for (const int64_t reply_ms : {0, 1}) {
    SCOPED_TRACE(reply_ms);
    ModemWorld w;
    w.modem.reply_delay_ms = reply_ms;
    w.h.settings().init_strings = {"ATV0E0", "ATS0=0"};
    ResetModem();
    EXPECT_EQ(w.modem.CommandTexts(), (std::vector<std::string>{"ATZ", "ATV0E0", "ATS0=0"}));
    EXPECT_EQ(ModemCommand("AT\r"), "0");
  }
}

// A hang-up gives the caller's terminal its default colours back first (ESC[0m
// as the last bytes), in every mode but plain text.
TEST(ResetModem, TheCallersColoursAreResetBeforeTheLineDrops) {
  for (const int mode : {call::kModeAnsi, call::kModePlain}) {
    SCOPED_TRACE(mode);
    ModemWorld w({2026, 12, 18, 12, 0, 0, 0, 5}, false);
    w.h.settings().direct = true;
    w.h.line().RaiseCarrier();
    w.h.session().terminal_mode = mode;
    terminal::SetColour("BOLD", "YELLOW", "BLACK");
    ResetModem();
    EXPECT_EQ(w.h.line().dtr_drops(), 1);
    const std::string sent = w.h.Received();
    if (mode == call::kModeAnsi) {
      ASSERT_GE(sent.size(), 4u);
      EXPECT_EQ(sent.substr(sent.size() - 4), "\x1b[0m");
    } else {
      EXPECT_EQ(sent.find('\x1b'), std::string::npos);
    }
  }
}

TEST(ResetModem, WithoutResetStringOrInCmdlineNothingIsSent) {
  ModemWorld w;
  w.h.settings().reset_string.clear();
  ResetModem();
  EXPECT_TRUE(w.modem.commands().empty());
  w.h.settings() = config::DefaultSettings(w.h.dir().path());
  w.h.settings().restart_comm = false;
  w.h.settings().cmdline = true;
  ResetModem();
  EXPECT_TRUE(w.modem.commands().empty());
}

TEST(ResetModem, OffHookLocalSessionIsPutBackOnHook) {
  ModemWorld w;
  w.h.settings().off_hook = true;
  w.h.session().local = true;
  ResetModem();
  EXPECT_EQ(w.modem.CommandTexts().front(), "ATH0");
}

TEST(ResetModem, AConnectedModemIsEscapedHungUpAndInitialisedAgain) {
  ModemWorld w;
  // A modem that ignores DTR keeps the carrier through the DTR pulse.
  w.modem.follows_dtr = false;
  SendModemString("ATA\r");
  for (int i = 0; i < 100 && !platform::CarrierPresent(); ++i)
    platform::WaitUntil(platform::kWaitCarrier, w.h.NowMs() + 1000);
  ASSERT_TRUE(w.modem.online());
  ResetModem();
  EXPECT_FALSE(platform::CarrierPresent());
  EXPECT_EQ(w.modem.hangups(), 1);
  EXPECT_FALSE(w.modem.off_hook());
  EXPECT_NE(w.modem.AllForCaller().find("+++"), std::string::npos);
  EXPECT_EQ(w.modem.CommandTexts(),
            (std::vector<std::string>{"ATA", "ATH0", "ATZ", "ATE0M0Q0V0X1S0=3S1=0S7=60"}));
}

TEST(ResetModem, QuitFlagStopsBeforeTheInitialisation) {
  ModemWorld w;
  call::CurrentNode().quit = true;
  ResetModem();
  EXPECT_EQ(w.modem.CommandTexts(), std::vector<std::string>{"ATZ"});
}

TEST(CommFatal, APortThatCannotBeReopenedEndsWithCodeZero) {
  ModemWorld w;
  w.h.settings().restart_comm = true;
  w.h.settings().com_device[0] = w.h.dir().path() + "/ttyUSB-gone";
  platform::SetPortDevice(0, w.h.settings().com_device[0]);
  EXPECT_EXIT(
      {
        platform::HeadlessConsole console(2);  // its notices on standard error
        platform::CurrentHost().console = &console;
        ResetModem();
      },
      testing::ExitedWithCode(0), "\\* COMM open error = 3 \\*");
}

}  // namespace
}  // namespace qo::node
