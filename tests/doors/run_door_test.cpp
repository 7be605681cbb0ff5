// RunDoor's steps around a program, the shell prompt, the start-failure fallback and
// a real shell-script door run end to end.
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "call/node_state.h"
#include "door_fixture.h"
#include "doors/command_line.h"
#include "doors/run_door.h"
#include "platform/comm.h"
#include "platform/files.h"
#include "terminal/output.h"

namespace qo::doors {
namespace {

bool HasPrompt(const platform::ChildRun& run, const std::string& prompt) {
  for (const std::string& e : run.environment)
    if (e == "PROMPT=" + prompt) return true;
  return false;
}

TEST(ShellPrompt, TellsTheCallerHowToComeBack) {
  EXPECT_EQ(ShellPrompt(call::kModePlain), "Type \"EXIT\" to return to QuillOak\r\n$p \xAF ");
  EXPECT_EQ(ShellPrompt(call::kModeAnsi),
            "$e[1;32mType \"EXIT\" to return to $e[1;4;35mQuillOak$_$e[1;36m$p$e[1;31m \xAF $e[0m$e[1;33m$e[K");
  EXPECT_EQ(ShellPrompt(call::kModeRip), ShellPrompt(call::kModeAnsi));
}

TEST(RunDoor, StepsAroundTheProgramInOrder) {
  DoorWorld w;
  w.h.settings().door_sys = 1;
  const std::string start = w.h.dir().Join("start");
  std::filesystem::create_directory(start);
  w.h.settings().start_dir = start;
  const std::string before = platform::CurrentFiles().CurrentDirectory();
  std::string cwd_in_child;
  bool drop_file_there = false;
  bool port_released = false;
  w.process.on_run = [&](const platform::ChildRun& run, platform::ChildResult&) {
    w.events.push_back("run " + run.command);
    cwd_in_child = platform::CurrentFiles().CurrentDirectory();
    drop_file_there = w.h.dir().Exists("DOOR.SYS");
    port_released = !platform::PortOpen();
  };
  RunDoor("TRAPDOOA 1 2400", true, true);
  EXPECT_EQ(w.events, (std::vector<std::string>{"minutes", "close", "run TRAPDOOA 1 2400", "open"}));
  ASSERT_EQ(w.process.runs.size(), 1u);
  EXPECT_TRUE(HasPrompt(w.process.runs[0], ShellPrompt(call::kModeAnsi)));
  EXPECT_TRUE(w.process.runs[0].interpreter.empty());
  EXPECT_EQ(cwd_in_child, start);
  EXPECT_EQ(platform::CurrentFiles().CurrentDirectory(), before);
  EXPECT_TRUE(drop_file_there);
  EXPECT_TRUE(port_released);
  EXPECT_TRUE(platform::PortOpen());
  EXPECT_NE(w.h.Received().find("Swapping the system out...\r\n"), std::string::npos);
}

// A relative START (FILES\GAMES) is found from where the node started, not from
// the area the caller stands in.
TEST(RunDoor, ARelativeStartHangsFromTheNodesStartDirectory) {
  DoorWorld w;
  std::filesystem::create_directories(w.h.dir().Join("FILES/GAMES"));
  std::filesystem::create_directories(w.h.dir().Join("FILES/TEXTS"));
  const std::string before = platform::CurrentFiles().CurrentDirectory();
  call::CurrentNode().start_directory = w.h.dir().path();
  w.h.settings().start_dir = "FILES\\GAMES";
  ASSERT_EQ(platform::CurrentFiles().ChangeDirectory(w.h.dir().Join("FILES/TEXTS")), 0);
  std::string cwd_in_child;
  w.process.on_run = [&](const platform::ChildRun&, platform::ChildResult&) {
    cwd_in_child = platform::CurrentFiles().CurrentDirectory();
  };
  RunDoor("TRAPDOOA", true, false);
  EXPECT_EQ(cwd_in_child, w.h.dir().Join("FILES/GAMES"));
  EXPECT_EQ(platform::CurrentFiles().CurrentDirectory(), w.h.dir().Join("FILES/TEXTS"));
  (void)platform::CurrentFiles().ChangeDirectory(before);
  call::CurrentNode().start_directory.clear();
}

TEST(RunDoor, WithoutFlagsNoDropFilesNoDirectoryChangeNoSwapMessage) {
  DoorWorld w;
  w.h.settings().door_sys = 3;
  w.h.settings().show_swap_msg = false;
  w.h.settings().start_dir = w.h.dir().Join("nowhere");
  const std::string before = platform::CurrentFiles().CurrentDirectory();
  std::string cwd_in_child;
  w.process.on_run = [&](const platform::ChildRun&, platform::ChildResult&) {
    cwd_in_child = platform::CurrentFiles().CurrentDirectory();
  };
  RunDoor("DSZ port 1 sz x", false, false);
  EXPECT_FALSE(w.h.dir().Exists("DOOR.SYS"));
  EXPECT_EQ(cwd_in_child, before);
  EXPECT_EQ(w.h.Received().find("Swapping"), std::string::npos);
}

TEST(RunDoor, ProgramThatCannotStartRunsAgainPlainly) {
  DoorWorld w;
  w.h.settings().debug = true;
  w.process.on_run = [&](const platform::ChildRun&, platform::ChildResult& r) {
    if (w.process.runs.size() == 1) r.start_error = ENOENT;
  };
  RunDoor("TRAPDOOB x", false, false);
  ASSERT_EQ(w.process.runs.size(), 2u);
  EXPECT_EQ(w.process.runs[1].command, "TRAPDOOB x");
  EXPECT_EQ(w.process.runs[1].interpreter, "/bin/sh");
  EXPECT_TRUE(w.process.runs[1].environment.empty());  // no prompt the second time
  EXPECT_NE(w.h.LogText().find("*** EXECSWAP Error = " + std::to_string(ENOENT) + " ***"), std::string::npos);
}

// A program that is not there is never started: no drop files, the port and the
// databases untouched, and the caller reads the board's words, not the shell's.
TEST(RunDoor, AMissingProgramIsNamedByTheBoard) {
  DoorWorld w;
  w.h.settings().door_sys = 1;
  w.process.missing = {"ECHODOOR"};
  w.h.Expect("Press ENTER").Send("\r");
  RunDoor("ECHODOOR 1 38400 JOHN SMITH", true, true);
  EXPECT_TRUE(w.process.runs.empty());
  EXPECT_TRUE(w.events.empty());
  EXPECT_FALSE(w.h.dir().Exists("DOOR.SYS"));
  EXPECT_NE(w.h.Received().find("\r\n* ECHODOOR is not installed - please notify the SysOp *\r\n\r\n"),
            std::string::npos)
      << w.h.Received();
  EXPECT_NE(w.h.LogText().find("!!! Program ECHODOOR not found in "), std::string::npos) << w.h.LogText();
}

TEST(RunDoor, DropFileFailureStopsACallerButNotTheSysOp) {
  for (bool sysop : {false, true}) {
    SCOPED_TRACE(sysop ? "SysOp" : "caller");
    DoorWorld w;
    w.h.settings().door_sys = 3;
    std::filesystem::create_directory(w.h.dir().Join("DOOR.SYS"));
    w.h.session().sysop_rights = sysop;
    w.h.Expect("Press ENTER").Send("\r");
    RunDoor("TRAPDOOA", true, true);
    EXPECT_NE(w.h.Received().find("* Error Writing DOOR Info file! *\r\n   * Please notify the SysOp *\a\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(w.h.LogText().find("!!! Error writing specified DOOR file !!!"), std::string::npos);
    EXPECT_EQ(w.process.runs.size(), sysop ? 1u : 0u);
  }
}

TEST(RunDoor, DatabasesThatCannotReopenEndTheNodeAndTheCallerIsTold) {
  DoorWorld w;
  w.reopen_ok = false;
  RunDoor("TRAPDOOA", false, false);
  EXPECT_EQ(w.events.back(), "end 3");
  EXPECT_NE(w.h.Received().find("* The databases cannot be opened - please call again later *\r\n"),
            std::string::npos)
      << w.h.Received();
}

// The whole road with a real shell-script door: the command line of a door reaches
// the script as its arguments (the caller's name as two words, a hostile one inert),
// DOOR.SYS is there for it, and what it writes reaches the caller.
TEST(RunDoor, RealScriptDoorGetsItsArgumentsAndTheDropFile) {
  DoorWorld w;
  platform::InstallProcess(nullptr);  // the real process service
  test::SessionHarness& h = w.h;
  h.settings().door_sys = 1;
  h.settings().start_dir = h.dir().path();
  h.session().caller.name = "JOE $(touch pwned)";
  h.dir().Write("TRAPDOOA.sh",
                "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done\nprintf '|'; head -1 \"$8/DOOR.SYS\"\n");
  std::filesystem::permissions(h.dir().Join("TRAPDOOA.sh"), std::filesystem::perms::owner_all);
  RunDoor(DoorCommandLine(h.settings(), h.session(), 'A'), true, true);
  const std::string expected = "<1><2400><JOE><$(touch><pwned)><10><Y><" + h.dir().path() + "><CARRIER><1>|JOE $(touch pwned)\r\n";
  EXPECT_NE(h.Received().find(expected), std::string::npos) << h.Received();
  EXPECT_FALSE(h.dir().Exists("pwned"));
  EXPECT_TRUE(platform::PortOpen());
  EXPECT_EQ(w.events, (std::vector<std::string>{"minutes", "close", "open"}));
}

// A UTF-8 caller's door gets the line raw: the CP437 bytes the door writes reach
// the caller as they are, and the caller's UTF-8 bytes reach the door as they came;
// the board's own text after the door is translated again. DOOR.SYS says nothing
// new (the door asks for ANSI as before).
TEST(RunDoor, AUtf8CallersDoorGetsTheRawLine) {
  DoorWorld w;
  platform::InstallProcess(nullptr);
  test::SessionHarness& h = w.h;
  h.line().SetOwnRate(false);
  h.session().charset = call::kCharsetUtf8;
  h.settings().door_sys = 1;
  h.settings().start_dir = h.dir().path();
  h.session().caller.name = "JOE";
  h.dir().Write("TRAPDOOA.sh",
                "#!/bin/sh\nprintf 'READY\\311\\315\\273\\n'\ndd bs=1 count=3 of=got.bin 2>/dev/null\n");
  std::filesystem::permissions(h.dir().Join("TRAPDOOA.sh"), std::filesystem::perms::owner_all);
  bool typed = false;
  h.line().SetFarEndReader([&](std::string_view) {
    if (!typed && h.Received().find("READY") != std::string::npos) {
      typed = true;
      h.CallerSends("\xC3\xA9X");
    }
  });
  RunDoor(DoorCommandLine(h.settings(), h.session(), 'A'), true, true);
  h.line().SetFarEndReader(nullptr);
  EXPECT_NE(h.Received().find("READY\xC9\xCD\xBB"), std::string::npos) << h.Received();
  EXPECT_EQ(h.dir().Read("got.bin"), "\xC3\xA9X");
  h.TakeReceived();
  terminal::CallerOutput("\xC9");
  EXPECT_EQ(h.TakeReceived(), "\u2554");
}

// The configuration stores DATAPATH upper-cased (/TMP/... for /tmp/...); a program
// on Linux gets the directory as it is on disk, so "$6/DOOR.SYS" opens.
TEST(RunDoor, ProgramGetsTheDataDirectoryAsItIsOnDisk) {
  DoorWorld w;
  platform::InstallProcess(nullptr);
  test::SessionHarness& h = w.h;
  h.settings().door_sys = 1;
  h.settings().start_dir = h.dir().path();
  std::string configured = h.dir().path();
  for (char& c : configured) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(configured, h.dir().path());
  h.settings().data_path = configured;
  h.dir().Write("TRAPDOOA.sh", "#!/bin/sh\nprintf '<%s>' \"$6\"; test -f \"$6/DOOR.SYS\" && echo found\n");
  std::filesystem::permissions(h.dir().Join("TRAPDOOA.sh"), std::filesystem::perms::owner_all);
  h.session().caller.name = "JOE";
  RunDoor(DoorCommandLine(h.settings(), h.session(), 'A'), true, true);
  EXPECT_NE(h.Received().find("<" + h.dir().path() + ">found"), std::string::npos) << h.Received();
  EXPECT_EQ(BatchLogCommandLine(h.settings(), ""), "BATCHLOG 1 '/bin;" + h.dir().path() + "'");
}

// A local session's door talks to the console: it is not hung up for the missing
// carrier, its output is on the local screen and the local keys reach it.
TEST(RunDoor, LocalSessionDoorRunsOnTheConsole) {
  DoorWorld w;
  platform::InstallProcess(nullptr);
  w.h.MakeLocal();
  w.h.settings().start_dir = w.h.dir().path();
  w.h.dir().Write("TRAPDOOA.sh", "#!/bin/sh\nIFS= read -r k\nprintf 'LOCAL DOOR %s %s' \"$k\" \"$8\"\n");
  std::filesystem::permissions(w.h.dir().Join("TRAPDOOA.sh"), std::filesystem::perms::owner_all);
  w.h.LocalKeys("sysop\n");
  RunDoor(DoorCommandLine(w.h.settings(), w.h.session(), 'A'), true, false);
  bool seen = false;
  for (int row = 1; row <= 25; ++row) seen = seen || w.h.LocalRow(row).find("LOCAL DOOR sysop LOCAL") != std::string::npos;
  EXPECT_TRUE(seen) << [&] {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += w.h.LocalRow(row) + "\n";
    return all;
  }();
  EXPECT_EQ(w.h.Received().find("LOCAL DOOR"), std::string::npos);
  ASSERT_EQ(w.process.runs.size(), 0u);  // the fake was not used
}

}  // namespace
}  // namespace qo::doors
