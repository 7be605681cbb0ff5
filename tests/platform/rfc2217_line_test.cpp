// The rfc2217:// line against a port server in the test (libtelnet speaking the
// com-port option on 127.0.0.1): settings, DTR and flow go out as com-port commands,
// carrier and rings come from modem-state notifications, data passes 8-bit clean.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include <libtelnet.h>

#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "harness/temp_dir.h"
#include "platform/line.h"
#include "telnet_client.h"

namespace qo::platform {
namespace {

using namespace std::string_literals;

// The telnet option number that RFC 2217 gives to com-port control.
constexpr unsigned char kComPort = 44;

// Each row gives the option, what this side offers and what it asks of the peer. For the com-port
// option the server asks the line to take the client's part and does not offer it itself. The row
// with -1 ends the table for libtelnet.
const telnet_telopt_t kServerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPort, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// The remote serial port's server, stepped from the test's thread.
class PortServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  // Passing this to telnet_init lets the static OnEvent find its object.
  PortServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_fd_, 1);
    socklen_t len = sizeof a;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    telnet_ = telnet_init(kServerOptions, &PortServer::OnEvent, 0, this);
  }
  ~PortServer() {
    Close();
    close(listen_fd_);
    telnet_free(telnet_);
  }
  int port() const { return port_; }
  // Waits at most 5 seconds, so a line that never connects fails the test instead of blocking it.
  bool Accept() {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    fd_ = accept(listen_fd_, nullptr, nullptr);
    return fd_ >= 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Reads what the line sent for up to ms.
  void Read(int ms) {
    // Takes at most one chunk per call. telnet_recv calls OnEvent before it returns, so data_ and
    // commands_ are up to date once Read is done, and replies to option offers have been sent.
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, ms) != 1) return;
    char buf[8192];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n > 0) telnet_recv(telnet_, buf, static_cast<size_t>(n));
  }
  void NotifyModemState(unsigned char state) {
    // The server's command numbers lie 100 above the client's, so NOTIFY-MODEMSTATE, 7, goes out
    // as 107. The state byte follows it.
    const char notify[2] = {static_cast<char>(107), static_cast<char>(state)};
    telnet_subnegotiation(telnet_, kComPort, notify, sizeof notify);
  }
  void SendData(const std::string& bytes) { telnet_send(telnet_, bytes.data(), bytes.size()); }

  // Compares whole commands, not parts of them. The list is never cleared, so a command seen once
  // stays seen; a test can wait only for one that has not been sent before.
  bool Saw(const std::string& command) const {
    for (const std::string& c : commands_)
      if (c == command) return true;
    return false;
  }
  std::vector<std::string> commands_;  // com-port sub-negotiations received
  std::string data_;

 private:
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
    auto* s = static_cast<PortServer*>(self);
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    if (ev->type == TELNET_EV_SEND && s->fd_ >= 0) (void)!send(s->fd_, ev->data.buffer, ev->data.size, MSG_NOSIGNAL);
    if (ev->type == TELNET_EV_DATA) s->data_.append(ev->data.buffer, ev->data.size);
    if (ev->type == TELNET_EV_SUBNEGOTIATION && ev->sub.telopt == kComPort)
      s->commands_.emplace_back(ev->sub.buffer, ev->sub.size);
  }
  int listen_fd_ = -1;
  int fd_ = -1;
  int port_ = 0;
  telnet_t* telnet_ = nullptr;
};

// Steps the line and the server in turn until done() holds (bounded).
template <typename Done>
bool Exchange(Line& line, PortServer& server, Done done) {
  // WaitUntil works on the host's current line, so the line has to be set here. The pointer is
  // only borrowed, and a test must clear it before its line goes away.
  CurrentHost().line = &line;
  // Each round waits up to 5 ms on either side, so 300 rounds come to about 3 seconds at the most.
  // The final check after the loop counts what the last round brought.
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    WaitUntil(kWaitLineInput | kWaitCarrier, CurrentClock().NowMs() + 5);
    server.Read(5);
  }
  return done();
}

std::string ReadAll(Line& line) {
  std::string got;
  uint8_t buf[1024];
  size_t n;
  while ((n = line.Read(buf, sizeof buf)) > 0) got.append(reinterpret_cast<char*>(buf), n);
  return got;
}

