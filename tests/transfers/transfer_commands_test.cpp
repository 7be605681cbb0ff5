// The download and upload commands in a whole node under the fake clock: the
// protocol menu, a built-in Xmodem download to the engine's own receiver machine
// at the far end, the search over the current directory and the table, two
// directory groups, an external PROTOCOL definition (the program stood in for by
// the launch hook), the refusals, the counters, log lines and descriptions.
#include "transfers/transfer_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/session_harness.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "terminal/colour.h"
#include "transfers/external_programs.h"
#include "transfers/xmodem_engine.h"

namespace qo::transfers {
namespace {

// Each test runs in a fresh tree with FILES as the current directory and AREA as area 1 of the
// table. README.TXT lies in both with different contents, so a test can tell which copy was taken;
// ONLY.ZIP lies in AREA alone, and UP/KEEP.TXT is a file that an upload must not overwrite.
// External programs are not started: the launch hook records the command line and then runs
// whatever the test has put in program.
class Commands : public ::testing::Test {
 protected:
  // h is declared before cwd_, so the harness already exists when the directory to return to is
  // read.
  Commands() : cwd_(platform::CurrentFiles().CurrentDirectory()) {
    h.dir().Write("FILES/README.TXT", "readme");
    h.dir().Write("AREA/ONLY.ZIP", std::string(300, 'o'));
    h.dir().Write("AREA/README.TXT", "the area's copy");
    h.dir().Write("UP/KEEP.TXT", "ours");
    config::Settings& s = h.settings();
    s.upload_dir = h.dir().Join("UP");
    config::DirectoryArea area;
    area.path = h.dir().Join("AREA");
    area.levels = config::SingleLevel(0);
    (void)s.directories.Add(area);
    h.session().caller.security = 10;
    h.session().caller.allowed_minutes = 60;
    (void)platform::CurrentFiles().ChangeDirectory(h.dir().Join("FILES"));
    TransferServices& services = CurrentTransferServices();
    services = TransferServices{};
    services.run_program = [this](const std::string& command) {
      commands.push_back(command);
      if (program) program(command);
    };
  }
  // The services outlive the fixture and hold a lambda that captures it, so they are reset here.
  // The directory is changed back while h, destroyed after this body, still exists; the test's
  // tree is then no longer the current directory when it goes.
  ~Commands() override {
    CurrentTransferServices() = TransferServices{};
    (void)platform::CurrentFiles().ChangeDirectory(cwd_);
  }

