// The daily event in fake time: once per event hour with EVENTn.FLG, a restart in
// the hour finding the file, the file gone after the hour, the event program run
// from the waiting screen, and the hang-up of remote callers before it has run.
#include "node/timed_event.h"

#include <gtest/gtest.h>

#include "call/clock_reading.h"
#include "call/flag_files.h"
#include "modem_world.h"
#include "node/call_answer.h"
#include "platform/comm.h"

namespace qo::node {
namespace {

platform::LocalTime At(int day, int hour, int minute) { return {2026, 12, day, hour, minute, 0, 0, 5}; }

TEST(EventCheck, DueOncePerDayInTheEventHour) {
  ModemWorld w;
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 2;
  EXPECT_FALSE(EventCheck(At(18, 1, 59)));
  EXPECT_TRUE(EventCheck(At(18, 2, 0)));
  EXPECT_EQ(w.h.dir().Read("EVENT1.FLG"),
            "(Friday) 12/18/2026 -- EVENT1 has already run.  If it hasn't, kill this file!\r\n");
  EXPECT_FALSE(EventCheck(At(18, 2, 1)));
  EXPECT_FALSE(EventCheck(At(18, 2, 59)));
  EXPECT_FALSE(EventCheck(At(18, 3, 0)));
  EXPECT_FALSE(w.h.dir().Exists("EVENT1.FLG"));
  EXPECT_FALSE(EventCheck(At(18, 23, 0)));
  EXPECT_TRUE(EventCheck(At(19, 2, 10)));
  // Switched off, nothing is due and nothing is touched.
  w.h.settings().event_enabled = false;
  EXPECT_FALSE(EventCheck(At(20, 2, 10)));
}

TEST(EventCheck, ARestartInTheHourFindsTheFileAndItIsGoneAtThree) {
  ModemWorld w;
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 2;
  call::CreateFlagFile(w.h.settings().data_path, "EVENT1.FLG", "left by the run before");
  EXPECT_FALSE(EventCheck(At(18, 2, 30)));
  EXPECT_TRUE(CurrentEventState().done);
  EXPECT_TRUE(w.h.dir().Exists("EVENT1.FLG"));
  EXPECT_FALSE(EventCheck(At(18, 3, 0)));
  EXPECT_FALSE(w.h.dir().Exists("EVENT1.FLG"));
}

TEST(EventCheck, AFileLeftFromAnotherDayDoesNotSkipTheEvent) {
  ModemWorld w;
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 2;
  call::CreateFlagFile(w.h.settings().data_path, "EVENT1.FLG", "stopped in the event hour yesterday");
  EXPECT_FALSE(EventCheck(At(18, 9, 0)));
  EXPECT_FALSE(w.h.dir().Exists("EVENT1.FLG"));
  EXPECT_TRUE(EventCheck(At(19, 2, 0)));
}

TEST(RunEvent, TheWaitRunsTheEventProgramOnceInItsHour) {
  ModemWorld w({2026, 12, 18, 1, 59, 30, 0, 5});
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 2;
  w.h.settings().off_hook = true;
  int interface_runs = 0;
  doors::CurrentDoorServices().process_interface_file = [&] { ++interface_runs; };
  w.h.After(75LL * 60 * 1000).SendLocal("\x1b");  // 03:14:30
  EXPECT_EQ(WaitForCall(), CallStart::kLocal);
  ASSERT_EQ(w.process.runs.size(), 1u);
  EXPECT_EQ(w.process.runs[0].command.rfind("EVENT 1 ", 0), 0u) << w.process.runs[0].command;
  EXPECT_EQ(interface_runs, 1);
  EXPECT_NE(w.h.LogText().find("* EVENT Called - (Friday) 12/18/2026 02:00 *\r\n\r\n"), std::string::npos)
      << w.h.LogText();
  // Off hook around the program, then the modem is reset.
  const std::vector<std::string> commands = w.modem.CommandTexts();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], "ATM0D;");
  EXPECT_EQ(commands[1], "ATH");
  EXPECT_EQ(commands[2], "ATZ");
  EXPECT_FALSE(w.h.dir().Exists("EVENT1.FLG"));  // the hour is over
}

// On a listening line nobody is taken while the event program runs: a caller who
// connected then would get the program's screen and keyboard. The wait answers
// again afterwards.
TEST(RunEvent, NoCallerIsTakenWhileTheEventRuns) {
  ModemWorld w({2026, 12, 18, 2, 0, 10, 0, 5}, false);
  w.h.settings().direct = true;
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 2;
  w.h.line().DropCarrier();
  platform::Answering answering_during_event = platform::Answering::kTake;
  w.process.on_run = [&](const platform::ChildRun&, platform::ChildResult&) {
    answering_during_event = w.h.line().answering();
  };
  platform::Answering answering_after = platform::Answering::kBusy;
  w.h.After(10 * 60'000).Then([&] {  // long after the event and the modem reset
    answering_after = w.h.line().answering();
    w.h.LocalKeys("\x1b");
  });
  EXPECT_EQ(WaitForCall(), CallStart::kLocal);
  ASSERT_EQ(w.process.runs.size(), 1u);
  EXPECT_EQ(answering_during_event, platform::Answering::kBusy);
  EXPECT_EQ(answering_after, platform::Answering::kTake);
}

TEST(EventHour, ARemoteCallerWithoutSysopRightsIsHungUpBeforeTheEvent) {
  ModemWorld w({2026, 12, 18, 2, 10, 0, 0, 5}, false);  // a caller connected
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 2;
  InstallEventHourCheck();
  w.h.session().sysop_rights = true;
  call::ReadClock();
  EXPECT_TRUE(platform::CarrierPresent());
  w.h.session().sysop_rights = false;
  CurrentEventState().done = true;  // the event has run in this hour
  call::ReadClock();
  EXPECT_TRUE(platform::CarrierPresent());
  CurrentEventState().done = false;
  call::ReadClock();
  EXPECT_FALSE(platform::CarrierPresent());
  EXPECT_EQ(w.h.line().dtr_drops(), 1);
}

TEST(EventHour, OutsideTheHourOrWithoutTheEventNobodyIsHungUp) {
  ModemWorld w({2026, 12, 18, 3, 0, 0, 0, 5}, false);
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 2;
  EXPECT_FALSE(EventHourDisconnectDue(At(18, 3, 0)));
  EXPECT_TRUE(EventHourDisconnectDue(At(18, 2, 0)));
  w.h.session().local = true;
  EXPECT_FALSE(EventHourDisconnectDue(At(18, 2, 0)));
  w.h.session().local = false;
  w.h.settings().event_enabled = false;
  EXPECT_FALSE(EventHourDisconnectDue(At(18, 2, 0)));
}

}  // namespace
}  // namespace qo::node