TEST(Rfc2217Line, SetsTheRemotePortAndFollowsItsModemLines) {
  PortServer server;
  std::string error;
  // The connection can complete before Accept is called, since the listening socket queues it.
  // That is what lets one thread play both ends.
  auto line = OpenLine("rfc2217://127.0.0.1:" + std::to_string(server.port()), {9600, Parity::kEven, 7, 1}, 4096,
                       4096, &error);
  ASSERT_NE(line, nullptr) << error;
  ASSERT_TRUE(server.Accept());
  // Only this command is waited for. The checks below do not wait, so they rely on the settings
  // having reached the server by the time the mask has.
  ASSERT_TRUE(Exchange(*line, server, [&] { return server.Saw("\x0b\xff"s); }));  // SET-MODEMSTATE-MASK
  // The rate travels as four bytes, highest first: 0x00002580 is 9600. Further down, 0x00000960 is
  // 2400.
  EXPECT_TRUE(server.Saw("\x01\x00\x00\x25\x80"s));  // SET-BAUDRATE 9600
  EXPECT_TRUE(server.Saw("\x02\x07"s));              // SET-DATASIZE 7
  EXPECT_TRUE(server.Saw("\x03\x03"s));              // SET-PARITY EVEN
  EXPECT_TRUE(server.Saw("\x04\x01"s));              // SET-STOPSIZE 1
  EXPECT_TRUE(server.Saw("\x05\x08"s));              // DTR on
  EXPECT_TRUE(server.Saw("\x05\x0b"s));              // RTS on
  EXPECT_FALSE(line->Carrier());  // nothing notified yet

  server.NotifyModemState(0x88);  // DCD, DCD changed
  EXPECT_TRUE(Exchange(*line, server, [&] { return line->Carrier(); }));

  std::string bytes;
  // All 256 byte values include 0xFF, which telnet has to double on the wire. The added carriage
  // returns, followed by newline and by NUL, are the pairs that telnet's text mode would rewrite.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  bytes += "\r\n\r"s + '\0';
  server.SendData(bytes);
  std::string got;
  EXPECT_TRUE(Exchange(*line, server, [&] {
    // The bytes may come in several pieces, so each round adds what has arrived so far.
    got += ReadAll(*line);
    return got.size() >= bytes.size();
  }));
  EXPECT_EQ(got, bytes);
  line->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_TRUE(Exchange(*line, server, [&] { return server.data_.size() >= bytes.size(); }));
  EXPECT_EQ(server.data_, bytes);

  server.NotifyModemState(0xC0);  // RI on
  server.NotifyModemState(0x84);  // RI off, trailing edge
  EXPECT_TRUE(Exchange(*line, server, [&] { return line->TakeRingEdge(); }));
  // Taking the edge uses it up, so one ring is counted once.
  EXPECT_FALSE(line->TakeRingEdge());

  // The new rate, the flow control and then DTR are set in this order, and only DTR off is waited
  // for. The three checks after it rely on the earlier commands having arrived first.
  ASSERT_TRUE(line->SetSettings({2400, Parity::kNone, 8, 1}));
  line->SetHardwareFlow(true, 100, 10);
  line->SetDtr(false);
  EXPECT_TRUE(Exchange(*line, server, [&] { return server.Saw("\x05\x09"s); }));  // DTR off
  EXPECT_TRUE(server.Saw("\x01\x00\x00\x09\x60"s));  // SET-BAUDRATE 2400
  EXPECT_TRUE(server.Saw("\x05\x03"s));              // hardware flow out
  EXPECT_TRUE(server.Saw("\x05\x10"s));              // ... and in
  // A size of nine data bits is refused by the line itself, through the return value.
  EXPECT_FALSE(line->SetSettings({2400, Parity::kNone, 9, 1}));

  server.NotifyModemState(0x08);  // DCD dropped
  EXPECT_TRUE(Exchange(*line, server, [&] { return !line->Carrier(); }));
  server.NotifyModemState(0x88);
  EXPECT_TRUE(Exchange(*line, server, [&] { return line->Carrier(); }));
  // A lost connection has to look like a lost carrier to the callers, with the reason kept in the
  // error text. Carrier was raised again just before, so this fall can only come from the close.
  server.Close();
  EXPECT_TRUE(Exchange(*line, server, [&] { return !line->Carrier(); }));
  EXPECT_EQ(line->ErrorText().rfind("lost: rfc2217://127.0.0.1:", 0), 0u) << line->ErrorText();
  CurrentHost().line = nullptr;
}