  test::SessionHarness h;
  std::string cwd_;
  std::vector<std::string> commands;
  std::function<void(const std::string&)> program;
};

TEST_F(Commands, ProtocolMenuWithoutTheEngine) {
  h.settings().send_protocols.Add("XMODEM;rx %FILENAME%");
  h.settings().send_protocols.Add("ZIPPY;sz %FILENAME%");
  h.Expect("Press a key or ENTER for ").Send("4");
  EXPECT_EQ(ChooseProtocol('S'), '4');  // accepted, though not shown
  EXPECT_EQ(h.session().caller.protocol, '4');
  const std::string& got = h.Received();
  EXPECT_NE(got.find("Internals:  1 - ASCII\r\n            2 - Xmodem\r\n            3 - Xmodem-1K\r\n\r\n"
                     "Externals:  A - XMODEM\r\n            B - ZIPPY Batch\r\n\r\n\r\nPress a key or ENTER for " +
                     terminal::ColourSequence("BOLD", "GREEN", "BLACK") + "Xmodem : "),
            std::string::npos);
  EXPECT_EQ(got.find("4 - Xmodem-1KG"), std::string::npos);
  // Keys beyond 4 and letters beyond the definitions are not taken; ENTER takes the
  // remembered key, now 4.
  h.Expect("Xmodem-1KG: ").Send("7C\r");
  EXPECT_EQ(ChooseProtocol('S'), '4');
}

// The far end of a download: the engine's receiver machine.
struct FarReceiver {
  explicit FarReceiver(test::SessionHarness& h) : harness(h) {}
  // The harness calls this to let the far end act, and the result says whether it took anything
  // in. Until the start phrase arrives it only discards text, since menus are not protocol data;
  // the chunk with the phrase is answered with the receiver's opening bytes. After that each byte
  // goes to the machine.
  bool Step() {
    const std::string in = harness.TakeReceived();
    if (!started) {
      if (in.find("Start your transfer now") == std::string::npos) return false;
      started = true;
      harness.CallerSends(receiver.Start().send);
      return true;
    }
    bool moved = false;
    for (char c : in) {
      // Once the machine has finished, the remaining bytes are ordinary text from the board, not
      // protocol.
      if (receiver.finished()) break;
      const XmodemRequests* r = &receiver.OnByte(static_cast<uint8_t>(c));
      // The bytes to send are copied before BlockWritten is called, as that call may change what r
      // points to. The block is stored first and then reported as written, and the answers of both
      // calls go out in order.
      std::string out = r->send;
      if (r->write_data) {
        file.append(reinterpret_cast<const char*>(r->write_data), r->write_size);
        out += receiver.BlockWritten(true).send;
      }
      if (!out.empty()) harness.CallerSends(out);
      moved = true;
    }
    return moved;
  }
  test::SessionHarness& harness;
  XmodemReceiver receiver;
  std::string file;
  bool started = false;
};

TEST_F(Commands, XmodemDownloadFromTheCurrentDirectoryCountsAndLogs) {
  h.session().marked_files = {"README.TXT", "OTHER.ZIP"};
  FarReceiver far(h);
  h.Expect("Press a key or ENTER for ").Send("2");
  h.Expect("or ENTER for ").Send("\r");  // the first marked name
  h.Expect("Log Off after transfer? ").Send("N");
  h.SetFarEnd([&] { return far.Step(); }, [] { return -1; });
  h.Expect("File Transfer Completed").Send("\r");
  DownloadCommand();
  EXPECT_TRUE(h.ScriptDone());
  // The current directory's README.TXT, not the area's copy.
  EXPECT_EQ(far.file, "readme" + std::string(122, '\x1a'));
  const std::string& got = h.Received();
  EXPECT_NE(got.find("6 bytes in file(s)\r\n"), std::string::npos);
  // Six bytes fill one block: the receiver gets 6 + 122 = 128 bytes, the rest of the block being
  // 0x1A padding.
  EXPECT_NE(got.find("1 blocks in file.\r\nXmodem Send ready.\r\n<Ctrl X> aborts transfer.\r\n"
                     "Download time: 0 Minutes, 0 seconds.\r\n"),
            std::string::npos);
  EXPECT_NE(h.LogText().find("  XMODEM Download - README.TXT"), std::string::npos);
  EXPECT_EQ(h.session().caller.downloads, 1);
  // The name that was sent leaves the marked list, and the other stays for a later download.
  EXPECT_EQ(h.session().marked_files, std::vector<std::string>{"OTHER.ZIP"});
  EXPECT_EQ(platform::CurrentFiles().CurrentDirectory(), h.dir().Join("FILES"));
}

TEST_F(Commands, SearchTakesTheCurrentDirectoryFirstAndStopsAtTen) {
  std::vector<FoundTransferFile> found;
  ASSERT_TRUE(FindDownloadFiles({"README.TXT", "*.ZIP"}, &found));
  // README.TXT also lies in AREA, yet there are only two results: the copy in the current
  // directory hides the other. Directory -1 stands for the current directory and 1 for the first
  // area of the table.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].entry.name, "README.TXT");
  EXPECT_EQ(found[0].entry.directory, -1);
  EXPECT_EQ(found[1].entry.name, "ONLY.ZIP");
  EXPECT_EQ(found[1].entry.directory, 1);
  EXPECT_EQ(found[1].entry.size, 300);
  // Nothing from DATAPATH (here the data directory) for a caller without SysOp rights.
  h.dir().Write("SECRET.TXT", "x");
  (void)platform::CurrentFiles().ChangeDirectory(h.dir().path());
  found.clear();
  ASSERT_TRUE(FindDownloadFiles({"SECRET.TXT"}, &found));
  EXPECT_TRUE(found.empty());
  h.session().sysop_rights = true;
  ASSERT_TRUE(FindDownloadFiles({"SECRET.TXT"}, &found));
  EXPECT_EQ(found.size(), 1u);
  h.session().sysop_rights = false;
  (void)platform::CurrentFiles().ChangeDirectory(h.dir().Join("FILES"));
  for (int i = 0; i < 11; ++i) h.dir().Write("FILES/F" + std::to_string(i) + ".DAT", "x");
  found.clear();
  // Eleven files match, one more than the ten allowed, so the search returns false.
  EXPECT_FALSE(FindDownloadFiles({"*.DAT"}, &found));
}

TEST_F(Commands, RefusalsOfDownloadNames) {
  const struct {
    const char* key;
    const char* typed;
    const char* message;
  } cases[] = {
      {"2", "..\\UP\\KEEP.TXT\r", "* Cannot specify Drive or Directory *"},
      {"2", "*.TXT\r", "* Bad Filename *"},
      {"2", "NOTHERE.TXT\r", "* Cannot Find File *"},
      {"2", "QUILLOAK.EXE\r", "* Cannot Find File *"},
  };
  for (const auto& c : cases) {
    h.Expect("Press a key or ENTER for ").Send(c.key);
    h.Expect("Enter Filename to Download").Send(c.typed);
    h.Expect(c.message).Send("\r");
    DownloadCommand();
    EXPECT_TRUE(h.ScriptDone()) << c.message;
  }
  // The name is now on disk, so the refusal changes from not found to protected: a system name is
  // reported as protected only when the file exists.
  h.dir().Write("FILES/QUILLOAK.EXE", "x");
  h.Expect("Press a key or ENTER for ").Send("2");
  h.Expect("Enter Filename to Download").Send("QUILLOAK.EXE\r");
  h.Expect("* Protected File(s) *").Send("\r");
  DownloadCommand();
  EXPECT_TRUE(h.ScriptDone());
  EXPECT_EQ(h.session().caller.downloads, 0);
}

TEST_F(Commands, ExternalBatchInTwoGroupsStopsAtTheSecondWithQ) {
  h.settings().send_protocols.Add("ZIPPY;sz -b %filename% --port %PORT% %PORT%");
  h.Expect("Press a key or ENTER for ").Send("A");
  // One file comes from the current directory and one from AREA, so they form two groups with a
  // command each. The Q at the second group's prompt leaves only the first command run.
  h.Expect("[1] Enter Filename to Download: ").Send("README.TXT\r");
  h.Expect("[2] Enter Filename to Download: ").Send("ONLY.ZIP\r");
  h.Expect("[3] Enter Filename to Download: ").Send("\r");
  h.Expect("download or (").Send("\r");
  h.Expect("NEXT").Send("Q");
  h.Expect("File Transfer Completed").Send("\r");
  DownloadCommand();
  EXPECT_TRUE(h.ScriptDone());
  EXPECT_NE(h.Received().find("file areas, you will be required to initiate " +
                              terminal::ColourSequence("BOLD", "GREEN", "BLACK") + "[ 2 ]"),
            std::string::npos);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_NE(commands[0].find("sz -b 'README.TXT' --port 1 1"), std::string::npos) << commands[0];
  EXPECT_NE(commands[0].find("exec 2>"), std::string::npos);  // standard error off the line
  EXPECT_EQ(h.session().caller.downloads, 1);                 // once per command
  EXPECT_NE(h.LogText().find("  ZIPPY Batch Download - README.TXT"), std::string::npos);
  EXPECT_EQ(h.Received().find("auto-logoff is not available.\r\nLog Off"), std::string::npos);
}

TEST_F(Commands, CountersStopAt32767) {
  // 32767 is the largest signed 16-bit value, so one more would not fit such a field. The transfer
  // itself still goes through and is logged.
  h.session().caller.downloads = 32767;
  h.settings().send_protocols.Add("XMODEM;true %FILENAME%");
  h.Expect("Press a key or ENTER for ").Send("A");
  h.Expect("Enter Filename to Download").Send("README.TXT\r");
  h.Expect("Log Off after transfer? ").Send("N");
  h.Expect("File Transfer Completed").Send("\r");
  DownloadCommand();
  EXPECT_EQ(h.session().caller.downloads, 32767);
  EXPECT_NE(h.LogText().find("  XMODEM Download - README.TXT"), std::string::npos);
}

TEST_F(Commands, ASingleFileUploadRefusesAWildcardName) {
  h.Expect("Press a key or ENTER for ").Send("2");
  h.Expect("Enter Filename to Upload: ").Send("W*.TXT\r");
  h.Expect("* ERROR Creating - W*.TXT *").Send("\r");
  UploadCommand();
  EXPECT_TRUE(h.ScriptDone());
  // The refusal comes before the time limits are suspended, so there is nothing to resume.
  EXPECT_EQ(h.Received().find("Suspending Time Limits"), std::string::npos);
  EXPECT_FALSE(h.dir().Exists("UP/W*.TXT"));
}

TEST_F(Commands, UploadRefusesExistingPathsAndSystemNames) {
  h.settings().receive_protocols.Add("ZIPPY;rz");
  // The number in the prompt counts accepted names: four refusals leave it at (1), and only
  // $(RM).TXT moves it to (2), where ENTER ends the list.
  h.Expect("Press a key or ENTER for ").Send("A");
  h.Expect("Enter Filename(1) to Upload: ").Send("KEEP.TXT\r");
  h.Expect("Enter Filename(1) to Upload: ").Send("README.TXT\r");  // in the table's area
  h.Expect("Enter Filename(1) to Upload: ").Send("A:B.TXT\r");
  h.Expect("Enter Filename(1) to Upload: ").Send("QUILLOAK.LOG\r");
  h.Expect("Enter Filename(1) to Upload: ").Send("$(RM).TXT\r");  // a DOS name: quoted
  h.Expect("Enter Filename(2) to Upload: ").Send("\r");
  // Creates the file as a real receiving program would. Without it the upload would be reported as
  // unsuccessful and no description would be asked for.
  program = [&](const std::string&) { h.dir().Write("UP/$(RM).TXT", "new"); };
  h.Expect("Describe").Send("A new file\r\r");
  h.Expect("Resuming Time Limits").Send("\r");
  UploadCommand();
  EXPECT_TRUE(h.ScriptDone());
  const std::string& got = h.Received();
  EXPECT_NE(got.find("* KEEP.TXT - Already EXISTS! *"), std::string::npos);
  EXPECT_NE(got.find("* README.TXT - Already EXISTS! *"), std::string::npos);
  EXPECT_NE(got.find("* Can't specify path - A:B.TXT *"), std::string::npos);
  EXPECT_NE(got.find("* QUILLOAK.LOG - QUILLOAK system file *"), std::string::npos);
  EXPECT_NE(got.find("Suspending Time Limits"), std::string::npos);
  EXPECT_EQ(h.dir().Read("UP/KEEP.TXT"), "ours");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_NE(commands[0].find("rz"), std::string::npos);
  EXPECT_NE(h.LogText().find("  ZIPPY Batch Protocol Upload - $(RM).TXT"), std::string::npos);
  EXPECT_EQ(h.session().caller.uploads, 1);
  EXPECT_TRUE(h.dir().Exists("UP/UP.BBS") || h.dir().Exists("UP/FILES.BBS"));
}

// Drive C on the test's directory for one test.
struct BoardDrive {
  // Maps C: onto the test's tree so that host paths have a DOS form: FILES in the tree becomes
  // C:\FILES.
  explicit BoardDrive(const std::string& root) {
    platform::DriveMap map;
    EXPECT_TRUE(platform::MapDrive(map, 'C', root));
    platform::InstallDriveMap(map);
  }
  // An empty map replaces this one, so that later tests do not inherit the drive.
  ~BoardDrive() { platform::InstallDriveMap(platform::DriveMap{}); }
};

TEST_F(Commands, UploadInPlaceUsesTheCurrentDirectoryAndMissingFilesAreUnsuccessful) {
  const BoardDrive drive(h.dir().path());
  // Level 0 admits the caller, who has level 10, to uploads into the current directory, so
  // NOTE.TXT lands in FILES and not in UP.
  h.settings().upload_in_place = config::SingleLevel(0);
  h.Expect("Press a key or ENTER for ").Send("1");
  h.Expect("Enter Filename to Upload: ").Send("NOTE.TXT\r");
  h.Expect("Type *END* when done.").Send("hello there*END*");
  h.Expect("Describe").Send("A note\r\r");
  h.Expect("Resuming Time Limits").Send("\r");
  UploadCommand();
  EXPECT_TRUE(h.ScriptDone());
  EXPECT_EQ(h.dir().Read("FILES/NOTE.TXT"), "hello there");
  // The caller is shown the DOS form, never the host's path.
  EXPECT_NE(h.Received().find("Uploads will go to " + terminal::ColourSequence("RESET", "CYAN", "BLACK") +
                              "C:\\FILES\r\n"),
            std::string::npos)
      << h.Received();
  EXPECT_EQ(h.Received().find(h.dir().path()), std::string::npos);
  EXPECT_NE(h.LogText().find("  ASCII Upload - NOTE.TXT"), std::string::npos);

  // An external program that leaves no file behind.
  h.settings().receive_protocols.Add("XMODEM;rx %FILENAME%");
  h.Expect("Press a key or ENTER for ").Send("A");
  h.Expect("Enter Filename to Upload: ").Send("GONE.TXT\r");
  h.Expect("Resuming Time Limits").Send("\r");
  UploadCommand();
  EXPECT_NE(h.Received().find("* Upload - GONE.TXT - Unsuccessful! *"), std::string::npos);
  // The count is still 1 from the ASCII upload, as a missing file adds nothing. The only command
  // recorded is rx, because the ASCII upload is built in and launches no program.
  EXPECT_EQ(h.session().caller.uploads, 1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_NE(commands[0].find("rx 'GONE.TXT'"), std::string::npos);
}

TEST(ProtocolMacros, PassesCaseAndQuoting) {
  // Macro names match in either case. The rate 2400 fills %baud%, and the last argument is the one
  // that fills %UART% in the next check. File names are split at blanks and quoted one by one; the
  // trailing blank yields no empty name.
  EXPECT_EQ(ExpandProtocolMacros("dsz port %PORT% speed %baud% sz %filename%", 2400, 2, "A.ZIP B.ZIP ", 19200),
            "dsz port 2 speed 2400 sz 'A.ZIP' 'B.ZIP'");
  EXPECT_EQ(ExpandProtocolMacros("x %PORT% %PORT% %UART%", 1, 3, "", 57600), "x 3 3 57600");
  EXPECT_EQ(ExpandProtocolMacros("no macros here", 1, 1, "X", 1), "no macros here");
  // Only the first 80 characters are searched.
  const std::string far = std::string(90, 'x') + " %PORT%";
  // Ninety x characters and a blank put the macro at offset 91, beyond the part that is searched,
  // so the text comes back unchanged.
  EXPECT_EQ(ExpandProtocolMacros(far, 1, 1, "", 1), far);
  // An apostrophe cannot stand inside single quotes, so the quotes are closed, an escaped
  // apostrophe is added and they are opened again: the shell reads IT'S.ZIP as one word.
  EXPECT_EQ(ExpandProtocolMacros("sz %FILENAME%", 1, 1, "IT'S.ZIP ", 1), "sz 'IT'\\''S.ZIP'");
}

TEST(TransferChecks, SystemFilesAndEstimates) {
  // The match ignores case and depends on the extension too: QUILLOAK.EXE is a system file,
  // QUILLOAK.ZIP is not.
  EXPECT_TRUE(IsSystemFile("QUILLOAK.EXE"));
  EXPECT_TRUE(IsSystemFile("usrsfil.msg"));
  EXPECT_TRUE(IsSystemFile("TRAPDOOR.BAT"));
  EXPECT_FALSE(IsSystemFile("QUILLOAK.ZIP"));
  EXPECT_FALSE(IsSystemFile("GAME.EXE"));
  EXPECT_TRUE(HasPath("C:X") && HasPath("A\\B") && HasPath("A/B") && !HasPath("AB.TXT"));
  // 307200 bytes at ten bits each would take 1280 seconds at 2400 bits a second; the expected
  // estimate is 236 seconds longer.
  EXPECT_EQ(TransferSeconds(128 * 2400, 2400), 1516);
  EXPECT_EQ(TransferSeconds(0, 2400), 0);
}

}  // namespace
}  // namespace qo::transfers
