// The ASCII transfer: the text test and the end window as pure logic, then both
// directions in a whole node under the fake clock, with what the caller sees and
// what lands on disk.
#include "transfers/ascii_transfer.h"

#include <string>

#include <gtest/gtest.h>

#include "harness/session_harness.h"
#include "platform/files.h"
#include "terminal/colour.h"

namespace qo::transfers {
namespace {

TEST(AsciiText, FileStructureTest) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"", false},
      {"\x1a" "after the end mark", false},
      {"tab\tand\fform feeds\r\n\a", true},
      {std::string("nul\0here", 8), false},
      {std::string(500, 'a') + std::string(1, '\0'), true},  // past the 500th: not tested
      {std::string(499, 'a') + std::string(1, '\x1b'), false},
      {"text\x1a\x01 binary after the end mark", true},
      {"high \xb0\xc4\xff bytes", true},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeText(c.text), c.ok) << c.text;
}

std::string Capture(const std::string& typed, bool* ended) {
  AsciiCapture capture;
  std::string file;
  *ended = false;
  for (char c : typed) {
    file += capture.Feed(c, ended);
    if (*ended) break;
  }
  return file;
}

TEST(AsciiText, EndWindow) {
  bool ended = false;
  EXPECT_EQ(Capture("hello*END*", &ended), "hello");
  EXPECT_TRUE(ended);
  EXPECT_EQ(Capture("one\rtwo*eNd*ignored", &ended), "one\r\ntwo");
  EXPECT_TRUE(ended);
  EXPECT_EQ(Capture("crlf\r\nx*end*", &ended), "crlf\r\n\nx");
  // Without the end word, the last four characters are still in the window.
  EXPECT_EQ(Capture("abcdefgh", &ended), "abcd");
  EXPECT_FALSE(ended);
  EXPECT_EQ(Capture("**END*", &ended), "*");
}

class AsciiSession : public ::testing::Test {
 protected:
  AsciiSession() : cwd_(platform::CurrentFiles().CurrentDirectory()) {
    (void)platform::CurrentFiles().ChangeDirectory(h.dir().path());
  }
  ~AsciiSession() override { (void)platform::CurrentFiles().ChangeDirectory(cwd_); }
  test::SessionHarness h;
  std::string cwd_;
};

TEST_F(AsciiSession, DownloadTypesTheTextUpToTheEndMarkAndWaitsForAKey) {
  h.dir().Write("README.TXT", "line one\r\nline two\x1aHIDDEN");
  h.Expect("Press any key when done").After(11'000).Send("x");
  SendAscii("README.TXT");
  EXPECT_TRUE(h.ScriptDone());
  const std::string& got = h.Received();
  EXPECT_NE(got.find(terminal::ColourSequence("RESET", "GREEN", "BLACK") + "Testing file structure...\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(got.find("Non-ASCII"), std::string::npos);
  EXPECT_NE(got.find("Transfer will begin in 10 seconds\r\n    (Ctrl X) cancels transfer\r\n     Press any key when done\r\n\r\n" +
                     terminal::ColourSequence("RESET", "YELLOW", "BLACK") + "line one\r\nline two\r\n\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(got.find("HIDDEN"), std::string::npos);
  EXPECT_GE(h.ElapsedMs(), 10'000);
}

// The caller's port is flushed before the typing starts; a Ctrl-X typed at the local
// keyboard meanwhile is still waiting when it does.
TEST_F(AsciiSession, CtrlXEndsTheDownloadAtOnce) {
  h.dir().Write("BIG.TXT", std::string(200'000, 'a'));
  h.Expect("Press any key when done").SendLocal("\x18");
  SendAscii("BIG.TXT");
  EXPECT_LT(h.Received().size(), 150'000u);
  EXPECT_EQ(h.Received().substr(h.Received().size() - 6), "\r\n\r\n\r\n");
}

TEST_F(AsciiSession, BinaryOrEmptyFileAsksFirst) {
  h.dir().Write("EMPTY.TXT", "");
  h.dir().Write("PROG.BIN", std::string("MZ\0\0\x01", 5));
  h.Expect("Non-ASCII file.  Continue? ").Send("N");
  SendAscii("EMPTY.TXT");
  h.Expect("Non-ASCII file.  Continue? ").Send("N");
  SendAscii("PROG.BIN");
  EXPECT_TRUE(h.ScriptDone());
  EXPECT_EQ(h.Received().find("Transfer will begin"), std::string::npos);
  EXPECT_NE(h.Received().find(terminal::ColourSequence("BOLD", "RED", "BLACK") + "Non-ASCII file.  Continue? "),
            std::string::npos);
  // A file that is not there: nothing at all.
  const size_t before = h.Received().size();
  SendAscii("NOFILE.TXT");
  EXPECT_EQ(h.Received().size(), before);
}

TEST_F(AsciiSession, UploadCapturesUntilTheEndWordAndEchoes) {
  h.Expect("Type *END* when done.").Send("Hello\rworld*eNd*");
  ReceiveAscii("NOTES.TXT");
  EXPECT_TRUE(h.ScriptDone());
  EXPECT_EQ(h.dir().Read("NOTES.TXT"), "Hello\r\nworld");
  EXPECT_NE(h.Received().find("Ready to Receive. Type *END* when done.\r\n\r\n" +
                              terminal::ColourSequence("RESET", "WHITE", "BLACK") + ">Hello\r\n>world*eNd*\r\n"),
            std::string::npos);
}

TEST_F(AsciiSession, HangUpKeepsWhatWasWritten) {
  h.dir().Write("OLD.TXT", "old text replaced");
  h.Expect("Type *END*").Send("first line\rsecond").DropCarrier();
  ReceiveAscii("OLD.TXT");
  EXPECT_EQ(h.dir().Read("OLD.TXT"), "first line\r\nse");  // "cond" was still in the window
}

}  // namespace
}  // namespace qo::transfers
