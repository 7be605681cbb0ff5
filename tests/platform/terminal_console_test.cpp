// The terminal console on a pseudo-terminal: raw mode while it runs and the old
// settings back after (destructor, exit, abort), the screen drawn as changed cells
// with colours, and keys typed on the terminal read as PC keys.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/terminal_console.h"
#include "platform/terminal_render.h"

namespace qo::platform {
namespace {

class Pty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    ioctl(slave_, TIOCSWINSZ, &size);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }
  bool Canonical() {
    termios t{};
    tcgetattr(slave_, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  // What the console drew so far, read until `want` shows up or a second passes.
  std::string ReadUntil(const std::string& want) {
    for (int i = 0; i < 100 && drawn_.find(want) == std::string::npos; ++i) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) drawn_.append(buf, static_cast<size_t>(n));
    }
    return drawn_;
  }
  void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

  int master_ = -1, slave_ = -1;
  std::string drawn_;
};

// A terminal of fewer than 25 rows shows the cursor's row and the status line.
TEST(VisibleRows, AShortTerminalKeepsTheCursorRowAndTheStatusLine) {
  struct Case {
    int terminal_rows, cursor_row, first, last_before_status;
  } cases[] = {
      {25, 7, 1, 24}, {30, 1, 1, 24}, {24, 10, 2, 24}, {24, 25, 2, 24},
      {24, 2, 2, 24}, {24, 1, 1, 23}, {20, 3, 1, 19},  {20, 12, 6, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.terminal_rows << " rows, cursor at " << c.cursor_row);
    std::array<int, kScreenRows> rows{};
    const int n = VisibleRows(c.terminal_rows, c.cursor_row, rows);
    ASSERT_EQ(n, std::min(c.terminal_rows, kScreenRows));
    EXPECT_EQ(rows[0], c.first);
    EXPECT_EQ(rows[static_cast<size_t>(n - 2)], c.last_before_status);
    EXPECT_EQ(rows[static_cast<size_t>(n - 1)], 25);
    EXPECT_NE(std::find(rows.begin(), rows.begin() + n, c.cursor_row), rows.begin() + n);
  }
}

TEST_F(Pty, RawWhileRunningAndRestoredAfter) {
  ASSERT_TRUE(Canonical());
  {
    TerminalConsole console(slave_, slave_);
    ASSERT_TRUE(console.ok());
    EXPECT_FALSE(console.IsHeadless());
    EXPECT_FALSE(Canonical());
    termios t{};
    tcgetattr(slave_, &t);
    EXPECT_FALSE(t.c_lflag & ISIG);  // Ctrl+C is a key for the session
  }
  EXPECT_TRUE(Canonical());
  EXPECT_NE(ReadUntil("\x1b[?25h").find("\x1b[0m\x1b[?25h"), std::string::npos);
}

TEST_F(Pty, GivenBackForAProgramAndTakenAgain) {
  TerminalConsole console(slave_, slave_);
  console.Write("kept");
  console.Restore();
  EXPECT_TRUE(Canonical());
  console.Restore();  // twice is once
  EXPECT_TRUE(Canonical());
  ReadUntil("\x1b[0m\x1b[?25h");
  drawn_.clear();
  console.Resume();
  EXPECT_FALSE(Canonical());
  EXPECT_NE(ReadUntil("kept").find("kept"), std::string::npos);  // drawn anew in full
  console.Resume();
  EXPECT_FALSE(Canonical());
}