TEST(Rfc2217Line, ClosePortDropsDtrAndRts) {
  PortServer server;
  SetPortDevice(0, "rfc2217://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(OpenPort(0, 2400, Parity::kNone, 8, 1, 4096, 4096)) << StatusText(PortStatus());
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(Exchange(*PortLine(), server, [&] { return server.Saw("\x0b\xff"s); }));
  EXPECT_TRUE(server.Saw("\x05\x0b"s));  // RTS on at the open
  ClosePort();
  // The line is gone after ClosePort, so only the server is stepped. The commands must therefore
  // have been sent before the connection closed. 100 reads of up to 50 ms bound the wait to 5
  // seconds.
  for (int i = 0; i < 100 && !(server.Saw("\x05\x09"s) && server.Saw("\x05\x0c"s)); ++i) server.Read(50);
  EXPECT_TRUE(server.Saw("\x05\x09"s));  // DTR off
  EXPECT_TRUE(server.Saw("\x05\x0c"s));  // RTS off
  // The device setting outlives this test, so port 0 is given /dev/ttyS0 again.
  SetPortDevice(0, "/dev/ttyS0");
}

TEST(Rfc2217Line, RefusedConnectionIsReported) {
  // Nobody listens on this port, so the connection is refused at once. The whole message is
  // compared, address and system reason included.
  const int port = test::FreePort();
  std::string error;
  EXPECT_EQ(OpenLine("rfc2217://127.0.0.1:" + std::to_string(port), {}, 4096, 4096, &error), nullptr);
  EXPECT_EQ(error, "cannot open: rfc2217://127.0.0.1:" + std::to_string(port) + ": Connection refused");
  // An address without a host must fail as well; only the start of its message is fixed.
  EXPECT_EQ(OpenLine("rfc2217://:23", {}, 4096, 4096, &error), nullptr);
  EXPECT_EQ(error.rfind("cannot open: ", 0), 0u);
}

// Debian's ser2net exporting a pty that the test holds the other side of.
TEST(Rfc2217Line, WorksThroughSer2net) {
  if (access("/usr/sbin/ser2net", X_OK) != 0) GTEST_SKIP() << "ser2net is not installed";
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string device = ptsname(master);
  termios raw{};
  tcgetattr(master, &raw);
  // Raw mode stops the pseudo-terminal from echoing, translating line ends or acting on control
  // characters, any of which would spoil the comparison of all 256 byte values.
  cfmakeraw(&raw);
  tcsetattr(master, TCSANOW, &raw);
  // ser2net opens the device only while a client is connected; keep the pty alive.
  const int keep = open(device.c_str(), O_RDWR | O_NOCTTY);

  test::TempDir dir;
  const int port = test::FreePort();
  // The port is configured for 9600, so the 19200 seen later can only come from the line's own
  // request.
  const std::string config = dir.Write("ser2net.yaml", "connection: &line\n  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                                           std::to_string(port) + "\n  connector: serialdev," + device +
                                                           ",9600n81,local\n");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    // -d keeps ser2net in the foreground, so pid stays the process to signal at the end. Its debug
    // output is what the redirection above sends to /dev/null.
    execl("/usr/sbin/ser2net", "ser2net", "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
    // Reached only if ser2net could not be started. _exit leaves the copied test program without
    // running its clean-up a second time.
    _exit(127);
  }

  std::unique_ptr<Line> line;
  std::string error;
  const int64_t deadline = CurrentClock().NowMs() + 10000;
  // Tries again for up to 10 seconds, because a connection is refused until ser2net has opened its
  // port.
  while (!line && CurrentClock().NowMs() < deadline) {
    line = OpenLine("rfc2217://127.0.0.1:" + std::to_string(port), {19200, Parity::kNone, 8, 1}, 4096, 4096, &error);
    if (!line) WaitUntil(0, CurrentClock().NowMs() + 20);  // ser2net is still starting
  }
  ASSERT_NE(line, nullptr) << error;
  CurrentHost().line = line.get();

  auto rate_is_set = [&] {
    termios t{};
    // Both sides of the pseudo-terminal share one set of terminal settings, so the rate ser2net
    // sets on the device can be read from the master.
    tcgetattr(master, &t);
    return cfgetospeed(&t) == B19200;
  };
  for (int i = 0; i < 200 && !rate_is_set(); ++i) WaitUntil(kWaitLineInput, CurrentClock().NowMs() + 10);
  EXPECT_TRUE(rate_is_set());

  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  line->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string at_port;
  for (int i = 0; i < 300 && at_port.size() < bytes.size(); ++i) {
    // The wait also moves the line's queued output along, so it has to alternate with reading the
    // master.
    WaitUntil(kWaitLineDrained, CurrentClock().NowMs() + 10);
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) at_port.append(buf, static_cast<size_t>(n));
    }
  }
  EXPECT_EQ(at_port, bytes);

  // 256 bytes fit into the pseudo-terminal's buffer, so a single write takes them all without
  // anybody reading yet.
  ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::string got;
  for (int i = 0; i < 300 && got.size() < bytes.size(); ++i) {
    WaitUntil(kWaitLineInput, CurrentClock().NowMs() + 10);
    got += ReadAll(*line);
  }
  EXPECT_EQ(got, bytes);
  EXPECT_FALSE(line->Carrier());  // a pty has no DCD, and ser2net says so

  // The host's pointer is cleared before the line is destroyed, so nothing can wait on a line that
  // is gone. ser2net is stopped and reaped after that, and the pseudo-terminal it uses is closed
  // last.
  CurrentHost().line = nullptr;
  line.reset();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(keep);
  close(master);
}

}  // namespace
}  // namespace qo::platform
