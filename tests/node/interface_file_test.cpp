// The interface file carried out after a program returns: every function through
// a program (the echo-mail door) that writes QUILAPI1.DAT before it exits, the file
// written back empty, version 11 left alone and logged, CHECKAPI=N never touching
// the file, and the waiting node taking commands a SysOp's script left.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "callers/caller_store.h"
#include "callers/caller_text.h"
#include "config/interface_record.h"
#include "doors/batch_log.h"
#include "doors/door_services.h"
#include "node/interface_file.h"
#include "platform/process.h"
#include "session/session_fixture.h"

namespace qo::node {
namespace {

// Runs a door without starting a program: EchoDoor reaches the fake process, whose on_run hook
// writes the interface file as the program would, and on return the door services call
// ProcessInterfaceFile. The tests then look at the session, the settings, the log and the file.
// All of these hooks are process-wide, so TearDown has to take them out again.
class InterfaceFileTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    AddCaller("JOHN SMITH", "SECRET", 10);
    call::NodeState& node = call::CurrentNode();
    node.program_directory = h_.dir().path();
    node.config_path = h_.dir().Join("QUILLOAK.CNF");
    node.node_char = '1';
    h_.settings().check_api = true;
    // A copy of the stored record: the functions change this copy, and the store follows when it
    // is saved.
    h_.session().caller = Stored("JOHN SMITH");
    platform::InstallProcess(&process_);
    doors::CurrentDoorServices().process_interface_file = ProcessInterfaceFile;
    process_.on_run = [this](const platform::ChildRun&, platform::ChildResult&) {
      // With door_writes_ empty the door leaves the file as it is, which lets a test run a door on
      // a missing or prepared file.
      if (!door_writes_.empty()) WriteFile(config::EncodeInterfaceRecord({version_, "FROM THE DOOR", door_writes_}));
    };
  }
  void TearDown() override {
    // The process-wide pointer must be cleared before process_ is destroyed with the fixture.
    platform::InstallProcess(nullptr);
    doors::CurrentDoorServices() = doors::DefaultDoorServices();
    SessionTest::TearDown();
  }
  void WriteFile(const std::array<uint8_t, config::kInterfaceRecordSize>& bytes) {
    // The size is given explicitly because the record holds zero bytes, at which a plain C string
    // would end.
    h_.dir().Write("QUILAPI1.DAT", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::string FileBytes() { return h_.dir().Read("QUILAPI1.DAT"); }
  // The echo-mail program runs and writes `commands` into the file before it exits.
  void DoorWrites(const std::string& commands, uint8_t version = 12) {
    // Both values stay set after the call, so a later EchoDoor writes the same record again unless
    // door_writes_ is cleared.
    door_writes_ = commands;
    version_ = version;
    doors::EchoDoor();
  }
  std::string LocalScreen() {
    std::string all;
    // The line break after each row keeps a search from matching text that runs from one row into
    // the next.
    for (int r = 1; r <= 25; ++r) all += h_.LocalRow(r) + "\n";
    return all;
  }

  platform::FakeProcess process_;
  std::string door_writes_;
  uint8_t version_ = 12;
};

TEST_F(InterfaceFileTest, LevelAndMinutesThenWrittenBackEmpty) {
  // A comma ends a command, and its first number names the function: 5 with level 100, then 7 with
  // 60 minutes.
  DoorWrites("5 100,7 60");
  EXPECT_EQ(h_.session().caller.security, 100);
  EXPECT_EQ(h_.session().caller.allowed_minutes, 60);
  const std::string bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 155u);
  // The version byte, 12, survives and the other 154 bytes are zero, so the commands cannot be
  // carried out a second time.
  EXPECT_EQ(bytes, std::string(1, '\x0c') + std::string(154, '\0'));  // text and commands empty
  const std::string screen = LocalScreen();
  EXPECT_NE(screen.find("QUILAPI1 (5) called - changing callers security level"), std::string::npos);
  EXPECT_NE(screen.find("QUILAPI1 (7) called - changing callers time limit"), std::string::npos);
  // The change reaches the record at the end of the pass.
  ASSERT_TRUE(callers::SaveCurrentCaller(h_.session().caller, 0, true));
  EXPECT_EQ(Stored("JOHN SMITH").security, 100);
}

TEST_F(InterfaceFileTest, KeyboardTimerPhoneAndTheIgnoredFunctions) {
  h_.settings().kbd_timer = 5;
  // An argument that is not a number turns the timer off, as -1, and does not leave the old 5
  // standing.
  DoorWrites("6 abc");
  EXPECT_EQ(h_.settings().kbd_timer, -1);
  // The number given is 28 characters long and is cut to 25. The functions without effect stand
  // before and after the others to show that they do not stop the rest of the list.
  DoorWrites("6 12,4 555-0123-4567-8901-2345-6789,0 1,10,23 5,255,300 1");
  EXPECT_EQ(h_.settings().kbd_timer, 12);
  EXPECT_EQ(h_.session().caller.data_phone, "555-0123-4567-8901-2345-6");  // 25 characters
  EXPECT_NE(LocalScreen().find("QUILAPI1 (4) called - changing callers buzzback number"), std::string::npos);
  EXPECT_EQ(LocalScreen().find("(23)"), std::string::npos);
}

TEST_F(InterfaceFileTest, VersionElevenIsLeftAloneAndLoggedAtEveryReturn) {
  DoorWrites("5 100", 11);
  const std::string before = FileBytes();
  doors::EchoDoor();
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(h_.session().caller.security, 10);
  // One line for each of the two returns: the file is left as it was, so the mismatch is found
  // anew each time.
  EXPECT_EQ(Count(h_.LogText(), "  !!! QUILAPI1.DAT version mismatch !!!"), 2u);
}

TEST_F(InterfaceFileTest, CheckApiOffNeverTouchesTheFile) {
  h_.settings().check_api = false;
  DoorWrites("5 100");
  EXPECT_EQ(h_.session().caller.security, 10);
  std::filesystem::remove(h_.dir().Join("QUILAPI1.DAT"));
  // Keeps the door from creating the file, so that its absence below shows the node did not create
  // it either.
  door_writes_.clear();
  doors::EchoDoor();
  EXPECT_FALSE(std::filesystem::exists(h_.dir().Join("QUILAPI1.DAT")));
  EXPECT_EQ(h_.LogText().find("QUILAPI"), std::string::npos);

  h_.settings().check_api = true;  // now a missing file is logged, not shown
  doors::EchoDoor();
  EXPECT_NE(h_.LogText().find("  !!! CHECKAPI=Y and " + h_.dir().Join("QUILAPI1.DAT") + " read failed !!!"),
            std::string::npos);
  // 100 bytes where a record has 155. A short file counts as a failed read, like a missing one,
  // which makes two log lines in all.
  h_.dir().Write("QUILAPI1.DAT", std::string(100, '\x0c'));  // cut short
  doors::EchoDoor();
  EXPECT_EQ(Count(h_.LogText(), "read failed !!!"), 2u);
}

TEST_F(InterfaceFileTest, CallerEntryOnlyForTheCurrentCaller) {
  // The fields after the name are password, ANSI as Y or N, level and telephone number. The name
  // itself has two words.
  DoorWrites("8 JOHN SMITH NEWPW Y 30 555-0101");
  // A reference, so the checks after the later doors see the session's record as it is then.
  const call::CallerRecord& c = h_.session().caller;
  EXPECT_EQ(c.password, "NEWPW");
  EXPECT_TRUE(c.ansi);
  EXPECT_EQ(c.security, 30);
  EXPECT_EQ(c.data_phone, "555-0101");
  DoorWrites("8 MARY JONES OTHER N 99 1");  // somebody else: ignored silently
  EXPECT_EQ(c.security, 30);
  // The first gives level 0 and the second has no fields after the name. Each is refused as a
  // whole: the password PW is not taken over although it comes before the level.
  DoorWrites("8 JOHN SMITH PW N 0 1,8 JOHN SMITH");
  EXPECT_EQ(c.security, 30);
  EXPECT_EQ(c.password, "NEWPW");
  EXPECT_EQ(Count(h_.LogText(), "  !!! QUILAPI1 function 8 failed !!!"), 2u);
  EXPECT_EQ(h_.LogText().find("MARY"), std::string::npos);
}

TEST_F(InterfaceFileTest, ConfigurationReadAgainWithoutChecks) {
  h_.dir().Write("QUILLOAK.CNF", "CHECKAPI=Y\r\nKBDTIMER=7\r\nSYSOP=NEW SYSOP\r\nNODE=4\r\n");
  // A value the file does not mention, set to something other than its default, to show that
  // reading again starts from the defaults and not from the running settings.
  h_.settings().bump_questionnaire = 9;
  DoorWrites("1");
  EXPECT_EQ(h_.settings().kbd_timer, 7);
  EXPECT_EQ(h_.settings().sysop, "NEW SYSOP");
  EXPECT_EQ(h_.settings().node, 1);  // a running node keeps its number and files
  EXPECT_EQ(h_.settings().bump_questionnaire, 0);  // not in the file: back to its default
  EXPECT_NE(LocalScreen().find("QUILAPI1 (1) called - reading QUILLOAK.CNF"), std::string::npos);

  // A data directory that does not exist: the settings stay as they were.
  h_.dir().Write("QUILLOAK.CNF", "KBDTIMER=9\r\nDATAPATH=/no/such/dir\r\n");
  DoorWrites("1");
  // KBDTIMER=9 stands before the bad path in the same file and is still not taken over: the new
  // settings are accepted as a whole or not at all.
  EXPECT_EQ(h_.settings().kbd_timer, 7);
  EXPECT_NE(h_.LogText().find("* Bad DATAPATH parameter in .CNF * - settings kept"), std::string::npos);
}

TEST_F(InterfaceFileTest, DisplayFilesAndTheGoodbyeOfThree) {
  h_.dir().Write("NOTICE.T01", "Board closes at ten\r\n");
  h_.Expect("Board closes at ten").Expect("Press ENTER").Send("\r");
  DoorWrites("2 NOTICE.T01");
  // Function 2 shows the file and leaves the session running; function 3 shows it the same way,
  // then says goodbye with the elapsed time and ends the session.
  EXPECT_FALSE(h_.session().session_over);
  h_.Expect("Board closes at ten").Expect("Press ENTER").Send("\r");
  DoorWrites("3 NOTICE.T01");
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_TRUE(h_.session().session_over);
  EXPECT_NE(h_.Received().find("Today's elapsed time = "), std::string::npos);
  EXPECT_EQ(LocalScreen().find("(2) called"), std::string::npos);
}

TEST_F(InterfaceFileTest, CallerDatabaseFunctions) {
  AddCaller("ANN LOW", "PW", 5);
  AddCaller("BOB LOW", "PW", 7);
  AddCaller("OLD TIMER", "PW", 7, 60, 0, {2020, 1, 1, 9, 0, 0});
  // 14 and 17 mark callers deleted by level (17 only those gone for the months).
  DoorWrites("14,14 5,17 12 7");
  // Her level 5 matches "14 5", while level 7 is left alone by it. "17 12 7" then takes the level
  // 7 caller last seen in 2020 and spares BOB LOW, who has the same level but has called within
  // the 12 months.
  EXPECT_TRUE(Stored("ANN LOW").deleted);
  EXPECT_FALSE(Stored("BOB LOW").deleted);
  EXPECT_TRUE(Stored("OLD TIMER").deleted);
  // 13 removes them; 18 sets every last-read pointer, the current caller's copy too.
  DoorWrites("13,18 4321");
  call::CallerRecord gone;
  gone.name = "ANN LOW";
  EXPECT_FALSE(callers::FindCallerByName(gone));
  EXPECT_EQ(Stored("BOB LOW").last_msg_read, 4321);
  EXPECT_EQ(h_.session().caller.last_msg_read, 4321);
  // 15 and 16 print to files whatever LPT says, and leave LPT as it was.
  h_.settings().lpt = 2;
  // One ENTER for each of the two printing functions.
  h_.Expect("Press ENTER").Send("\r").Expect("Press ENTER").Send("\r");
  DoorWrites("15,16");
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_EQ(h_.settings().lpt, 2);
  EXPECT_NE(h_.dir().Read("CALLERS1.LST").find("BOB LOW"), std::string::npos);
  EXPECT_NE(h_.dir().Read("CALLERS1.PRN").find("JOHN SMITH"), std::string::npos);
  EXPECT_NE(LocalScreen().find("QUILAPI1 (16) called - printing to CALLERS1.PRN"), std::string::npos);
}

TEST_F(InterfaceFileTest, ImportsFromTheCallerListAndTheDefinitionFile) {
  // The export of the one stored caller serves as a pattern, so the import is fed the layout the
  // program writes itself.
  ASSERT_EQ(callers::ExportCallerText(h_.dir().Join("CALLERS1.LST")), 1);
  std::string text = h_.dir().Read("CALLERS1.LST");
  // Renames a copy, since the unchanged text is needed again below for the definition file. Both
  // new names have ten letters like the old one, so nothing in the layout moves.
  const std::string renamed = [&] {
    std::string t = text;
    for (size_t at = t.find("JOHN SMITH"); at != std::string::npos; at = t.find("JOHN SMITH", at + 1))
      t.replace(at, 10, "JANE SMITH");
    return t;
  }();
  h_.dir().Write("CALLERS1.LST", renamed);
  DoorWrites("9");
  EXPECT_EQ(Stored("JANE SMITH").name, "JANE SMITH");
  for (size_t at = text.find("JOHN SMITH"); at != std::string::npos; at = text.find("JOHN SMITH", at + 1))
    text.replace(at, 10, "JOAN SMITH");
  h_.dir().Write("QUILOAK1.DEF", text);
  DoorWrites("22");
  EXPECT_EQ(Stored("JOAN SMITH").name, "JOAN SMITH");
  EXPECT_NE(LocalScreen().find("QUILAPI1 (22) called - importing QUILOAK1.DEF"), std::string::npos);
}

TEST_F(InterfaceFileTest, DirectoryAndTheMessageFunctions) {
  std::error_code no_cwd;  // an earlier test may have left the current directory removed
  // The form with an error code does not throw when the current directory is gone; no_cwd then
  // decides where to go back to.
  const std::filesystem::path was = std::filesystem::current_path(no_cwd);
  std::filesystem::create_directory(h_.dir().Join("doors"));
  DoorWrites("19 " + h_.dir().Join("DOORS"));  // found whatever its case
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(h_.dir().Join("doors")));
  EXPECT_NE(LocalScreen().find("QUILAPI1 (19) called - changing to  /"), std::string::npos);
  // Leaves the test's directory before the remaining functions run and before it is cleaned up. If
  // there was no valid directory to return to, the temporary one is used.
  std::filesystem::current_path(no_cwd ? std::filesystem::temp_directory_path() : was);
  DoorWrites("11,12 3,20,21");
  EXPECT_NE(LocalScreen().find("QUILAPI1 (12) called - saving 3 month(s) from flagged deletion"), std::string::npos);
  EXPECT_TRUE(h_.dir().Exists("MESSAGE1.LST"));  // the listing, here of no messages
  EXPECT_TRUE(h_.dir().Exists("MESSAGE1.PRN"));
}