TEST_F(Pty, NotATerminalChangesNothing) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TerminalConsole console(fds[0], fds[1]);
  EXPECT_FALSE(console.ok());
  pollfd p[2];
  EXPECT_EQ(console.PollFds(p, 2), 0);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(Pty, DrawsChangedCellsInColour) {
  TerminalConsole console(slave_, slave_);
  ReadUntil("\x1b[?25h");
  drawn_.clear();
  console.Write("\x1b[1;33;40mHi\xC4");
  console.Pump();
  const std::string first = ReadUntil("\u2500");
  EXPECT_NE(first.find("\x1b[1;1H\x1b[0;93;40mHi\u2500"), std::string::npos) << first;
  drawn_.clear();
  console.PutCell(10, 5, Cell{'Z', 0x9F});
  console.Pump();
  const std::string second = ReadUntil("Z");
  EXPECT_NE(second.find("\x1b[10;5H\x1b[0;97;44;5mZ"), std::string::npos) << second;
  EXPECT_EQ(second.find("Hi"), std::string::npos);  // unchanged cells are not drawn again
}

// Each change of the terminal's size, smaller or larger than the screen, clears
// the terminal and draws the screen in full, so no re-flowed or stale text is left.
TEST_F(Pty, ResizedTerminalIsClearedAndDrawnAnew) {
  TerminalConsole console(slave_, slave_);
  console.Write("Hi");
  console.Pump();
  ReadUntil("Hi");
  for (const auto& [rows, columns] : {std::pair{20, 60}, std::pair{30, 100}, std::pair{40, 120}}) {
    drawn_.clear();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(slave_, TIOCSWINSZ, &size);
    console.Pump();
    const std::string redraw = ReadUntil("Hi");
    const size_t clear = redraw.find("\x1b[2J");
    EXPECT_NE(clear, std::string::npos) << rows << "x" << columns;
    EXPECT_LT(clear, redraw.find("Hi")) << rows << "x" << columns;
  }
}

TEST_F(Pty, KeysTypedOnTheTerminal) {
  TerminalConsole console(slave_, slave_);
  Host saved = CurrentHost();
  InstallClock(nullptr);
  CurrentHost().line = nullptr;
  CurrentHost().console = &console;
  auto read_keys = [&](size_t count) {
    std::string keys;
    const int64_t deadline = CurrentClock().NowMs() + 5000;
    while (keys.size() < count && WaitUntil(kWaitConsoleKey, deadline))
      while (console.KeyReady()) keys += static_cast<char>(console.ReadKey());
    return keys;
  };
  Type("a\x1bOP\x1b[1;5D\x7f");
  EXPECT_EQ(read_keys(6), std::string("a\0\x3b\0\x73\x08", 6));
  // ESC alone reaches the session after the short wait, with nothing else typed.
  Type("\x1b");
  EXPECT_EQ(read_keys(1), "\x1b");
  CurrentHost() = saved;
}

TEST_F(Pty, RestoredOnExitAndOnAbort) {
  for (bool abort_it : {false, true}) {
    fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto* console = new TerminalConsole(slave_, slave_);  // never destroyed
      console->Write("bye");
      if (abort_it) {
        abort();
      }
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (abort_it) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_NE(ReadUntil("bye").find("bye"), std::string::npos);  // drawn before the end
    }
    EXPECT_TRUE(Canonical()) << (abort_it ? "abort" : "exit");
  }
}

TEST(TerminalRender, OnlyChangedCellsAndTheCursor) {
  ScreenCells a{}, b{};
  a.fill(Cell{});
  b = a;
  b[0] = Cell{'x', 0x1E};
  b[1] = Cell{'y', 0x1E};
  b[81] = Cell{0xDB, 0x07};
  std::string out;
  RenderChanges(&a, b, 25, 80, 3, 4, out);
  EXPECT_EQ(out, "\x1b[1;1H\x1b[0;93;44mxy\x1b[2;2H\x1b[0;37;40m\u2588\x1b[3;4H");
  out.clear();
  RenderChanges(&b, b, 25, 80, 1, 1, out);
  EXPECT_EQ(out, "\x1b[1;1H");
  out.clear();
  RenderChanges(nullptr, b, 2, 3, 25, 80, out);  // a small terminal: clipped
  EXPECT_EQ(out, "\x1b[1;1H\x1b[0;93;44mxy\x1b[0;37;40m \x1b[2;1H \u2588 \x1b[2;3H");
}

}  // namespace
}  // namespace qo::platform
