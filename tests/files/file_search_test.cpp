// The wildcard search over the drives of the table and the program directory:
// PROTECT refusals, area names, hidden directories, symbolic links, the walk's
// return to where it started, and the four-to-a-line listing with its refusals.
#include <gtest/gtest.h>

#include "file_world.h"
#include "files/file_search.h"
#include "platform/drives.h"

namespace qo::files {
namespace {

using testing::FileWorld;
using testing::Upper;

// GAME.ZIP lies in four places: games, a directory two levels below it, utils and secret. Only
// secret has a PROTECT entry, with level 100, so a plain caller should find three of them and the
// SysOp all four. Drive C covers the whole board directory, which lets the walk reach them all.
struct SearchWorld : FileWorld {
  SearchWorld() {
    platform::DriveMap map;
    EXPECT_TRUE(platform::MapDrive(map, 'C', h.dir().path()));
    platform::InstallDriveMap(map);
    WriteFile(games + "/GAME.ZIP", "zip");
    WriteFile(games + "/deep/er/GAME.ZIP", "zip");
    WriteFile(utils + "/GAME.ZIP", "zip");
    WriteFile(h.dir().path() + "/secret/GAME.ZIP", "zip");
    h.settings().defaults = config::SingleLevel(0);
    h.settings().protected_files.Add({Upper(h.dir().path() + "/secret"), config::SingleLevel(100)});
  }
  // The drive map is shared by the whole process, so it is emptied again when the world ends.
  ~SearchWorld() { platform::InstallDriveMap(platform::DriveMap{}); }
};

TEST(WildcardSearch, RefusalsFollowTheProtectEntries) {
  SearchWorld w;
  w.h.settings().protected_files.Add({"*.EXE", config::SingleLevel(0)});
  w.h.settings().protected_files.Add({"PRIVATE.*", config::SingleLevel(50)});
  // A search for everything is refused as soon as any PROTECT entry exists, with blanks around it
  // or not. Narrower patterns are refused when an entry covers them: GAME.EXE falls under *.EXE,
  // while *.ZIP meets no entry.
  EXPECT_TRUE(WildcardRefused("*.*"));
  EXPECT_TRUE(WildcardRefused(" *.* "));
  EXPECT_TRUE(WildcardRefused("GAME.EXE"));
  EXPECT_TRUE(WildcardRefused("PRIVATE.DOC"));
  EXPECT_FALSE(WildcardRefused("GAME.ZIP"));
  EXPECT_FALSE(WildcardRefused("*.ZIP"));
  w.h.session().sysop_rights = true;
  EXPECT_TRUE(WildcardRefused("*.*"));  // for everybody while PROTECT entries exist
  EXPECT_FALSE(WildcardRefused("PRIVATE.DOC"));
  // Setting the count to 0 empties the table, and with it goes the reason to refuse *.*.
  w.h.settings().protected_files.count = 0;
  EXPECT_FALSE(WildcardRefused("*.*"));

  w.h.session().sysop_rights = false;
  w.h.settings().protected_files.Add({"*.EXE", config::SingleLevel(0)});
  // The same refusal is now seen through the whole command, which stops before the walk and leaves
  // no "Searched" line in the log.
  w.h.Expect("Search: ").Send("*.*\r").Expect("Press ENTER").Send("\r");
  WildcardSearch();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.Saw(testing::kBoldRed + "\r\n* Protected File *\r\n\r\n"));
  EXPECT_TRUE(w.h.LogText().find("Searched") == std::string::npos);
}

TEST(WildcardSearch, WalksTheDrivesShowingAreasAndHidingProtectedDirectories) {
  SearchWorld w;
  std::filesystem::create_symlink(w.games, w.utils + "/loop");  // never followed
  // The directory is noted before the search, because the walk has to leave the caller where it
  // found them.
  const std::string start = FileWorld::Cwd();
  w.h.Expect("Search: ").Send("game.zip\r").Expect("Press ENTER").Send("\r");
  WildcardSearch();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_EQ(FileWorld::Cwd(), start);
  EXPECT_TRUE(w.Saw(testing::kCyan + "File Area = " + testing::kBoldCyan + "GAMES" + testing::kCyan +
                    ",  File Name = " + testing::kBoldCyan + "GAME.ZIP\r\n"));
  // Only a directory with an area name in the table is shown by that name; deeper ones, and utils,
  // whose entry has no name, appear as DOS paths.
  EXPECT_TRUE(w.Saw("\x1b[1;33;40mC:\\files\\games\\deep\\er\\GAME.ZIP\r\n"));
  EXPECT_TRUE(w.Saw("C:\\files\\utils\\GAME.ZIP\r\n"));
  EXPECT_FALSE(w.Saw("secret"));
  EXPECT_FALSE(w.Saw("loop"));
  // The three are games, deep/er and utils. Following the link would list the games files a second
  // time.
  EXPECT_EQ(w.Count("GAME.ZIP\r\n"), 3u);
  EXPECT_NE(w.h.LogText().find("  Searched - GAME.ZIP"), std::string::npos);

  w.h.session().sysop_rights = true;
  w.h.Expect("Search: ").Send("GAME.ZIP\r").Expect("Press ENTER").Send("\r");
  WildcardSearch();
  EXPECT_TRUE(w.Saw("C:\\secret\\GAME.ZIP\r\n"));
}

TEST(ProgramDirectory, FourItemsToALineWithoutDescriptionFiles) {
  SearchWorld w;
  std::filesystem::current_path(w.games);
  FileWorld::WriteFile(w.games + "/GAMES.BBS", "x");
  FileWorld::WriteFile(w.games + "/.hidden", "x");
  FileWorld::WriteFile(w.games + "/BIG.ZIP", std::string(3000, 'b'));
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) FileWorld::WriteFile(w.games + "/" + name, "");
  // An empty answer takes the *.* offered in the prompt. Here it is allowed although a PROTECT
  // entry exists, unlike in WildcardSearch.
  w.h.Expect("(*.*): ").Send("\r").Expect("Press ENTER").Send("\r");
  ProgramDirectory();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.Saw(testing::kCyan + "Current Directory is " + testing::kBoldCyan + "GAMES\r\n\r\n"));
  const std::string dot(1, '\xFA');
  // Each item is 19 columns wide, "A.TXT" 5, twelve fillers and "1K" 2, with a blank between
  // items. The fourth ends the line. A directory stands in brackets without a size, and 3000 bytes
  // round up to 3K.
  EXPECT_TRUE(w.Saw(testing::kCyan + "A.TXT" + std::string(12, '\xFA') + "1K B.TXT" + std::string(12, '\xFA') +
                    "1K BIG.ZIP" + std::string(10, '\xFA') + "3K C.TXT" + std::string(12, '\xFA') + "1K\r\n" +
                    "[deep]              GAME.ZIP" + std::string(9, '\xFA') + "1K \r\n"));
  EXPECT_FALSE(w.Saw("GAMES.BBS"));
  EXPECT_FALSE(w.Saw("hidden"));
}

TEST(ProgramDirectory, RefusesPathsAndTheUploadDirectory) {
  SearchWorld w;
  std::filesystem::current_path(w.games);
  w.h.Expect("(*.*): ").Send("..\\*.*\r").Expect("Press ENTER").Send("\r");
  ProgramDirectory();
  EXPECT_TRUE(w.Saw(testing::kBoldRed + "* Cannot specify Drive or Directory *\r\n\r\n"));
  w.h.settings().upload_dir = Upper(w.games);
  w.h.settings().defaults = config::SingleLevel(32767);
  // In the upload directory the refusal comes before the question for a pattern, so only the ENTER
  // is scripted.
  w.h.Expect("Press ENTER").Send("\r");
  ProgramDirectory();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.Saw("* (P)rogram Directory not available here *\r\n\r\n"));
}

}  // namespace
}  // namespace qo::files
