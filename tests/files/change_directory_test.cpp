// ChangeDirectory and EnterDirectory through a scripted caller: the built-in list,
// numbers and names, passwords, the protection of typed directories, the start and
// DATAPATH directories, and LogNewDrive over the drive map.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "file_world.h"
#include "files/change_directory.h"
#include "platform/drives.h"

namespace qo::files {
namespace {

using testing::FileWorld;
using testing::Upper;

TEST(ChangeDirectory, ListShowsEntriesAndANumberEntersOne) {
  FileWorld w;
  // The script is laid out before the call, because ChangeDirectory takes its answers from it
  // while it runs. ScriptDone then tells whether the expected prompts came and were answered.
  w.h.Expect("ENTER to exit: ").Send("1\r");
  ChangeDirectory();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_EQ(FileWorld::Cwd(), w.games);
  EXPECT_TRUE(w.Saw(testing::kCyan + "Current Directory is " + testing::kBoldCyan));
  EXPECT_TRUE(w.Saw("        Directories                     Descriptions\r\n"
                    "        -----------                     ------------\r\n"));
  // The dashes fill up the name column: "GAMES " has 6 characters, 23 dashes bring it to 29 and
  // the ">" ends it at 30.
  EXPECT_TRUE(w.Saw(testing::kGreen + "  [" + testing::kBoldGreen + "1" + testing::kGreen + "] - " +
                    testing::kCyan + "GAMES " + std::string(23, '-') + ">  Games to play\r\n"));
  // An entry without a name shows its directory, without a description no dashes.
  std::string dos = "C:" + w.utils;
  // The caller sees a DOS path cut to 25 characters. "C:" takes two of them, which leaves 23 for
  // the directory itself.
  std::replace(dos.begin(), dos.end(), '/', '\\');
  EXPECT_TRUE(w.Saw("] - " + testing::kCyan + dos.substr(0, 25) + " \r\n"));
}

// The table holds two entries, so 0 and 3 fall outside it. 00009 has five digits and still counts
// as a number, while six digits would make it a directory name. Such a number is no error to the
// caller: the list comes again without a message to confirm.
TEST(ChangeDirectory, NumbersOutsideTheTableShowTheScreenAgain) {
  for (const char* answer : {"0\r", "3\r", "00009\r"}) {
    SCOPED_TRACE(answer);
    FileWorld w;
    w.h.Expect("ENTER to exit: ").Send(answer);
    w.h.Expect("ENTER to exit: ").Send("\r");
    ChangeDirectory();
    EXPECT_TRUE(w.h.ScriptDone());
    EXPECT_EQ(w.Count("Current Directory is "), 2u);
    EXPECT_EQ(FileWorld::Cwd(), w.h.dir().path());
  }
}

TEST(ChangeDirectory, WithoutDirectoriesOnlyTheCurrentDirectoryIsShown) {
  FileWorld w;
  // With an empty table even 1 is out of range and brings the screen back. The word looked for
  // below is the list's heading; the "Current Directory is" line cannot match it, as it has no
  // plural.
  w.h.settings().directories.count = 0;
  w.h.Expect("ENTER to exit: ").Send("1\r");
  w.h.Expect("ENTER to exit: ").Send("\r");
  ChangeDirectory();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_FALSE(w.Saw("Directories"));
}

TEST(ChangeDirectory, OtherAnswersAreTypedDirectories) {
  // A negative number, one above 32767 or of six digits names a directory.
  for (const char* answer : {"-1", "32768", "000001"}) {
    SCOPED_TRACE(answer);
    FileWorld w;
    w.h.Expect("ENTER to exit: ").Send(std::string(answer) + "\r");
    // A typed directory that fails ends the call after its message, so no second list prompt is
    // scripted, unlike for a number outside the table. Had 000001 been read as the number 1, the
    // caller would now stand in the games directory.
    w.h.Expect("Press ENTER").Send("\r");
    ChangeDirectory();
    EXPECT_TRUE(w.h.ScriptDone());
    EXPECT_TRUE(w.Saw(testing::kBoldRed + "* Bad Directory *\r\n\r\n"));
    EXPECT_EQ(FileWorld::Cwd(), w.h.dir().path());
  }
}

TEST(ChangeDirectory, AnAreaNameIsItsEntryAndAFailedListAsksAgain) {
  FileWorld w;
  // The level is above the caller's own. That hides the entry from the list and also closes it to
  // a caller who knows its name, whose only answer is the screen again, with no hint that the area
  // exists.
  w.h.settings().directories[0].levels = config::SingleLevel(50);
  w.h.Expect("ENTER to exit: ").Send("games\r");  // not allowed: the screen again
  w.h.Expect("ENTER to exit: ").Send("\r");
  ChangeDirectory();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_EQ(FileWorld::Cwd(), w.h.dir().path());
  EXPECT_EQ(w.Count("Current Directory is "), 2u);
  EXPECT_FALSE(w.Saw("GAMES " + std::string(23, '-')));  // hidden from the list
  // A level equal to the entry's is enough. The check for the hidden row has to stand before this
  // point, since the next call lists the area. The name is found in small letters as well as in
  // capitals.
  w.h.session().caller.security = 50;
  w.h.Expect("ENTER to exit: ").Send("GAMES\r");
  ChangeDirectory();
  EXPECT_EQ(FileWorld::Cwd(), w.games);
}

TEST(EnterDirectory, TypedDirectoriesFollowProtectAndDefaults) {
  FileWorld w;
  // DEFAULTS is 32767: a typed directory no PROTECT entry names stays closed,
  // even when it is a table directory.
  w.h.Expect("Press ENTER").Send("\r");
  // The second argument is false for a directory the caller typed and true for one that comes from
  // the table. Only the typed kind has to be opened by PROTECT or DEFAULTS.
  EXPECT_FALSE(EnterDirectory(Upper(w.games), false));
  EXPECT_TRUE(w.Saw(testing::kBoldRed + "* Protected Directory *\r\n\r\n"));
  EXPECT_EQ(FileWorld::Cwd(), w.h.dir().path());
  // The same path now has a PROTECT entry, whose level 10 counts in place of the 32767 of
  // DEFAULTS.
  w.h.settings().protected_files.Add({Upper(w.games), config::SingleLevel(10)});
  EXPECT_TRUE(EnterDirectory(Upper(w.games), false));
  EXPECT_EQ(FileWorld::Cwd(), w.games);
  // "..", a symbolic link out of the board and shell characters are all refused.
  std::filesystem::create_symlink("/etc", w.games + "/out");
  // Each refusal waits for ENTER, so three refusals need three answers queued ahead.
  w.h.Expect("Press ENTER").Send("\r").Expect("Press ENTER").Send("\r").Expect("Press ENTER").Send("\r");
  EXPECT_FALSE(EnterDirectory("..", false));
  EXPECT_FALSE(EnterDirectory("OUT", false));
  EXPECT_FALSE(EnterDirectory("`touch x`;$(id)", false));
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_EQ(FileWorld::Cwd(), w.games);
  // The count takes in the first refusal of the games directory above. Two of the three refusals
  // just made are therefore "Protected" and the remaining one is "Bad".
  EXPECT_EQ(w.Count("* Protected Directory *"), 3u);
  EXPECT_EQ(w.Count("* Bad Directory *"), 1u);
  // The current directory is still games, so a shell that ran the typed text would have left its
  // file x here.
  EXPECT_FALSE(std::filesystem::exists(w.games + "/x"));
}

TEST(EnterDirectory, StartAndDataDirectoriesOpenOnlyToTheSysop) {
  FileWorld w;
  const std::string data = w.h.dir().path() + "/data";
  std::filesystem::create_directories(data);
  w.h.settings().data_path = Upper(data);
  // Level 0 in DEFAULTS and in the PROTECT entry would let the caller in by level. What still
  // refuses these two directories is the separate rule for the start and DATAPATH directories.
  w.h.settings().defaults = config::SingleLevel(0);
  w.h.settings().protected_files.Add({Upper(data), config::SingleLevel(0)});
  // This shows that level 0 does open a typed directory, and it moves the caller away from the
  // start directory, so that the check after the refusals can tell that neither of them moved
  // anything.
  ASSERT_TRUE(EnterDirectory(Upper(w.games), false));
  w.h.Expect("Press ENTER").Send("\r").Expect("Press ENTER").Send("\r");
  EXPECT_FALSE(EnterDirectory(Upper(data), false));
  EXPECT_FALSE(EnterDirectory(Upper(w.h.dir().path()), false));
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_EQ(FileWorld::Cwd(), w.games);
  w.h.session().sysop_rights = true;
  EXPECT_TRUE(EnterDirectory(Upper(data), false));
  EXPECT_TRUE(EnterDirectory(Upper(w.h.dir().path()), false));
}

TEST(EnterDirectory, PasswordIsAskedOnceForTwoEntries) {
  for (const char* typed : {"first\r", "SECOND\r", "wrong\r"}) {
    SCOPED_TRACE(typed);
    FileWorld w;
    w.h.settings().dir_passwords.Add({Upper(w.games), "FIRST"});
    // Both entries name the same directory. One answer is compared with both passwords, so either
    // opens it and the caller is not asked twice. Small letters match too: "first" passes for
    // FIRST.
    w.h.settings().dir_passwords.Add({Upper(w.games), "SECOND"});
    w.h.Expect("Enter Directory Password: ").Send(typed);
    const bool wrong = std::string(typed) == "wrong\r";
    // Only a refusal stops for ENTER; with a right password the call returns at once.
    if (wrong) w.h.Expect("Press ENTER").Send("\r");
    EXPECT_EQ(EnterDirectory(Upper(w.games), true), !wrong);
    EXPECT_TRUE(w.h.ScriptDone());
    EXPECT_EQ(w.Count("Enter Directory Password: "), 1u);
    EXPECT_FALSE(w.Saw("SECOND\r"));  // the answer is echoed as stars
    EXPECT_EQ(FileWorld::Cwd(), wrong ? w.h.dir().path() : w.games);
    if (wrong) {
      EXPECT_TRUE(w.Saw(testing::kBoldRed + "\r\n* Access DENIED! *\a\r\n"));
      EXPECT_NE(w.h.LogText().find(Upper(w.games)), std::string::npos);
    } else {
      EXPECT_NE(w.h.LogText().find("  * Changed to Protected Dir - " + Upper(w.games) + " *"), std::string::npos);
    }
  }
}

TEST(EnterDirectory, BadTableEntryNamesTheSysop) {
  FileWorld w;
  w.h.Expect("Press ENTER").Send("\r");
  // The path comes as a table entry, so the fault lies in the board's setup. The message therefore
  // names the SysOp to tell, where a typed path gets a plain "Bad Directory".
  EXPECT_FALSE(EnterDirectory("/NO/SUCH/PLACE", true));
  EXPECT_TRUE(w.Saw(testing::kBoldRed + "\r\n* Bad Directory - please tell SAM SYSOP *\r\n"));
}

// With drive C on the board's directory a caller, the SysOp too, sees only DOS
// names; ".." at the drive's root leads nowhere and is refused.
TEST(EnterDirectory, TheBoardsDrivesBoundTypedPathsAndTheNamesShown) {
  FileWorld w;
  platform::DriveMap map;
  ASSERT_TRUE(platform::MapDrive(map, 'C', w.h.dir().path()));
  platform::InstallDriveMap(map);
  // SysOp rights take the protection levels out of play, so the refusal of ".." can come only from
  // the edge of the drive.
  w.h.session().sysop_rights = true;
  w.h.Expect("ENTER to exit: ").Send("..\r");
  w.h.Expect("Press ENTER").Send("\r");
  ChangeDirectory();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.Saw("Current Directory is " + testing::kBoldCyan + "C:\\\r\n"));
  EXPECT_TRUE(w.Saw(testing::kBoldRed + "* Bad Directory *\r\n\r\n"));
  EXPECT_EQ(FileWorld::Cwd(), w.h.dir().path());
  EXPECT_TRUE(EnterDirectory("files\\games", false));
  EXPECT_EQ(CallerPathName(FileWorld::Cwd()), "C:\\files\\games");
  // From games the two steps lead through files to the root of C. Going up is allowed as long as
  // the path ends on the drive; one step more is what the first answer of this test tried.
  EXPECT_TRUE(EnterDirectory("..\\..", false));  // back at the root: still on C
  EXPECT_EQ(FileWorld::Cwd(), w.h.dir().path());
  // A directory on no drive (a configured one outside C) shows its name alone.
  EXPECT_EQ(CallerPathName("/srv/elsewhere/UPLOADS"), "UPLOADS");
  // The whole output is searched, so the host's real path may not turn up in any prompt, message
  // or list.
  EXPECT_EQ(w.h.Received().find(w.h.dir().path()), std::string::npos);
  // The installed map outlives this test's objects, so an empty one is put in its place for the
  // tests that follow.
  platform::InstallDriveMap(platform::DriveMap{});
}

TEST(EnterDirectory, ADriveLetterOfAnotherDriveNeedsL) {
  FileWorld w;
  platform::DriveMap map = platform::DefaultDriveMap();
  ASSERT_TRUE(platform::MapDrive(map, 'F', w.utils));
  platform::InstallDriveMap(map);
  // With level 0 in DEFAULTS the refusal below cannot come from a level: it is the other drive's
  // letter that is turned away, and the caller stays where they are.
  w.h.settings().defaults = config::SingleLevel(0);
  w.h.Expect("Press ENTER").Send("\r");
  EXPECT_FALSE(EnterDirectory("F:\\", false));
  EXPECT_TRUE(w.Saw("* Use (L) to log new drive *"));
  EXPECT_EQ(FileWorld::Cwd(), w.h.dir().path());
  // LogNewDrive: a letter beyond the last drive, a protected one, then F itself.
  w.h.settings().protected_files.Add({"F", config::SingleLevel(20)});
  // The drive prompt takes a single key, so no ENTER is sent after the letter. The "f" sent later
  // is a small letter and still finds drive F.
  w.h.Expect("Drive letter: ").Send("z").Expect("Press ENTER").Send("\r");
  LogNewDrive();
  w.h.Expect("Drive letter: ").Send("f").Expect("Press ENTER").Send("\r");
  LogNewDrive();
  EXPECT_TRUE(w.Saw(testing::kBoldRed + "* Missing Drive *\r\n\r\n"));
  EXPECT_TRUE(w.Saw(testing::kBoldRed + "* Protected Drive *\r\n\r\n"));
  // Security 20 just meets the level of the entry. Success shows no message to confirm, and the
  // caller lands in the directory that F is mapped to.
  w.h.session().caller.security = 20;
  w.h.Expect("Drive letter: ").Send("f");
  LogNewDrive();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_EQ(FileWorld::Cwd(), w.utils);
  platform::InstallDriveMap(platform::DriveMap{});
}

}  // namespace
}  // namespace qo::files

