// The activity log on disk: created when missing, appended with CR LF, the printer
// copy only at status 144, and the local error display when the log cannot open.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "harness/temp_dir.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/faulty_files.h"
#include "platform/files.h"
#include "platform/host.h"
#include "support/file_result.h"
#include "support/log.h"

namespace qo::support {
namespace {

// Keeps what was written since the last Clear; no screen model needed here.
class RecordingConsole final : public platform::Console {
 public:
  std::string text;
  int clears = 0;
  int PollFds(pollfd*, int) override { return 0; }
  void Pump() override {}
  bool KeyReady() override { return false; }
  int ReadKey() override { return -1; }
  void PushKeys(std::string_view) override {}
  void Write(std::string_view bytes) override { text += bytes; }
  void SetAttr(uint8_t) override {}
  uint8_t Attr() override { return 7; }
  void PutCell(int, int, platform::Cell) override {}
  platform::Cell GetCell(int, int) override { return {}; }
  void GotoXY(int, int) override {}
  int WhereX() override { return 1; }
  int WhereY() override { return 1; }
  platform::ScreenArea SaveArea(int, int, int, int) override { return {}; }
  void RestoreArea(const platform::ScreenArea&) override {}
  void Clear() override {
    text.clear();
    ++clears;
  }
  void Beep() override {}
  std::string RowText(int) override { return {}; }
  void Notice(std::string_view t) override { text += t; }
  bool IsHeadless() const override { return true; }
};

class LogTest : public ::testing::Test {
 protected:
  // The settings are process-wide, so they are copied before Set changes them; otherwise one
  // test's data path would leak into later ones.
  void SetUp() override {
    saved = config::CurrentSettings();
    Set(dir.path(), false, 1);
    platform::CurrentHost().console = &console;
  }
  void TearDown() override {
    // The host holds a plain pointer to a fixture member, so it is cleared before the fixture is
    // destroyed.
    platform::CurrentHost().console = nullptr;
    // Printer callbacks installed by a test capture its locals by reference, and those are gone by
    // now; dropping the callbacks keeps a later LogLine from calling into them.
    SetLogPrinter({});
    config::CurrentSettings() = saved;
  }
  // The node is fixed at 3, which is why the tests look for QUILOAK3.LOG. A test may call this
  // again midway to switch path or printer between lines.
  static void Set(const std::string& datapath, bool printer, int16_t lpt) {
    config::Settings& s = config::CurrentSettings();
    s.data_path = datapath;
    s.node = 3;
    s.printer = printer;
    s.lpt = lpt;
  }
  config::Settings saved;
  test::TempDir dir;
  RecordingConsole console;
};

TEST_F(LogTest, MissingLogIsCreatedAndLinesAppendWithCrLf) {
  ASSERT_FALSE(dir.Exists("QUILOAK3.LOG"));
  LogLine("  Paged SysOp");
  EXPECT_EQ(dir.Read("QUILOAK3.LOG"), "  Paged SysOp\r\n");
  LogLine("");
  LogLine("QUILLOAK Offline 12:00");
  EXPECT_EQ(dir.Read("QUILOAK3.LOG"), "  Paged SysOp\r\n\r\nQUILLOAK Offline 12:00\r\n");
  EXPECT_EQ(console.clears, 0);
}

TEST_F(LogTest, ExistingLogKeepsItsLinesAndLongTextIsCut) {
  dir.Write("QUILOAK3.LOG", "old\r\n");
  // The cut applies to the text alone: 300 characters become 255, then CR LF follows, so the file
  // grows by 257 bytes.
  LogLine(std::string(300, 'x'));
  EXPECT_EQ(dir.Read("QUILOAK3.LOG"), "old\r\n" + std::string(255, 'x') + "\r\n");
}

TEST_F(LogTest, LogAndDataPathAreFoundWithoutRegardToCase) {
  dir.Write("Data/quiloak3.log", "old\r\n");
  // Directory and file name both differ in case from what is on disk, so each part of the path has
  // to be matched. The last check catches a second log created beside the old one on a
  // case-sensitive file system.
  Set(dir.Join("DATA"), false, 1);
  LogLine("new");
  EXPECT_EQ(dir.Read("Data/quiloak3.log"), "old\r\nnew\r\n");
  EXPECT_FALSE(dir.Exists("Data/QUILOAK3.LOG"));
}

TEST_F(LogTest, UnwritableLogShowsAccessDenied) {
  const std::string log = dir.Write("QUILOAK3.LOG", "old\r\n");
  // A directory in the log's place cannot be opened for appending.
  std::filesystem::remove(log);
  // A directory refuses the open even for root, whereas missing write permission would not stop a
  // test run as root.
  std::filesystem::create_directory(log);
  LogLine("line");
  EXPECT_EQ(console.text, "Error #241 opening .LOG file\r\nReportStr = line\r\n");
}

TEST_F(LogTest, MissingDirectoryShowsErrorForEveryCall) {
  Set(dir.Join("nowhere") + "\\", false, 1);
  LogLine("  Read - FILES.BBS");
  EXPECT_EQ(console.clears, 1);
  EXPECT_EQ(console.text, "Error #1 opening .LOG file\r\nReportStr =   Read - FILES.BBS\r\n");
  // Each failing call reports for itself: the clear count goes from 1 to 2, and the text holds
  // only this message because Clear emptied it first.
  LogLine("second");
  EXPECT_EQ(console.clears, 2);
  EXPECT_EQ(console.text, "Error #1 opening .LOG file\r\nReportStr = second\r\n");
  EXPECT_FALSE(dir.Exists("nowhere"));
}

TEST_F(LogTest, AFullDiskIsReportedNotDropped) {
  dir.Write("QUILOAK3.LOG", "old\r\n");
  platform::PosixFiles disk;
  platform::FaultyFiles full(disk);
  // The first write fails while the open succeeds, so the message says writing, not opening, with
  // the code that ENOSPC maps to, 240.
  full.FailNth(1, ENOSPC, platform::kOpWrite);
  platform::InstallFiles(&full);
  LogLine("line");
  // The substitute is a local object, so it is uninstalled before it goes out of scope and leaves
  // a dangling pointer.
  platform::InstallFiles(nullptr);
  EXPECT_EQ(console.text, "Error #240 writing .LOG file\r\nReportStr = line\r\n");
  EXPECT_EQ(dir.Read("QUILOAK3.LOG"), "old\r\n");
}

TEST_F(LogTest, WithoutConsoleTheErrorGoesToStandardError) {
  platform::CurrentHost().console = nullptr;
  Set(dir.Join("missing/deeper"), false, 1);
  ::testing::internal::CaptureStderr();
  LogLine("lost line");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error #1 opening .LOG file\nReportStr = lost line\n");
}

TEST_F(LogTest, PrinterCopyOnlyWhenReady) {
  int status = kPrinterReady;
  std::vector<std::pair<int, std::string>> printed;
  // Both callbacks capture by reference, so assigning status below changes what the next LogLine
  // sees without installing the printer again.
  SetLogPrinter({[&](int) { return status; },
                 [&](int port, std::string_view bytes) {
                   printed.emplace_back(port, std::string(bytes));
                   return true;
                 }});
  Set(dir.path(), true, 2);
  LogLine("one");
  // This gives 0x98, which still has both bits of 0x90 set; a check that only masked those bits
  // would wrongly print "two".
  status = 0x90 | 0x08;  // I/O error bit: offline
  LogLine("two");
  Set(dir.path(), true, 7);  // any value but 1 is LPT2
  status = kPrinterReady;
  LogLine("three");
  Set(dir.path(), true, 1);
  LogLine("four");
  Set(dir.path(), false, 1);
  LogLine("five");

  // "two" is missing because of the status and "five" because the printer is switched off, yet the
  // file below holds all five lines.
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "one\r\n"}, {2, "three\r\n"}, {1, "four\r\n"}};
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(dir.Read("QUILOAK3.LOG"), "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
}

// Two separate number ranges fold onto one set of codes, so an input must go through the right
// function: DOS error 2 gives 1, while code 2 comes from DOS error 104. ENOSPC and DOS error 101
// meet at 240. Errors without a code of their own, such as EIO or DOS error 6, give 255.
TEST(FileResult, ErrnoFoldsOntoTheShownCodes) {
  struct {
    int err, code;
  } const cases[] = {{0, 0},       {ENOENT, 1},  {ENOTDIR, 1}, {EINVAL, 1},   {EXDEV, 1},
                     {EMFILE, 243}, {EACCES, 241}, {EROFS, 241}, {ENOSPC, 240}, {EBADF, 4},
                     {EEXIST, 255}, {EIO, 255},    {ENOMEM, 255}};
  for (const auto& c : cases) EXPECT_EQ(FileResultFromErrno(c.err), c.code) << c.err;
  struct {
    int dos, code;
  } const dos[] = {{2, 1},   {3, 1},   {12, 1},  {15, 1},  {16, 1}, {17, 1},  {4, 243},
                   {5, 241}, {100, 153}, {101, 240}, {102, 4}, {103, 4}, {104, 2}, {105, 3},
                   {106, 16}, {6, 255}};
  for (const auto& c : dos) EXPECT_EQ(FileResultFromDos(c.dos), c.code) << c.dos;
}

}  // namespace
}  // namespace qo::support
