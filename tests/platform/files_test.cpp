// The files service on a real directory tree: names resolved without regard to
// case, "\" and drive letters, DOS names and wildcards, the directory search, the
// everyday operations, and the forwarding fake that fails the Nth call.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/temp_dir.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/faulty_files.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/path_resolve.h"

namespace qo::platform {
namespace {

// Runs the path, drive, wildcard and file calls against a temporary directory tree, then compares
// what they report with what is really on disk. Most tests write a name in one case and ask for it
// in another, often with backslashes, so an answer is right only if it carries the spelling on
// disk. The fixture builds the tree before each of its tests and clears the installed drive map
// afterwards. Drive map, current directory and installed files service are shared by the process,
// so a test that changes one has to put it back.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::string Backslashed(std::string s) {
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

class FilesTest : public ::testing::Test {
 protected:
  // The two directories under Both differ only in case, so the tree needs a file system that tells
  // case apart; on another one they would be a single directory and nothing would be ambiguous.
  void SetUp() override {
    dir.Write("Files/Games/game.zip", "12345");
    std::filesystem::create_directories(dir.Join("Both/GAMES"));
    std::filesystem::create_directories(dir.Join("Both/games"));
  }
  // The map outlives the fixture, and its directories vanish with the temporary tree. An empty map
  // brings back the default, C: at the root.
  void TearDown() override { InstallDriveMap(DriveMap{}); }
  test::TempDir dir;
};

TEST_F(FilesTest, PathsResolveWithoutRegardToCase) {
  const std::string games = dir.Join("Files/Games");
  for (const std::string& asked :
       {games, Upper(games), Backslashed(Upper(games)), Upper(games) + "/", dir.Join("files//GAMES")}) {
    const ResolvedPath r = ResolvePath(asked);
    EXPECT_EQ(r.result, Resolution::kFound) << asked;
    EXPECT_EQ(r.host_path, games) << asked;
  }
  const ResolvedPath file = ResolvePath(Upper(dir.Join("files/games/GAME.ZIP")));
  EXPECT_EQ(file.result, Resolution::kFound);
  EXPECT_EQ(file.host_path, dir.Join("Files/Games/game.zip"));
}

TEST_F(FilesTest, ExactNameWinsAndAmbiguousNameIsRefused) {
  EXPECT_EQ(ResolvePath(dir.Join("Both/GAMES")).host_path, dir.Join("Both/GAMES"));
  EXPECT_EQ(ResolvePath(dir.Join("BOTH/games")).host_path, dir.Join("Both/games"));
  // GaMeS equals neither GAMES nor games exactly and matches both without case, so no choice is
  // made. Callers see ENOENT, as if the name did not exist, and the same refusal holds when the
  // doubtful name is a directory in the middle of a path.
  const ResolvedPath r = ResolvePath(dir.Join("Both/GaMeS"));
  EXPECT_EQ(r.result, Resolution::kAmbiguous);
  EXPECT_EQ(ResolutionError(r.result), ENOENT);
  EXPECT_EQ(ResolvePath(dir.Join("Both/GaMeS/X.ZIP")).result, Resolution::kAmbiguous);
  EXPECT_FALSE(DirectoryExists(dir.Join("Both/GaMeS")));
}

TEST_F(FilesTest, NewNamesKeepTheirSpellingAndMissingDirectoriesFail) {
  // Only the last part may be new. The directories before it still take their spelling from disk,
  // so FILES\GAMES\NEW.TXT becomes Files/Games/NEW.TXT.
  const ResolvedPath fresh = ResolvePath(Upper(dir.Join("Files/Games")) + "\\NEW.TXT");
  EXPECT_EQ(fresh.result, Resolution::kNewName);
  EXPECT_EQ(fresh.host_path, dir.Join("Files/Games/NEW.TXT"));
  EXPECT_EQ(ResolvePath(dir.Join("NOPE/X.TXT")).result, Resolution::kMissingDirectory);
  // An ordinary file in the middle of a path counts as a missing directory.
  EXPECT_EQ(ResolvePath(dir.Join("Files/Games/game.zip/X")).result,
            Resolution::kMissingDirectory);
  EXPECT_EQ(HostFileName(dir.Join("NOPE/X.TXT")), "");
}

TEST_F(FilesTest, DrivesMapLettersToDirectories) {
  DriveMap map;
  ASSERT_TRUE(MapDrive(map, 'f', dir.Join("Files") + "\\"));
  ASSERT_TRUE(MapDrive(map, 'C', "/"));
  EXPECT_FALSE(MapDrive(map, '1', "/tmp"));
  EXPECT_FALSE(MapDrive(map, 'D', ""));
  InstallDriveMap(map);

  // F:GAMES has no separator after the colon and still starts at the directory mapped to F, not at
  // the current directory.
  for (const char* asked : {"F:\\GAMES", "f:\\games\\", "F:GAMES", "F:/Games"}) {
    const ResolvedPath r = ResolvePath(asked);
    EXPECT_EQ(r.result, Resolution::kFound) << asked;
    EXPECT_EQ(r.host_path, dir.Join("Files/Games")) << asked;
  }
  EXPECT_EQ(ResolvePath("F:\\").host_path, dir.Join("Files"));
  EXPECT_EQ(ResolvePath("Q:\\GAMES").result, Resolution::kBadDrive);
  EXPECT_EQ(ResolutionError(Resolution::kBadDrive), ENODEV);
  EXPECT_TRUE(FileExists("F:\\GAMES\\GAME.ZIP"));

  // C: is mapped to the root and so holds this directory too; the drive with the closer directory,
  // F, has to win.
  EXPECT_EQ(DriveHolding(map, dir.Join("Files/Games")), 'F');
  EXPECT_EQ(DriveHolding(map, dir.Join("Filesystem")), 'C');  // a prefix is no parent
  EXPECT_EQ(DosPathOf(map, dir.Join("Files/Games")), "F:\\Games");
  EXPECT_EQ(DosPathOf(map, dir.Join("Files")), "F:\\");

  // The current directory belongs to the whole process, so it is saved here and restored at the
  // end of the test.
  const std::string before = CurrentFiles().CurrentDirectory();
  ASSERT_EQ(CurrentFiles().ChangeDirectory(dir.Join("Files/Games")), 0);
  EXPECT_EQ(CurrentDrive(map), 'F');
  ASSERT_EQ(CurrentFiles().ChangeDirectory("/"), 0);
  EXPECT_EQ(CurrentDrive(map), 'C');
  DriveMap only_f;
  ASSERT_TRUE(MapDrive(only_f, 'F', dir.Join("Files")));
  // The current directory is the root, which lies outside the one mapped directory, so there is no
  // current drive to name.
  EXPECT_EQ(CurrentDrive(only_f), std::nullopt);
  ASSERT_EQ(CurrentFiles().ChangeDirectory(before), 0);
}

TEST_F(FilesTest, WithoutDriveLinesThereIsDriveCAtRoot) {
  InstallDriveMap(DriveMap{});
  EXPECT_EQ(DriveDirectory(CurrentDriveMap(), 'C'), "/");
  EXPECT_EQ(DriveDirectory(CurrentDriveMap(), 'D'), std::nullopt);
  EXPECT_EQ(ResolvePath("C:" + Backslashed(Upper(dir.Join("Files/Games")))).host_path,
            dir.Join("Files/Games"));
  EXPECT_EQ(DosPathOf(CurrentDriveMap(), "/srv/bbs"), "C:\\srv\\bbs");
}

TEST(DosNames, ValidAndInvalidNames) {
  struct {
    const char* name;
    bool valid;
    bool with_wildcards;
  } const cases[] = {
      {"GAME.ZIP", true, true},      {"game.zip", true, true},       {"A", true, true},
      {"ABCDEFGH.IJK", true, true},  {"_-!#$%&'.()@", true, true},   {"^{}~", true, true},
      {"README", true, true},        {"", false, false},             {".", false, false},
      {"..", false, false},          {"A/B", false, false},          {"A\\B", false, false},
      {"C:GAME", false, false},      {"TOOLONGNAME.TXT", false, false},
      {"ABCDEFGHI", false, false},   {"GAME.ZIPX", false, false},    {"GAME.", false, false},
      {".ZIP", false, false},        {"A.B.C", false, false},        {"MY GAME", false, false},
      {"A+B", false, false},         {"A\x82", false, false},        {"*.ZIP", false, true},
      {"NODE?.FLG", false, true},    {"*.*", false, true},
  };
  // Each name is checked twice, as a plain name and as a pattern. The two answers differ only for
  // names holding * or ?, such as NODE?.FLG.
  for (const auto& c : cases) {
    EXPECT_EQ(IsDosFileName(c.name), c.valid) << c.name;
    EXPECT_EQ(IsDosFileName(c.name, true), c.with_wildcards) << c.name;
  }
}

// Base name and extension are matched apart. A * fills the rest of its part, so whatever follows
// it there is ignored: A*B.* takes AXYZ.TXT. A ? may also stand for nothing at the end of a part,
// so NODE?.FLG takes NODE.FLG. A pattern part that is too long is cut, LONGFILENAME to LONGFILE,
// while a file whose own name is not a DOS name never matches, not even *.*.
TEST(DosNames, WildcardsMatchAsDos) {
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } const cases[] = {
      {"*.ZIP", "game.zip", true},      {"*.ZIP", "GAME.ARC", false},
      {"*.zip", "GAME.ZIP", true},      {"*.*", "README", true},
      {"*.*", "GAME.ZIP", true},        {"*", "README", true},
      {"*", "GAME.ZIP", false},         {"*.", "README", true},
      {"*.", "GAME.ZIP", false},        {"NODE?.FLG", "NODE3.FLG", true},
      {"NODE?.FLG", "NODE.FLG", true},  {"NODE?.FLG", "NODE12.FLG", false},
      {"A?", "A", true},                {"?", "AB", false},
      {"A*B.*", "AXYZ.TXT", true},      {"A*B.*", "A", true},
      {"A*B.*", "BA.TXT", false},       {"*A.TXT", "ZZZ.TXT", true},
      {"G*.Z*", "GAME.ZIP", true},      {"G*.Z*", "GAME.ARJ", false},
      {"GAME.ZIP", "game.zip", true},   {"GAME.ZIP", "GAME.ZI", false},
      {"LONGFILENAME.TXT", "LONGFILE.TXT", true},
      {"*.*", "archive.tar.gz", false}, {"*.*", ".profile", false},
      {"*.*", "long file.txt", false},  {".", "A", false},
      {"", "A", false},                 {"*/*", "A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

TEST_F(FilesTest, FindFilesListsMatchesWithSizeDateAndAttributes) {
  dir.Write("Files/Games/Other.ZIP", "1");
  dir.Write("Files/Games/README", "readme");
  dir.Write("Files/Games/archive.tar.gz", "x");
  std::filesystem::create_directories(dir.Join("Files/Games/SUB.ZIP"));
  const std::string ro = dir.Write("Files/Games/LOCKED.ZIP", "");
  // Without write permission the file must come back with the read-only attribute.
  ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);

  std::vector<FoundFile> found;
  ASSERT_EQ(FindFiles(Backslashed(Upper(dir.Join("Files/Games"))) + "\\*.ZIP", 0, &found), 0);
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f.name);
  // The order ignores case: game.zip comes before LOCKED.ZIP, where plain byte order would put the
  // capitals first. SUB.ZIP is missing because directories are listed only on request.
  EXPECT_EQ(names, (std::vector<std::string>{"game.zip", "LOCKED.ZIP", "Other.ZIP"}));
  EXPECT_EQ(found[0].size, 5u);
  EXPECT_EQ(found[0].attributes, 0);
  EXPECT_EQ(found[1].attributes, kAttrReadOnly);
  EXPECT_GE(found[0].modified.year, 2020);

  // Asking for directories adds them to the ordinary files: the three archives plus SUB.ZIP make
  // four. The vector is used again without clearing, so each search has to replace its old
  // content.
  ASSERT_EQ(FindFiles(dir.Join("Files/Games/*.ZIP"), kAttrDirectory, &found), 0);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[3].name, "SUB.ZIP");
  EXPECT_EQ(found[3].attributes, kAttrDirectory);