namespace qo::files {
namespace {

TEST(ChangeDirectory, ChangeMenuScreensStandInForTheListUnlessExpert) {
  testing::FileWorld w;
  w.h.dir().Write("CHANGE.T00", "Pick an area: 1 games, 2 utilities\r\n");
  w.h.dir().Write("BOSS.T00", "The SysOp's own screen\r\n");
  // The entries name the screens without their extension. BOSS stands first but asks for level
  // 100, so it is passed over and the next entry the caller may see is shown.
  w.h.settings().change_menu.Add({"BOSS", config::SingleLevel(100)});
  w.h.settings().change_menu.Add({"CHANGE", config::SingleLevel(0)});
  w.h.session().sysop_rights = true;  // strict: SysOp rights do not pass level 100
  // The screen replaces only the look of the list. The numbers still belong to the directory
  // table, so 2 enters its second entry, utils.
  w.h.Expect("ENTER to exit: ").Send("2\r");
  ChangeDirectory();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.Saw("Pick an area"));
  EXPECT_FALSE(w.Saw("SysOp's own"));
  EXPECT_FALSE(w.Saw("Current Directory is "));
  EXPECT_EQ(testing::FileWorld::Cwd(), w.utils);
  // An expert gets the built-in list in spite of the configured screens. Its heading was checked
  // to be missing after the first call, so finding it now proves that the second call wrote it.
  w.h.session().caller.expert = true;
  w.h.Expect("ENTER to exit: ").Send("\r");
  ChangeDirectory();
  EXPECT_TRUE(w.Saw("Current Directory is "));
}

}  // namespace
}  // namespace qo::files
