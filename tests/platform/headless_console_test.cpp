// The headless console: keys only through PushKeys, the screen kept, notices copied
// to the error stream as plain text.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/headless_console.h"

namespace qo::platform {
namespace {

// Checks a notice both as coloured screen cells and as the plain text written to a pipe in place
// of the error stream, then the pushed keys. Drain reads until end of file, so the write end must
// be closed first or the read would block.
std::string Drain(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST(HeadlessConsole, NoticeGoesToTheScreenAndAsPlainTextToTheErrorStream) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    HeadlessConsole console(fds[1]);
    console.Notice("\x1b[1;31m* Bad START parameter in .CNF *\r\n\xC4\xC4");
    EXPECT_EQ(console.RowText(1).substr(0, 31), "* Bad START parameter in .CNF *");
    // Bold adds 8 to red, 4, which gives 0x0C.
    EXPECT_EQ(console.GetCell(1, 1).attr, 0x0C);
    EXPECT_TRUE(console.IsHeadless());
  }
  close(fds[1]);
  EXPECT_EQ(Drain(fds[0]), "* Bad START parameter in .CNF *\n\u2500\u2500");
  close(fds[0]);
}

TEST(HeadlessConsole, KeysComeOnlyFromPushKeys) {
  HeadlessConsole console;
  console.Pump();
  EXPECT_FALSE(console.KeyReady());
  EXPECT_EQ(console.ReadKey(), -1);
  // The length is given because the text holds a NUL: an extended key arrives as 0 and then its
  // scan code.
  console.PushKeys(std::string("a\0\x3b", 3));
  EXPECT_TRUE(console.KeyReady());
  EXPECT_EQ(console.ReadKey(), 'a');
  EXPECT_EQ(console.ReadKey(), 0);
  EXPECT_EQ(console.ReadKey(), 0x3B);
  EXPECT_EQ(console.ReadKey(), -1);
  console.Write("x");
  EXPECT_EQ(console.GetCell(1, 1).ch, 'x');
}

TEST(HeadlessConsole, PlainNoticeTextDropsSequencesAndControls) {
  EXPECT_EQ(PlainNoticeText("a\x1b[0;37;40mb\x1b" "7c\r\n\x07\td\xFA"), "abc\n\td\u00B7");
  // A sequence cut off before its final letter leaves no text behind.
  EXPECT_EQ(PlainNoticeText("\x1b[12"), "");
}

}  // namespace
}  // namespace qo::platform