  ASSERT_EQ(FindFiles(dir.Join("Files/Games/*.*"), 0, &found), 0);
  EXPECT_EQ(found.size(), 4u);  // not archive.tar.gz, not SUB.ZIP
  // No match in an existing directory is success with an empty list; only a missing directory is
  // an error.
  ASSERT_EQ(FindFiles(dir.Join("Files/Games/*.ARC"), 0, &found), 0);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(FindFiles(dir.Join("Nope/*.*"), 0, &found), ENOENT);

  DriveMap map;
  ASSERT_TRUE(MapDrive(map, 'F', dir.Join("Files")));
  InstallDriveMap(map);
  ASSERT_EQ(FindFiles("F:\\GAMES\\GAME.ZIP", 0, &found), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "game.zip");
}

TEST_F(FilesTest, EverydayOperationsUseTheExistingSpelling) {
  const std::string log = Upper(dir.Join("Files")) + "\\QUILOAK1.LOG";
  dir.Write("Files/quiloak1.log", "old\r\n");
  // The log is asked for in capitals but exists in small letters. Appending must reach the
  // existing file, since a second one differing only in case would make later lookups ambiguous.
  ASSERT_EQ(AppendToFile(log, "new\r\n"), 0);
  EXPECT_EQ(dir.Read("Files/quiloak1.log"), "old\r\nnew\r\n");
  EXPECT_FALSE(dir.Exists("Files/QUILOAK1.LOG"));
  std::string content;
  ASSERT_EQ(ReadWholeFile(log, &content), 0);
  EXPECT_EQ(content, "old\r\nnew\r\n");

  ASSERT_EQ(CreateFileWithLine(dir.Join("FILES/NODE1.FLG"), "Node 1 is running"), 0);
  EXPECT_EQ(dir.Read("Files/NODE1.FLG"), "Node 1 is running\r\n");
  // Creating over an existing file replaces its content and keeps its first spelling, NODE1.FLG.
  ASSERT_EQ(CreateFileWithLine(dir.Join("FILES/node1.flg"), "again"), 0);
  EXPECT_EQ(dir.Read("Files/NODE1.FLG"), "again\r\n");
  EXPECT_TRUE(FileExists(dir.Join("files/Node1.Flg")));
  EXPECT_FALSE(FileExists(dir.Join("Files/Games")));

  // The target exists as quiloak1.log, so the rename is refused although the spelling differs. The
  // bare POSIX rename would replace a target without asking.
  EXPECT_EQ(RenameFile(dir.Join("Files/NODE1.FLG"), dir.Join("FILES/QUILOAK1.LOG")), EEXIST);
  ASSERT_EQ(RenameFile(dir.Join("Files/NODE1.FLG"), dir.Join("FILES/NODE2.FLG")), 0);
  EXPECT_EQ(dir.Read("Files/NODE2.FLG"), "again\r\n");
  EXPECT_EQ(RenameFile(dir.Join("Files/NODE1.FLG"), dir.Join("Files/X")), ENOENT);

  ASSERT_EQ(DeleteFile(dir.Join("FILES/NODE2.FLG")), 0);
  EXPECT_FALSE(dir.Exists("Files/NODE2.FLG"));
  EXPECT_EQ(DeleteFile(dir.Join("FILES/NODE2.FLG")), ENOENT);
  EXPECT_EQ(ReadWholeFile(dir.Join("NOPE"), &content), ENOENT);
  EXPECT_EQ(WriteWholeFile(dir.Join("NOPE/X"), "x"), ENOENT);
  EXPECT_EQ(WriteWholeFile(dir.Join("Files/Games"), "x"), EISDIR);
}

TEST_F(FilesTest, PasswordFilesAreOwnerOnly) {
  ASSERT_EQ(WriteWholeFile(dir.Join("USRSFIL.DAT"), "secret", FileAccess::kOwnerOnly), 0);
  struct stat st;
  ASSERT_EQ(::stat(dir.Join("USRSFIL.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string open = dir.Write("DOOR.SYS", "old");
  ASSERT_EQ(::chmod(open.c_str(), 0644), 0);
  // Owner-only access also applies to a file that is already there: appending narrows its mode
  // from 0644 to 0600 and keeps the old text.
  ASSERT_EQ(AppendToFile(dir.Join("door.sys"), "+", FileAccess::kOwnerOnly), 0);
  ASSERT_EQ(::stat(open.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.Read("DOOR.SYS"), "old+");
}

TEST_F(FilesTest, FreeSpaceOfPathsAndDrives) {
  uint64_t bytes = 0;
  ASSERT_EQ(FreeSpace(Upper(dir.Join("files")), &bytes), 0);
  EXPECT_GT(bytes, 0u);
  DriveMap map;
  ASSERT_TRUE(MapDrive(map, 'F', dir.Join("Files")));
  InstallDriveMap(map);
  bytes = 0;
  ASSERT_EQ(DriveFreeSpace('f', &bytes), 0);
  EXPECT_GT(bytes, 0u);
  // The default C: exists only while the map is empty. Once F is mapped, C has no directory unless
  // it is mapped as well.
  EXPECT_EQ(DriveFreeSpace('C', &bytes), ENODEV);
  EXPECT_EQ(FreeSpace(dir.Join("Nope"), &bytes), ENOENT);
}

TEST_F(FilesTest, FaultyFilesFailsTheNthCallOfItsKind) {
  PosixFiles real;
  FaultyFiles faulty(real);
  InstallFiles(&faulty);
  // Only the second write fails. The first and third go through, and the failed one must leave no
  // B.TXT behind.
  faulty.FailNth(2, ENOSPC, kOpWrite);
  EXPECT_EQ(WriteWholeFile(dir.Join("A.TXT"), "a"), 0);
  EXPECT_EQ(WriteWholeFile(dir.Join("B.TXT"), "b"), ENOSPC);
  EXPECT_EQ(WriteWholeFile(dir.Join("C.TXT"), "c"), 0);
  EXPECT_FALSE(dir.Exists("B.TXT"));
  EXPECT_TRUE(dir.Exists("C.TXT"));
  EXPECT_EQ(faulty.Calls(), 3);

  // With the last argument true the failure lasts, so both the delete and the rename after it are
  // refused until Heal.
  faulty.FailNth(1, EACCES, kOpChanges, true);
  EXPECT_EQ(DeleteFile(dir.Join("A.TXT")), EACCES);
  EXPECT_EQ(RenameFile(dir.Join("A.TXT"), dir.Join("D.TXT")), EACCES);
  EXPECT_TRUE(FileExists(dir.Join("a.txt")));  // reads still pass
  faulty.Heal();
  EXPECT_EQ(DeleteFile(dir.Join("A.TXT")), 0);
  // The fake and the real service are locals, so the shared pointer must let go of them before
  // they go out of scope.
  InstallFiles(nullptr);
}

}  // namespace
}  // namespace qo::platform
