// The stdio lines (a caller handed over on standard input and output by inetd or a
// socket unit): a socket pair or two pipes stand in for descriptors 0 and 1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/socket_line.h"

namespace qo::platform {
namespace {

using namespace std::string_literals;

std::string ReadLine(Line& line, size_t count) {
  CurrentHost().line = &line;
  std::string got;
  const int64_t deadline = CurrentClock().NowMs() + 5000;
  while (got.size() < count && CurrentClock().NowMs() < deadline) {
    WaitUntil(kWaitLineInput, deadline);
    uint8_t buf[256];
    got.append(reinterpret_cast<char*>(buf), line.Read(buf, sizeof buf));
  }
  return got;
}

std::string ReadPeer(int fd, size_t count) {
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(StdioLine, CarrierUntilTheOtherEndClosesAndHangUpClosesIt) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string error;
  auto line = SocketLine::Stdio(pair[0], pair[0], false, 4096, 4096, &error);
  ASSERT_NE(line, nullptr) << error;
  EXPECT_TRUE(line->Carrier());
  ASSERT_EQ(write(pair[1], "hi\r\n", 4), 4);
  EXPECT_EQ(ReadLine(*line, 4), "hi\r\n");
  line->Write(reinterpret_cast<const uint8_t*>("yo"), 2);
  EXPECT_NE(WaitUntil(kWaitLineDrained, CurrentClock().NowMs() + 5000), 0u);
  EXPECT_EQ(ReadPeer(pair[1], 2), "yo");

  line->SetDtr(false);
  EXPECT_FALSE(line->Carrier());
  EXPECT_EQ(ReadPeer(pair[1], 1), "");  // the caller sees the connection end
  line->SetDtr(true);
  EXPECT_FALSE(line->Carrier());  // a handed-over caller does not come back
  CurrentHost().line = nullptr;
  line.reset();
  close(pair[0]);
  close(pair[1]);
}

TEST(StdioLine, EndOfInputDropsCarrierAndTelnetIsSpokenWhenAsked) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::string error;
  auto line = SocketLine::Stdio(in[0], out[1], true, 4096, 4096, &error);
  ASSERT_NE(line, nullptr) << error;
  CurrentHost().line = line.get();
  // The offers go out at once: WILL ECHO, SGA, BINARY; DO BINARY, SGA, NAWS, TTYPE.
  EXPECT_EQ(ReadPeer(out[0], 21), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00\xff\xfd\x03\xff\xfd\x1f\xff\xfd\x18"s);
  ASSERT_EQ(write(in[1], "a\xff\xff" "b", 4), 4);
  EXPECT_EQ(ReadLine(*line, 3), "a\xff" "b");
  close(in[1]);
  EXPECT_NE(WaitUntil(kWaitCarrierLost, CurrentClock().NowMs() + 5000), 0u);
  EXPECT_FALSE(line->Carrier());
  CurrentHost().line = nullptr;
  line.reset();
  close(in[0]);
  close(out[0]);
  close(out[1]);
}

// An ssh login hands the node its pty: the caller's keys arrive as typed (no echo, no
// line buffering, Ctrl+C a byte) and the node's bytes leave as sent, until hang-up
// gives the terminal back.
TEST(StdioLine, ATerminalIsServedRawAndGivenBackAtHangUp) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const int watch = dup(slave);  // hang-up puts /dev/null on the line's own descriptor
  termios found{};
  ASSERT_EQ(tcgetattr(watch, &found), 0);
  ASSERT_TRUE(found.c_lflag & ICANON);

  std::string error;
  auto line = SocketLine::Stdio(slave, slave, false, 4096, 4096, &error);
  ASSERT_NE(line, nullptr) << error;
  termios raw{};
  ASSERT_EQ(tcgetattr(watch, &raw), 0);
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  ASSERT_EQ(write(master, "\x03pw\r", 4), 4);
  EXPECT_EQ(ReadLine(*line, 4), "\x03pw\r");
  line->Write(reinterpret_cast<const uint8_t*>("ok\n"), 3);
  EXPECT_NE(WaitUntil(kWaitLineDrained, CurrentClock().NowMs() + 5000), 0u);
  EXPECT_EQ(ReadPeer(master, 3), "ok\n");  // nothing echoed, no CR added

  line->SetDtr(false);
  termios after{};
  ASSERT_EQ(tcgetattr(watch, &after), 0);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_oflag, found.c_oflag);
  CurrentHost().line = nullptr;
  line.reset();
  close(slave);
  close(watch);
  close(master);
}

TEST(StdioLine, ClosedDescriptorIsReported) {
  std::string error;
  EXPECT_EQ(SocketLine::Stdio(987, 988, false, 4096, 4096, &error), nullptr);
  EXPECT_EQ(error.rfind("no such device: ", 0), 0u) << error;
}

}  // namespace
}  // namespace qo::platform
