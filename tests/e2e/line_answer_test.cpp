// Nodes answering on one telnet address, through the real binary: connections that
// close before a byte do not darken a node, callers who arrive together reach the
// free nodes, the caller after a hang-up is answered, and a caller who finds every
// node busy reads the busy text and is closed in order.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

// A raw TCP caller: telnet negotiations are read as bytes and never answered.
class RawCaller {
 public:
  ~RawCaller() { Close(); }
  // `from` is the caller's own address on the loopback net (127.0.0.1 unless given).
  bool Connect(int port, const char* from = nullptr) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (from != nullptr) {
      sockaddr_in own{};
      own.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &own.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until `text` came; false when the node closed first or after timeout_ms.
  bool Await(const std::string& text, int timeout_ms = 15'000) {
    return ReadUntil([&] { return seen_.find(text) != std::string::npos; }, timeout_ms);
  }
  bool AwaitClosed(int timeout_ms = 15'000) {
    return ReadUntil([&] { return closed_; }, timeout_ms);
  }
  // What came after the telnet negotiations.
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < seen_.size(); ++i) {
      if (static_cast<uint8_t>(seen_[i]) == 255 && i + 2 < seen_.size()) {
        i += 2;
        continue;
      }
      text.push_back(seen_[i]);
    }
    return text;
  }
  bool closed() const { return closed_; }
  bool reset() const { return reset_; }

 private:
  bool ReadUntil(const std::function<bool()>& done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done() && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        reset_ = n < 0 && errno == ECONNRESET;
      } else {
        seen_.append(buf, static_cast<size_t>(n));
      }
    }
    return done();
  }

  int fd_ = -1;
  std::string seen_;
  bool closed_ = false;
  bool reset_ = false;
};

// Nodes 1..count on one telnet address, one data directory.
struct Board {
  TempDir shared;
  int port = FreeLoopbackPort();
  std::vector<std::unique_ptr<NodeProcess>> nodes;

  explicit Board(int count, const std::vector<std::string>& extra = {}) {
    std::filesystem::create_directory(shared.Join("UPLOADS"));
    for (int n = 1; n <= count; ++n) {
      const std::string home = shared.Join("NODE" + std::to_string(n));
      std::filesystem::create_directory(home);
      std::vector<std::string> lines = {"NODE=" + std::to_string(n), "DATAPATH=" + shared.path(), "DIRECT=Y",
                                        "BAUD=38400", "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(port),
                                        "UPLOAD=" + shared.Join("UPLOADS"), "BBSNAME=Oak Hollow",
                                        "SYSOP=OAK SYSOP"};
      lines.insert(lines.end(), extra.begin(), extra.end());
      WriteConfig(home, lines);
    }
    for (int n = 1; n <= count; ++n) nodes.push_back(std::make_unique<NodeProcess>(shared.Join("NODE" + std::to_string(n))));
    // Every node is up once it has logged itself online.
    EXPECT_TRUE(WaitFor([&] {
      for (int n = 1; n <= count; ++n) {
        const std::string log = "QUILOAK" + std::to_string(n) + ".LOG";
        if (!shared.Exists(log) || shared.Read(log).find(" Online ") == std::string::npos) return false;
      }
      return true;
    }));
  }
  std::string Stderr() const {
    std::string all;
    for (const auto& node : nodes) all += node->Stderr();
    return all;
  }
};

const char kGreeting[] = "Your choice?  ";
const char kBusyText[] = "\r\nOak Hollow\r\nAll lines are busy, please call again in a few minutes.\r\n";

TEST(LineAnswer, ConnectionsThatCloseAtOnceLeaveEveryNodeAnswering) {
  for (const int count : {1, 4}) {
    SCOPED_TRACE(std::to_string(count) + " node(s)");
    Board board(count);
    for (int i = 0; i < 10; ++i) {
      RawCaller scan;
      ASSERT_TRUE(scan.Connect(board.port)) << board.Stderr();
      // Two that take the node's offers first, as a client that only negotiates:
      // each makes the node hang up once (a few seconds), the rest cost nothing.
      if (i % 5 == 4) scan.Await("\xff\xfd\x18", 2000);
    }
    for (int call = 0; call < count; ++call) {  // every node still answers
      RawCaller caller;
      ASSERT_TRUE(caller.Connect(board.port));
      EXPECT_TRUE(caller.Await(kGreeting, 6000)) << caller.Text() << board.Stderr();
    }
  }
}

