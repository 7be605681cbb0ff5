// The batch log's key lines, BatchLogon around the BATCHLOG program, BATCHON and
// BATCHOFF, the echo door, and the command lines they all receive.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "door_fixture.h"
#include "doors/batch_log.h"
#include "doors/command_line.h"

namespace qo::doors {
namespace {

// The lines act on one session in turn, so each expectation also rests on the lines applied before
// it.
TEST(BatchLog, KeyLinesChangeTheSession) {
  test::SessionHarness h;
  config::Settings& settings = h.settings();
  call::Session& s = h.session();
  // Mixed case here, while USER= stores the name in capitals: the rights granted at the end show
  // that the two are compared without regard to case.
  settings.sysop = "Ada Lovelace";
  s.caller.name = "";
  s.terminal_mode = call::kModePlain;

  // A line without "=" and a line with an unknown key are both passed over without effect.
  ApplyBatchLogLine("NOEQUALS", settings, s);
  ApplyBatchLogLine("COLOR=Y", settings, s);
  EXPECT_EQ(s.caller.name, "");
  EXPECT_FALSE(s.sysop_rights);  // an empty name is nobody, whatever SYSOP says

  ApplyBatchLogLine("ansi=y", settings, s);  // lower case works: read as ANSI=Y
  EXPECT_EQ(s.terminal_mode, call::kModeAnsi);
  EXPECT_TRUE(s.caller.ansi);
  ApplyBatchLogLine("ANSI=N", settings, s);
  EXPECT_EQ(s.terminal_mode, call::kModePlain);
  EXPECT_FALSE(s.caller.ansi);

  ApplyBatchLogLine("Security=250", settings, s);
  EXPECT_EQ(s.caller.security, 250);
  ApplyBatchLogLine("SECURITY=-1", settings, s);
  EXPECT_EQ(s.caller.security, -1);  // the session loop then ends the call
  ApplyBatchLogLine("KBDTIMER=7", settings, s);
  EXPECT_EQ(settings.kbd_timer, 7);
  // The phone value is cut to 25 characters: the 13 of "555-0100 EXT " and the first 12 of the 20
  // digits.
  ApplyBatchLogLine("BUZZBACK=555-0100 EXT 12345678901234567890", settings, s);
  EXPECT_EQ(s.caller.data_phone, "555-0100 EXT 123456789012");

  ApplyBatchLogLine("USER=JOHN SMITH", settings, s);
  EXPECT_EQ(s.caller.name, "JOHN SMITH");
  EXPECT_FALSE(s.sysop_rights);
  ApplyBatchLogLine("user=ada lovelace", settings, s);
  EXPECT_EQ(s.caller.name, "ADA LOVELACE");
  EXPECT_TRUE(s.sysop_rights);
}

// The directory loses its closing separator except at a drive's root, where "C:\" must keep it. An
// empty interpreter path falls back to /bin.
TEST(BatchLog, InterpreterDirectory) {
  EXPECT_EQ(InterpreterDirectory("C:\\COMMAND.COM"), "C:\\");
  EXPECT_EQ(InterpreterDirectory("C:\\DOS\\COMMAND.COM"), "C:\\DOS");
  EXPECT_EQ(InterpreterDirectory(""), "/bin");
  EXPECT_EQ(InterpreterDirectory("/usr/bin/bash"), "/usr/bin");
}

TEST(BatchLog, LogonRunsBatchLogAndReadsItsAnswer) {
  DoorWorld w;
  w.h.settings().sysop = "ADA LOVELACE";
  // With this setting WriteDropFiles would write DOOR.SYS, which gives the check for its absence
  // below a meaning.
  w.h.settings().door_sys = 3;
  const char* saved = getenv("COMSPEC");
  // The value is copied because the pointer from getenv may not outlive the unsetenv below. With
  // COMSPEC unset the command line carries /bin, which the expected command relies on.
  const std::string saved_comspec = saved ? saved : "";
  unsetenv("COMSPEC");
  w.process.on_run = [&](const platform::ChildRun& run, platform::ChildResult&) {
    // The file is there, empty, when the program starts.
    EXPECT_TRUE(w.h.dir().Exists("BATCHLG1.DAT"));
    EXPECT_EQ(w.h.dir().Read("BATCHLG1.DAT"), "");
    // The answer mixes CR LF with a bare LF after ANSI=N and ends with a line that has no "=". The
    // reader must take the three good lines and pass over the last.
    w.h.dir().Write("BATCHLG1.DAT", "user=Ada Lovelace\r\nSECURITY=-1\r\nANSI=N\nJUNK\r\n");
    w.events.push_back(run.command);
  };
  BatchLogon();
  // Restored before the first ASSERT, since a failed ASSERT leaves the test at once and would let
  // the changed environment reach later tests.
  if (saved) setenv("COMSPEC", saved_comspec.c_str(), 1);
  ASSERT_EQ(w.process.runs.size(), 1u);
  EXPECT_EQ(w.process.runs[0].command, "BATCHLOG 1 '/bin;" + w.h.dir().path() + "'");
  EXPECT_FALSE(w.h.dir().Exists("DOOR.SYS"));  // no drop files for the logon program
  EXPECT_EQ(w.h.session().caller.name, "ADA LOVELACE");
  EXPECT_TRUE(w.h.session().sysop_rights);
  EXPECT_EQ(w.h.session().caller.security, -1);
  EXPECT_EQ(w.h.session().terminal_mode, call::kModePlain);
}

TEST(BatchLog, MissingAnswerAndUncreatableFileAreReported) {
  {
    DoorWorld w;
    // BatchLogon creates the answer file before it starts the program, so deleting it from inside
    // the run is what makes the later read fail.
    w.process.on_run = [&](const platform::ChildRun&, platform::ChildResult&) {
      std::filesystem::remove(w.h.dir().Join("BATCHLG1.DAT"));
    };
    const int16_t before = w.h.session().caller.security;
    BatchLogon();
    EXPECT_NE(w.h.Received().find("* ERROR reading BATCHLG1.DAT *\r\n"), std::string::npos);
    EXPECT_NE(w.h.LogText().find("* ERROR reading BATCHLG1.DAT *"), std::string::npos);
    // A missing answer is reported to the caller and in the log, and the caller's security stays
    // as it was.
    EXPECT_EQ(w.h.session().caller.security, before);
  }
  {
    DoorWorld w;
    // A directory under the answer file's name makes creating the file fail, whatever rights the
    // test runs with. The program must then not be started at all.
    std::filesystem::create_directory(w.h.dir().Join("BATCHLG1.DAT"));
    w.h.Expect("Press ENTER").Send("\r");
    BatchLogon();
    EXPECT_TRUE(w.process.runs.empty());
    EXPECT_NE(w.h.Received().find("* ERROR creating BATCHLG1.DAT *\a\r\n\r\n"), std::string::npos);
    EXPECT_NE(w.h.LogText().find("* ERROR creating BATCHLG1.DAT *"), std::string::npos);
  }
}

TEST(BatchLog, OnOffAndEchoDoorCommandLines) {
  DoorWorld w;
  // The shared part of the command lines: node, connect rate, the caller's name as separate quoted
  // words, and security. The ANSI letter follows it and differs between the programs.
  const std::string tail = " 1 2400 'JOHN' 'SMITH' 10 ";
  w.h.session().caller.ansi = false;  // the echo door's flag is the record's, not the mode's
  BatchOnOff("on");
  BatchOnOff("OFF");
  EchoDoor();
  ASSERT_EQ(w.process.runs.size(), 3u);
  const std::string data = " '" + w.h.dir().path() + "' CARRIER 1";
  EXPECT_EQ(w.process.runs[0].command, "BATCHON" + tail + "Y" + data);
  EXPECT_EQ(w.process.runs[1].command, "BATCHOFF" + tail + "Y" + data);
  EXPECT_EQ(w.process.runs[2].command, "ECHODOOR" + tail + "N" + data);
  // The interface file is processed once for each of the three runs.
  EXPECT_EQ(std::count(w.events.begin(), w.events.end(), "interface"), 3);

  w.h.MakeLocal();
  BatchOnOff("ON");
  EXPECT_EQ(w.process.runs.size(), 3u);  // nothing for a local session
  // Debug mode lifts the rule for local sessions, so the next two calls take the count from 3 to
  // 5, with LOCAL in the place of CARRIER.
  w.h.settings().debug = true;
  BatchOnOff("ON");
  EchoDoor();
  ASSERT_EQ(w.process.runs.size(), 5u);
  EXPECT_NE(w.process.runs[3].command.find(" LOCAL 1"), std::string::npos);
}

// The name is split at blanks and each word is quoted by itself, so the shell gets ";" and "$(" as
// plain text. The five words here become five arguments, which means the position of whatever
// follows the name depends on the name. The data path is quoted whole, and its blank does not
// split it.
TEST(CommandLine, CallerNamesAreInertWordsAndTheDoorLetterIsEighth) {
  test::SessionHarness h;
  h.session().caller.name = "X;reboot A $(rm -rf ~)";
  h.session().terminal_mode = call::kModePlain;
  h.settings().data_path = "/srv/bbs data";
  EXPECT_EQ(DoorCommandLine(h.settings(), h.session(), 'C'),
            "TRAPDOOC 1 2400 'X;reboot' 'A' '$(rm' '-rf' '~)' 10 N '/srv/bbs data' CARRIER 1");
}

}  // namespace
}  // namespace qo::doors
