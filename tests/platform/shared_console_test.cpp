// The console link and the shared console on a real socket: frames that bring a
// copy of the screen to the node's, hello first, keys of the latest client only,
// clients that break the rules or flood dropped while the others go on, and the
// socket made 0600, replaced when stale, left alone when live, removed at the end.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "harness/temp_dir.h"
#include "platform/console_link.h"
#include "platform/headless_console.h"
#include "platform/shared_console.h"

namespace qo::platform {
namespace {

ScreenCells Blank() {
  ScreenCells cells;
  cells.fill(Cell{});
  return cells;
}

TEST(ConsoleLink, ScreenFramesBringACopyToTheScreen) {
  struct Case {
    const char* what;
    int changed_from, changed_count;  // cells changed, in order
    bool moved;
  } cases[] = {
      {"nothing", 0, 0, false},      {"cursor only", 0, 0, true},  {"one cell", 1000, 1, false},
      {"last cell", 1999, 1, false}, {"two rows", 160, 160, true}, {"every cell", 0, 2000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenCells before = Blank(), after = Blank();
    for (int i = 0; i < c.changed_count; ++i)
      after[static_cast<size_t>(c.changed_from + i)] = Cell{static_cast<uint8_t>('A' + i % 26), 0x1E};
    std::string frames;
    AppendScreenFrame(&before, 3, 4, after, c.moved ? 5 : 3, 4, frames);
    if (c.changed_count == 0 && !c.moved) {
      EXPECT_TRUE(frames.empty());
      continue;
    }
    const TakenFrame frame = TakeFrame(frames, "FU", kMaxNodeFrame);
    ASSERT_EQ(frame.result, TakenFrame::Result::kFrame);
    EXPECT_EQ(frame.length, frames.size());
    EXPECT_LE(frames.size(), 3 + 2 + 2 * 2000u);  // never more than the whole screen
    ScreenCells copy = before;
    int row = 3, col = 4;
    ASSERT_TRUE(ApplyScreenFrame(frame.type, frame.payload, copy, &row, &col));
    EXPECT_TRUE(copy == after);
    EXPECT_EQ(row, c.moved ? 5 : 3);
    EXPECT_EQ(col, 4);
  }
}

TEST(ConsoleLink, FramesAreTakenWholeAndBoundsHold) {
  std::string frames;
  AppendFrame(LinkFrame::kKeys, "ab", frames);
  EXPECT_EQ(TakeFrame(std::string_view(frames).substr(0, 4), "K", 64).result, TakenFrame::Result::kNone);
  const TakenFrame whole = TakeFrame(frames, "K", 64);
  ASSERT_EQ(whole.result, TakenFrame::Result::kFrame);
  EXPECT_EQ(whole.payload, "ab");
  EXPECT_EQ(TakeFrame(frames, "H", 64).result, TakenFrame::Result::kBad);  // not a type allowed now
  EXPECT_EQ(TakeFrame(frames, "K", 1).result, TakenFrame::Result::kBad);   // longer than allowed
  EXPECT_EQ(TakeFrame(std::string("K\xff\xff", 3), "K", 64).result, TakenFrame::Result::kBad);
  // Updates that do not fit the screen are refused, not applied past its end.
  ScreenCells cells = Blank();
  int row = 1, col = 1;
  const std::string past_end("\x01\x01\x07\xcf\x00\x02XaYa", 10);
  EXPECT_FALSE(ApplyScreenFrame(LinkFrame::kUpdate, past_end, cells, &row, &col));
  EXPECT_FALSE(ApplyScreenFrame(LinkFrame::kUpdate, std::string("\x1a\x01", 2), cells, &row, &col));  // row 26
  EXPECT_FALSE(ApplyScreenFrame(LinkFrame::kFull, std::string("\x01\x01xx", 4), cells, &row, &col));
}

// A client of the console socket, reading frames into its copy of the screen.
struct Client {
  int fd = -1;
  std::string in;
  ScreenCells cells = Blank();
  int row = 0, col = 0;
  int typing = -1;
  bool closed = false;

  explicit Client(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) closed = true;
  }
  ~Client() { ::close(fd); }
  void Send(std::string_view bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void Hello() {
    std::string f;
    AppendFrame(LinkFrame::kHello, kLinkHello, f);
    Send(f);
  }
  void Keys(std::string_view keys) {
    std::string f;
    AppendFrame(LinkFrame::kKeys, keys, f);
    Send(f);
  }
  void Read() {
    char buf[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) closed = true;
      if (n <= 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    for (;;) {
      const TakenFrame f = TakeFrame(in, "FUI", kMaxNodeFrame);
      ASSERT_NE(f.result, TakenFrame::Result::kBad);
      if (f.result == TakenFrame::Result::kNone) break;
      if (f.type == LinkFrame::kInfo) {
        typing = f.payload[0];
      } else {
        ASSERT_TRUE(ApplyScreenFrame(f.type, f.payload, cells, &row, &col));
      }
      in.erase(0, f.length);
    }
  }
  std::string Row(int r) const {
    std::string text;
    for (int c = 0; c < kScreenColumns; ++c)
      text += static_cast<char>(cells[static_cast<size_t>((r - 1) * kScreenColumns + c)].ch);
    return text;
  }
};

class SharedConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = std::make_unique<SharedConsole>(std::make_unique<HeadlessConsole>(-1));
    path_ = dir_.Join("console-test-1.sock");
    std::string error;
    ASSERT_TRUE(console_->Listen(path_, &error)) << error;
  }
  // Pumps the console as the wait loop does, for a little longer than one update.
  void Serve(int ms = 3 * SharedConsole::kUpdateIntervalMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pollfd fds[16];
      const int n = console_->PollFds(fds, 16);
      if (::poll(fds, static_cast<nfds_t>(n), std::max(1, console_->PollIntervalMs())) > 0)
        console_->NoteReady(fds, n);
      console_->Pump();
    }
  }
  std::string Keys() {
    std::string keys;
    while (console_->KeyReady()) keys += static_cast<char>(console_->ReadKey());
    return keys;
  }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<SharedConsole> console_;
};

TEST_F(SharedConsoleTest, ClientsSeeTheScreenAndOnlyTheLatestTypes) {
  struct stat st {};
  ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  console_->Write("Waiting for call");
  Client first(path_);
  first.Hello();
  Serve();
  first.Read();
  EXPECT_EQ(first.Row(1).substr(0, 16), "Waiting for call");
  EXPECT_EQ(first.typing, 1);
  EXPECT_EQ(console_->AttachedCount(), 1);

  console_->GotoXY(5, 25);
  console_->Write("STATUS");
  Client second(path_);
  second.Hello();
  Serve();
  first.Read();
  second.Read();
  for (Client* c : {&first, &second}) {
    EXPECT_EQ(c->Row(25).substr(4, 6), "STATUS");
    EXPECT_EQ(c->row, 25);
    EXPECT_EQ(c->col, 11);
  }
  EXPECT_EQ(first.typing, 0);
  EXPECT_EQ(second.typing, 1);

  first.Keys("x");
  second.Keys(std::string("\0\x48", 2));  // Up
  Serve();
  EXPECT_EQ(Keys(), std::string("\0\x48", 2));

  // The latest leaves: the keyboard goes back to the one before.
  ::shutdown(second.fd, SHUT_RDWR);
  Serve();
  first.Read();
  EXPECT_EQ(first.typing, 1);
  first.Keys("y");
  Serve();
  EXPECT_EQ(Keys(), "y");
}

TEST_F(SharedConsoleTest, RuleBreakersAndFloodersAreDroppedTheOthersGoOn) {
  Client good(path_);
  good.Hello();
  Client no_hello(path_);
  no_hello.Keys("a");
  Client wrong_hello(path_);
  wrong_hello.Send(std::string("H\0\x04QOC9", 7));
  Client garbage(path_);
  garbage.Hello();
  garbage.Send("\x1b[A GET / HTTP/1.0\r\n");
  Client too_long(path_);
  too_long.Hello();
  too_long.Send(std::string("K\x01\x00", 3));
  Client empty_keys(path_);
  empty_keys.Hello();
  empty_keys.Send(std::string("K\0\0", 3));
  Client flooder(path_);
  flooder.Hello();
  Serve();
  std::string flood;
  for (int i = 0; i < 200; ++i) AppendFrame(LinkFrame::kKeys, std::string(40, 'z'), flood);
  flooder.Send(flood);
  Serve(100);
  for (Client* c : {&no_hello, &wrong_hello, &garbage, &too_long, &empty_keys, &flooder}) {
    c->Read();
    EXPECT_TRUE(c->closed);
  }
  EXPECT_EQ(console_->AttachedCount(), 1);
  (void)Keys();  // the flooder's first keys counted while it was the latest
  console_->Write("still here");
  good.Keys("k");
  Serve();
  good.Read();
  EXPECT_FALSE(good.closed);
  EXPECT_EQ(good.Row(1).substr(0, 10), "still here");
  EXPECT_EQ(Keys(), "k");
}

TEST_F(SharedConsoleTest, AClientThatReadsNothingNeverHoldsTheNodeUp) {
  Client sleeper(path_);
  sleeper.Hello();
  int buffer = 4096;
  ::setsockopt(sleeper.fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  Client reader(path_);
  reader.Hello();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 150; ++i) {  // 600 KB of whole-screen changes: far more than a socket holds
    console_->GotoXY(1, 1);
    console_->Write(std::string(1999, static_cast<char>('A' + i % 26)));
    Serve(SharedConsole::kUpdateIntervalMs + 2);
    reader.Read();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // Once it reads again it catches up with a whole screen.
  Serve();
  sleeper.Read();
  Serve();
  sleeper.Read();
  Serve();
  sleeper.Read();
  reader.Read();
  EXPECT_FALSE(sleeper.closed);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(sleeper.Row(r), reader.Row(r)) << r;
}

TEST_F(SharedConsoleTest, StaleSocketIsReplacedALiveOneIsLeftAndTheEndRemovesIt) {
  // A second console on the same path while this one serves it: refused.
  SharedConsole other(std::make_unique<HeadlessConsole>(-1));
  std::string error;
  EXPECT_FALSE(other.Listen(path_, &error));
  EXPECT_NE(error.find("running node"), std::string::npos) << error;
  struct stat st {};
  EXPECT_EQ(::lstat(path_.c_str(), &st), 0);

  // A socket nobody serves any more (its node was killed): taken over.
  const std::string stale = dir_.Join("stale.sock");
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, stale.data(), stale.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);  // left behind, as after SIGKILL
  }
  ASSERT_TRUE(other.Listen(stale, &error)) << error;
  Client c(stale);
  c.Hello();
  EXPECT_FALSE(c.closed);

  // A file that is not a socket is no stale socket: it stays.
  const std::string plain = dir_.Write("plain.sock", "keep");
  SharedConsole third(std::make_unique<HeadlessConsole>(-1));
  EXPECT_FALSE(third.Listen(plain, &error));
  EXPECT_EQ(dir_.Read("plain.sock"), "keep");

  console_->StopListening();
  EXPECT_NE(::lstat(path_.c_str(), &st), 0);
  other.StopListening();
  EXPECT_NE(::lstat(stale.c_str(), &st), 0);
}

}  // namespace
}  // namespace qo::platform
