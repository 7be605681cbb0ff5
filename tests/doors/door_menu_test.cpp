// DoorMenu: the built-in list and its pause, the allowed letters, the door menu
// files, the launch and its log line, and the time-limit test after a door.
#include <gtest/gtest.h>

#include "door_fixture.h"
#include "call/hooks.h"
#include "call/time_limit.h"
#include "doors/door_menu.h"

namespace qo::doors {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void AddDoors(config::Settings& s, int n, int16_t level) {
  for (int i = 0; i < n; ++i)
    s.trap_doors.Add({"DOOR" + std::to_string(i + 1), i == 0 ? "The first one" : "", config::SingleLevel(level)});
}

TEST(DoorMenu, BuiltInListPausesAfterEighteenAndChosenDoorRuns) {
  DoorWorld w;
  AddDoors(w.h.settings(), 19, 0);
  w.h.Expect("-pause-").Send(" ");
  w.h.Expect("Enter letter or ENTER to exit: ").Send("s");
  w.h.Expect("-pause-").Send(" ");
  w.h.Expect("Enter letter or ENTER to exit: ").Send("\r");
  DoorMenu();
  EXPECT_TRUE(w.h.ScriptDone());
  const std::string& got = w.h.Received();
  EXPECT_NE(got.find("      Available Doors                  Descriptions\r\n"
                     "      ---------------                  ------------\r\n\r\n"),
            std::string::npos);
  // Letter, name and the description led in by dashes to column 28 past the name.
  EXPECT_NE(got.find("  A\x1b[0;32;40m - \x1b[0;36;40mDOOR1  " + std::string(23, '-') + ">  The first one\r\n"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("DOOR2  \r\n"), std::string::npos);
  EXPECT_EQ(Count(got, "-pause-"), 2u);  // once for each pass of the menu
  ASSERT_EQ(w.process.runs.size(), 1u);
  EXPECT_EQ(w.process.runs[0].command.rfind("TRAPDOOS 1 2400 'JOHN' 'SMITH' 10 Y ", 0), 0u)
      << w.process.runs[0].command;
  EXPECT_NE(w.h.LogText().find("  Entering Trap DOOR(s) --> DOOR19"), std::string::npos);
  EXPECT_NE(std::find(w.events.begin(), w.events.end(), "interface"), w.events.end());
}

TEST(DoorMenu, OnlyDoorsTheCallerPassesCanBeChosen) {
  DoorWorld w;
  AddDoors(w.h.settings(), 2, 100);
  EXPECT_EQ(AllowedDoorLetters(w.h.settings(), w.h.session()), "\r");
  w.h.session().sysop_rights = true;
  EXPECT_EQ(AllowedDoorLetters(w.h.settings(), w.h.session()), "\rAB");
  w.h.session().sysop_rights = false;
  w.h.Expect("Enter letter").Send("AB\r");  // A and B are refused; CR leaves
  DoorMenu();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.process.runs.empty());
  EXPECT_EQ(w.h.Received().find(" - DOOR"), std::string::npos);
}

TEST(DoorMenu, NoDoorsConfiguredLeavesAtOnce) {
  DoorWorld w;
  DoorMenu();
  EXPECT_TRUE(w.process.runs.empty());
  EXPECT_EQ(w.h.Received().find("Enter letter"), std::string::npos);
}

TEST(DoorMenu, MenuFilesForCallersTheListForExperts) {
  for (bool expert : {false, true}) {
    SCOPED_TRACE(expert ? "expert" : "novice");
    DoorWorld w;
    AddDoors(w.h.settings(), 3, 0);
    w.h.settings().door_menu.Add({"DOORS", config::SingleLevel(0)});
    w.h.session().caller.expert = expert;
    std::vector<std::string> shown;
    int calls = 0;
    CurrentDoorServices().show_terminal_file = [&](const std::string& file, std::string_view stop, char* typed) {
      shown.push_back(file + ":" + std::string(stop.substr(1)));
      *typed = ++calls == 1 ? 'b' : 0;  // the first time, a letter typed while it shows
      return true;
    };
    w.h.Expect("Enter letter").Send("\r");
    DoorMenu();
    EXPECT_TRUE(w.h.ScriptDone());
    if (expert) {
      EXPECT_TRUE(shown.empty());
      EXPECT_NE(w.h.Received().find("Available Doors"), std::string::npos);
    } else {
      EXPECT_EQ(shown, (std::vector<std::string>{"DOORS:ABC", "DOORS:ABC"}));
      EXPECT_EQ(w.h.Received().find("Available Doors"), std::string::npos);
      // The typed letter started door B without waiting for another key.
      ASSERT_EQ(w.process.runs.size(), 1u);
      EXPECT_EQ(w.process.runs[0].command.substr(0, 8), "TRAPDOOB");
      EXPECT_NE(w.h.Received().find("Enter letter or ENTER to exit: \x1b[0;37;40mB\r\n"), std::string::npos);
    }
  }
}

// NAPLPS and RIP callers choose without a prompt or an echo and get their
// terminal's reset sequence; experts among them get the prompt as everyone else.
TEST(DoorMenu, GraphicsTerminalsChooseSilentlyAndAreReset) {
  struct Case {
    int mode;
    bool expert;
    const char* reset;  // nullptr: the prompt, no reset
  };
  const Case cases[] = {
      {call::kModeRip, false, "!|*\r\n"},
      {call::kModeNaplps, false, "\x1b%@"},
      {call::kModeRip, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.expert ? " expert" : ""));
    DoorWorld w;
    AddDoors(w.h.settings(), 2, 0);
    w.h.session().terminal_mode = c.mode;
    w.h.session().caller.expert = c.expert;
    w.h.Expect("DOOR2  \r\n").Send("b");
    w.h.Expect("DOOR2  \r\n").Send("\r");
    DoorMenu();
    EXPECT_TRUE(w.h.ScriptDone());
    ASSERT_EQ(w.process.runs.size(), 1u);
    EXPECT_EQ(w.process.runs[0].command.substr(0, 8), "TRAPDOOB");
    const std::string& got = w.h.Received();
    if (c.reset) {
      EXPECT_EQ(got.find("Enter letter"), std::string::npos);
      EXPECT_EQ(Count(got, c.reset), 2u) << got;  // once after each choice
      EXPECT_EQ(got.find("B\r\n"), std::string::npos);  // no echo
    } else {
      EXPECT_EQ(Count(got, "Enter letter or ENTER to exit: "), 2u);
      EXPECT_EQ(got.find("!|*"), std::string::npos);
    }
  }
}