TEST_F(InterfaceFileTest, WaitingNodeTakesCommandsLeftForIt) {
  WriteFile(config::EncodeInterfaceRecord({12, "", "6 21"}));
  // Called directly, as there is no program to return from; true means that commands were carried
  // out.
  EXPECT_TRUE(ProcessWaitingInterfaceFile());
  EXPECT_EQ(h_.settings().kbd_timer, 21);
  EXPECT_EQ(FileBytes(), std::string(1, '\x0c') + std::string(154, '\0'));
  // Nothing to do: the file is not written again; version 11 is not logged here.
  WriteFile(config::EncodeInterfaceRecord({11, "", "6 22"}));
  ProcessWaitingInterfaceFile();
  EXPECT_EQ(h_.settings().kbd_timer, 21);
  EXPECT_EQ(h_.LogText().find("version mismatch"), std::string::npos);
}

TEST_F(InterfaceFileTest, ToolAddsToThePendingCommandsAndRefusesWhatWouldGoWrong) {
  const std::string path = h_.dir().Join("QUILAPI1.DAT");
  EXPECT_EQ(QueueInterfaceCommands(path, "1").pending, "1");
  // New commands go behind the pending ones with a comma between, so they are carried out in the
  // order they were added.
  EXPECT_EQ(QueueInterfaceCommands(path, "12 3,5 100").pending, "1,12 3,5 100");
  // An empty list, unknown or ignored functions, text for a number and empty items are refused
  // when they are queued, where the SysOp's tool can still report an error.
  for (const char* bad : {"", "99", "10", "abc 1", "1,,2", "1,", ",1"}) {
    EXPECT_FALSE(QueueInterfaceCommands(path, bad).error.empty()) << bad;
  }
  // 123 characters would fit alone, but with the 12 already pending and a comma they make 136.
  EXPECT_FALSE(QueueInterfaceCommands(path, "19 " + std::string(120, 'D')).error.empty());  // past 127
  config::InterfaceRecord record;
  const std::string bytes = FileBytes();
  ASSERT_EQ(config::DecodeInterfaceRecord(
                std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), &record),
            config::InterfaceDecode::kOk);
  // The refusals above must leave no trace: the file still holds exactly what was accepted before
  // them.
  EXPECT_EQ(record.commands, "1,12 3,5 100");

  WriteFile(config::EncodeInterfaceRecord({11, "", "5 1"}));
  const std::string old = FileBytes();
  EXPECT_NE(QueueInterfaceCommands(path, "1").error.find("version 11"), std::string::npos);
  EXPECT_EQ(FileBytes(), old);
}

TEST_F(InterfaceFileTest, CommandsAddedWhileTheFileIsCarriedOutStayForNextTime) {
  h_.dir().Write("NOTICE.T01", "Hello\r\n");
  // Runs while function 2 is still waiting for the caller's ENTER, so the file changes between its
  // reading and its writing back.
  h_.Expect("Press ENTER").Then([this] {
    EXPECT_TRUE(QueueInterfaceCommands(h_.dir().Join("QUILAPI1.DAT"), "6 33").error.empty());
  });
  h_.Send("\r");
  DoorWrites("2 NOTICE.T01");
  EXPECT_TRUE(h_.ScriptDone());
  // The added command is neither carried out in this pass nor wiped by the writing back; the next
  // call finds it.
  EXPECT_NE(h_.settings().kbd_timer, 33);
  door_writes_.clear();
  EXPECT_TRUE(ProcessWaitingInterfaceFile());
  EXPECT_EQ(h_.settings().kbd_timer, 33);
  EXPECT_FALSE(ProcessWaitingInterfaceFile());  // written back empty
}

}  // namespace
}  // namespace qo::node
