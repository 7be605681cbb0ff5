// quilloak --export-callers and --import-callers through the real binary: callers
// imported into an empty board, written out again, and read into a second board
// that ends up with the same callers.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

struct Board {
  TempDir dir;
  Board() {
    std::filesystem::create_directory(dir.Join("UPLOADS"));
    WriteConfig(dir.path(), {"NODE=1", "DIRECT=Y", "UPLOAD=UPLOADS", "NEWUSERSECURITY=7"});
  }
  int Run(const std::vector<std::string>& args) {
    NodeProcess tool(dir.path(), args);
    const int code = tool.WaitExit();
    stderr_text = tool.Stderr();
    return code;
  }
  std::string stderr_text;
};

// The text without the record numbers of the BEGIN-CALLER lines, which follow the
// order the callers were added in.
std::string WithoutNumbers(std::string text) {
  for (size_t at = text.find("BEGIN-CALLER-"); at != std::string::npos; at = text.find("BEGIN-CALLER-", at + 1))
    text.erase(at + 13, text.find('\r', at) - at - 13);
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(CallerTextTools, ImportThenExportThenImportIntoASecondBoard) {
  Board first;
  first.dir.Write("IN.TXT",
                  "BEGIN-CALLER-1\r\n   NAME [John Smith]\r\n   CITY [Salem]\r\n   HOMEPHONE [555-1]\r\n"
                  "   SECURITY [20]\r\n   PASSWORD [secret]\r\nEND-CALLER\r\n\r\n"
                  "BEGIN-CALLER-2\r\n   NAME [Mary Jones]\r\n   COUNTRY [England]\r\nEND-CALLER\r\n");
  ASSERT_EQ(first.Run({"--import-callers", first.dir.Join("IN.TXT")}), 0) << first.stderr_text;
  ASSERT_EQ(first.Run({"--export-callers", "OUT.TXT"}), 0) << first.stderr_text;  // relative: the tool's directory
  const std::string out = first.dir.Read("OUT.TXT");
  EXPECT_EQ(Count(out, "BEGIN-CALLER-"), 2u);
  EXPECT_NE(out.find("   NAME                  [JOHN SMITH               ]\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("   PASSWORD              [SECRET      ]\r\n"), std::string::npos);
  EXPECT_NE(out.find("   SECURITY              [7    ]\r\n"), std::string::npos);  // Mary: NEWUSERSECURITY
  struct stat st {};
  ASSERT_EQ(stat(first.dir.Join("OUT.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(first.Run({"--check-db"}), 0) << first.stderr_text;

  Board second;
  ASSERT_EQ(second.Run({"--import-callers", first.dir.Join("OUT.TXT")}), 0) << second.stderr_text;
  ASSERT_EQ(second.Run({"--export-callers", second.dir.Join("AGAIN.TXT")}), 0);
  EXPECT_EQ(WithoutNumbers(second.dir.Read("AGAIN.TXT")), WithoutNumbers(out));
  EXPECT_EQ(second.Run({"--check-db"}), 0);
}

TEST(CallerTextTools, MissingFileAndMissingValueFail) {
  Board board;
  EXPECT_EQ(board.Run({"--import-callers", board.dir.Join("NOPE.TXT")}), 1);
  EXPECT_NE(board.stderr_text.find("NOPE.TXT"), std::string::npos);
  EXPECT_NE(board.dir.Read("QUILOAK1.LOG").find("not found - Asc2Usrs() ABORTED! ***"), std::string::npos);
  EXPECT_EQ(board.Run({"--export-callers"}), 2);
  EXPECT_EQ(board.Run({"--export-callers", board.dir.Join("no-such-dir/OUT.TXT")}), 1);
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

// A tool typed in a directory that is no node's (a mistyped -C) refuses to run: it
// would otherwise create an empty board there and report success.
TEST(CallerTextTools, EveryToolRefusesADirectoryWithoutConfiguration) {
  const std::vector<std::vector<std::string>> tools = {
      {"--check-db"}, {"--export-callers", "OUT.TXT"}, {"--import-callers", "IN.TXT"}};
  for (const std::vector<std::string>& args : tools) {
    TempDir dir;
    dir.Write("IN.TXT", "BEGIN-CALLER-1\r\n   NAME [John Smith]\r\nEND-CALLER\r\n");
    NodeProcess tool(dir.path(), args);
    EXPECT_EQ(tool.WaitExit(), 1) << args[0];
    EXPECT_NE(tool.Stderr().find("QUILLOAK.CNF cannot be opened"), std::string::npos) << tool.Stderr();
    EXPECT_FALSE(dir.Exists("USRSFIL.DAT")) << args[0];
    EXPECT_FALSE(dir.Exists("OUT.TXT")) << args[0];
  }
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

// Run as root on a board that belongs to another user, the tools refuse and name
// that user: files root made there could not be opened by the nodes.
TEST(CallerTextTools, RootIsToldToRunAsTheDataDirectorysOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the board to another user";
  Board board;
  ASSERT_EQ(::chown(board.dir.path().c_str(), 65534, 65534), 0);
  board.dir.Write("IN.TXT", "BEGIN-CALLER-1\r\n   NAME [ANNE OPER]\r\nEND-CALLER\r\n");
  EXPECT_EQ(board.Run({"--import-callers", board.dir.Join("IN.TXT")}), 1);
  EXPECT_NE(board.stderr_text.find("run the tools as that user (sudo -u "), std::string::npos) << board.stderr_text;
  EXPECT_FALSE(board.dir.Exists("USRSFIL.DAT"));
  ASSERT_EQ(::chown(board.dir.path().c_str(), 0, 0), 0);
}

}  // namespace
}  // namespace qo::test