// The system's own display-file service: a DOORMENU file in DATAPATH is shown and
// the built-in list is not; a letter typed while it shows picks the door.
TEST(DoorMenu, RealDoorMenuFileIsShown) {
  DoorWorld w;
  CurrentDoorServices().show_terminal_file = DefaultDoorServices().show_terminal_file;
  AddDoors(w.h.settings(), 2, 0);
  w.h.settings().door_menu.Add({"DOORS", config::SingleLevel(0)});
  w.h.dir().Write("DOORS.T00", "Our fine doors\r\n");
  w.h.dir().Write("DOORS.G00", "Our fine doors in colour\r\n");
  w.h.Expect("Enter letter").Send("\r");
  DoorMenu();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_NE(w.h.Received().find("Our fine doors"), std::string::npos) << w.h.Received();
  EXPECT_EQ(w.h.Received().find("Available Doors"), std::string::npos);
}

TEST(DoorMenu, TimeLimitReachedInTheDoorEndsTheCall) {
  DoorWorld w;
  AddDoors(w.h.settings(), 1, 0);
  w.h.session().caller.allowed_minutes = 30;
  w.h.session().buzz_back_pending = true;
  bool logged_off = false;
  CurrentDoorServices().update_used_minutes = [&] { w.h.session().caller.used_minutes = 31; };
  call::CurrentHooks().end_of_day = [&] {
    logged_off = true;
    w.h.line().DropCarrier();  // the log-off hangs up
  };
  w.h.Expect("Enter letter").Send("A");
  DoorMenu();
  EXPECT_TRUE(logged_off);
  EXPECT_NE(w.h.Received().find("You have exceeded todays time limit\r\nThank you for calling ...\r\n"),
            std::string::npos);
  EXPECT_NE(w.h.LogText().find("  # Time Limit #"), std::string::npos);
  EXPECT_FALSE(w.h.session().buzz_back_pending);
}

TEST(DoorMenu, TimeLimitTestSparesTheUnlimited) {
  DoorWorld w;
  call::Session& s = w.h.session();
  s.caller.allowed_minutes = 30;
  s.caller.used_minutes = 30;
  EXPECT_TRUE(call::TimeLimitReached(w.h.settings(), s));
  s.extra_minutes = 5;  // given by the SysOp
  EXPECT_FALSE(call::TimeLimitReached(w.h.settings(), s));
  s.extra_minutes = 0;
  s.sysop_rights = true;
  EXPECT_FALSE(call::TimeLimitReached(w.h.settings(), s));
  s.sysop_rights = false;
  w.h.settings().no_timers = config::SingleLevel(10);
  EXPECT_FALSE(call::TimeLimitReached(w.h.settings(), s));
  w.h.settings().no_timers = config::SingleLevel(32767);
  s.caller.allowed_minutes = 0;
  EXPECT_FALSE(call::TimeLimitReached(w.h.settings(), s));
}

// The log names the doors as the main menu shows them: its entry after "(+)-".
TEST(DoorMenu, CommandNameForTheLog) {
  struct Case {
    const char* td_string;  // nullptr: the default
    const char* name;
  };
  const Case cases[] = {
      {nullptr, "Trap DOOR(s)"},
      {"Games Galore", "Games Galore"},
      {"  Doors  ", "Doors"},
      {"Games and Adventures", "Games and Adve"},  // the menu entry holds 14 of it
      {"(+)-Games Galore", "(+)-Games Galo"},     // the menu's own "(+)-" leads it
  };
  for (const Case& c : cases) {
    config::Settings s = config::DefaultSettings("/tmp");
    if (c.td_string) s.td_string = c.td_string;
    EXPECT_EQ(DoorCommandName(s), c.name) << (c.td_string ? c.td_string : "default");
  }
}

}  // namespace
}  // namespace qo::doors