TEST(LineAnswer, CallersArrivingTogetherReachEveryFreeNodeAndTheNextReadsTheBusyText) {
  Board board(4);
  std::vector<std::unique_ptr<RawCaller>> callers;
  for (int i = 0; i < 4; ++i) {
    callers.push_back(std::make_unique<RawCaller>());
    ASSERT_TRUE(callers.back()->Connect(board.port));
  }
  std::set<std::string> nodes;
  for (auto& caller : callers) {
    ASSERT_TRUE(caller->Await(kGreeting)) << caller->Text() << board.Stderr();
    const size_t at = caller->Text().find("NODE-");
    ASSERT_NE(at, std::string::npos);
    nodes.insert(caller->Text().substr(at, 6));
  }
  EXPECT_EQ(nodes.size(), 4u);

  RawCaller late;
  ASSERT_TRUE(late.Connect(board.port));
  late.Send("\xff\xfb\x18");  // a client's own offer: unread, it must not reset the close
  EXPECT_TRUE(late.AwaitClosed());
  EXPECT_EQ(late.Text(), kBusyText);
  EXPECT_FALSE(late.reset());
}

TEST(LineAnswer, TheCallerAfterAHangUpIsAnsweredAndTheBusyTextIsConfigurable) {
  Board board(1, {"BUSYTEXT=Both our lines are full: try again at noon."});
  RawCaller first;
  ASSERT_TRUE(first.Connect(board.port));
  ASSERT_TRUE(first.Await(kGreeting)) << board.Stderr();
  RawCaller busy;
  ASSERT_TRUE(busy.Connect(board.port));
  EXPECT_TRUE(busy.AwaitClosed());
  EXPECT_EQ(busy.Text(), "\r\nOak Hollow\r\nBoth our lines are full: try again at noon.\r\n");
  // Gone at the terminal question: whoever calls during the hang-up is answered
  // after it, neither refused nor told the board is busy.
  first.Close();
  RawCaller next;
  ASSERT_TRUE(next.Connect(board.port));
  EXPECT_TRUE(next.Await(kGreeting)) << next.Text();
}

// The limits per caller address are shared by the nodes of the board: a third
// caller from an address with two on reads the refusal while another address gets
// in, and the ban list changed while the nodes run takes effect at the next call.
TEST(LineAnswer, PerAddressLimitsAndTheBanListHoldAcrossNodes) {
  Board board(3, {"MAXPERADDRESS=2", "CALLSPERMINUTE=20"});
  RawCaller first, second, third, other;
  ASSERT_TRUE(first.Connect(board.port));
  ASSERT_TRUE(first.Await(kGreeting)) << board.Stderr();
  ASSERT_TRUE(second.Connect(board.port));
  ASSERT_TRUE(second.Await(kGreeting)) << board.Stderr();
  ASSERT_TRUE(third.Connect(board.port));
  EXPECT_TRUE(third.AwaitClosed());
  EXPECT_NE(third.Text().find("Too many callers from your address are on - please call again later."),
            std::string::npos)
      << third.Text() << board.shared.Read("QOADDR.DAT");
  ASSERT_TRUE(other.Connect(board.port, "127.0.0.2"));
  EXPECT_TRUE(other.Await(kGreeting)) << other.Text();
  other.Close();
  first.Close();

  NodeProcess ban(board.shared.Join("NODE1"), {"ban", "127.0.0.3"});
  ASSERT_EQ(ban.WaitExit(), 0) << ban.Stderr();
  RawCaller banned;
  ASSERT_TRUE(banned.Connect(board.port, "127.0.0.3"));
  EXPECT_TRUE(banned.AwaitClosed());
  EXPECT_NE(banned.Text().find("Calls from your address are not taken here."), std::string::npos) << banned.Text();
  NodeProcess unban(board.shared.Join("NODE1"), {"unban", "127.0.0.3"});
  ASSERT_EQ(unban.WaitExit(), 0) << unban.Stderr();
  RawCaller welcome;
  ASSERT_TRUE(welcome.Connect(board.port, "127.0.0.3"));
  EXPECT_TRUE(welcome.Await(kGreeting)) << welcome.Text() << board.Stderr();
  EXPECT_NE(board.shared.Read("QUILOAK1.LOG").find("  # Banned 127.0.0.3 (from the command line) #"),
            std::string::npos);
}

// A caller who never gets past the log-on is hung up at LOGONMINUTES.
TEST(LineAnswer, ACallerWhoDoesNotLogOnIsHungUpAtTheLogonDeadline) {
  Board board(1, {"LOGONMINUTES=1"});
  RawCaller silent;
  ASSERT_TRUE(silent.Connect(board.port));
  ASSERT_TRUE(silent.Await(kGreeting)) << board.Stderr();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.Await("Sorry, the time to log on has run out - please call again.", 75'000)) << silent.Text();
  EXPECT_TRUE(silent.AwaitClosed());
  const auto held = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(held.count(), 55);
  RawCaller next;
  ASSERT_TRUE(next.Connect(board.port));
  EXPECT_TRUE(next.Await(kGreeting)) << next.Text();
}

}  // namespace
}  // namespace qo::test
