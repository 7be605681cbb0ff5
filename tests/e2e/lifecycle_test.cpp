// The node program's start-up, refusals and shutdown, through the real binary.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

// A node on a telnet listener of its own, no modem, in `dir`.
std::vector<std::string> BaseConfig(int node = 1) {
  return {"NODE=" + std::to_string(node), "DIRECT=Y", "BAUD=38400",
          "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(FreeLoopbackPort()), "UPLOAD=UPLOADS"};
}

struct Board {
  TempDir dir;
  Board() { std::filesystem::create_directory(dir.Join("UPLOADS")); }
  void Config(std::vector<std::string> lines) { WriteConfig(dir.path(), lines); }
};

TEST(NodeLifecycle, FlagWhileRunningOnlineAndOfflineLogLines) {
  Board board;
  board.Config(BaseConfig());
  NodeProcess node(board.dir.path());
  ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); })) << node.Stderr();
  EXPECT_EQ(board.dir.Read("NODE1.FLG"), "NODE1 should be running.  If it is not, kill this file!\r\n");
  EXPECT_NE(board.dir.Read("QUILOAK1.LOG").find("QUILLOAK NODE 1 Online "), std::string::npos);
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_FALSE(board.dir.Exists("NODE1.FLG"));
  EXPECT_NE(board.dir.Read("QUILOAK1.LOG").find("\r\nQUILLOAK Offline "), std::string::npos);
}

TEST(NodeLifecycle, OwnStaleReindexFlagIsClearedAnotherNodesStopsStartup) {
  Board board;
  board.dir.Write("REINDEX1.FLG", "NODE1 should be reindexing.  If it is not, kill this file!\r\n");
  board.Config(BaseConfig(2));
  NodeProcess node2(board.dir.path());
  EXPECT_EQ(node2.WaitExit(), 162);
  EXPECT_NE(node2.Stderr().find("NODE1 is re-indexing .... operation aborted!"), std::string::npos);
  EXPECT_NE(node2.Stderr().find("Returning error level 162.  Try again later."), std::string::npos);
  EXPECT_FALSE(board.dir.Exists("NODE2.FLG"));

  board.Config(BaseConfig(1));
  NodeProcess node1(board.dir.path());
  ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); })) << node1.Stderr();
  EXPECT_FALSE(board.dir.Exists("REINDEX1.FLG"));
  node1.Signal(SIGINT);
  EXPECT_EQ(node1.WaitExit(), 0);
}

// A start that fails for want of a directory says why on standard error (the node
// runs with standard input at /dev/null) and in the log, and ends with code 5.
TEST(NodeLifecycle, MissingDirectoriesEndWithFiveAndKeepTheFlag) {
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"START=NOSUCHDIR", "* Bad START parameter in .CNF *"},
      {"UPLOAD=NOUPLOADS", "* Directory NOUPLOADS must exist before running QUILLOAK! *"},
  };
  for (const Case& c : cases) {
    Board board;
    auto lines = BaseConfig();
    lines.push_back(c.line);
    board.Config(lines);
    NodeProcess node(board.dir.path());
    EXPECT_EQ(node.WaitExit(), 5) << c.line;
    EXPECT_NE(node.Stderr().find(c.message), std::string::npos) << node.Stderr();
    EXPECT_NE(board.dir.Read("QUILOAK1.LOG").find(c.message), std::string::npos) << c.line;
    EXPECT_TRUE(board.dir.Exists("NODE1.FLG")) << c.line;
  }
}


// The reader upper-cases paths; the directories are found on the host all the same.
TEST(NodeLifecycle, LowerCaseUploadAndStartDirectoriesAreFound) {
  Board board;
  std::filesystem::create_directory(board.dir.Join("incoming"));
  std::filesystem::create_directory(board.dir.Join("start"));
  auto lines = BaseConfig();
  lines.back() = "UPLOAD=" + board.dir.Join("incoming");
  lines.push_back("START=start");
  board.Config(lines);
  NodeProcess node(board.dir.path());
  ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); }, 10'000)) << node.Stderr();
  EXPECT_EQ(node.Stderr().find("must exist"), std::string::npos) << node.Stderr();
  EXPECT_EQ(node.Stderr().find("Bad START"), std::string::npos) << node.Stderr();
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}
TEST(NodeLifecycle, ShutdownInTheEventHourKeepsTheEventFlag) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  for (int hour : {local.tm_hour, (local.tm_hour + 12) % 24}) {
    Board board;
    auto lines = BaseConfig();
    lines.push_back("EVENT=Y;" + std::to_string(hour));
    board.Config(lines);
    board.dir.Write("EVENT1.FLG", "x\r\n");
    NodeProcess node(board.dir.path());
    ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); })) << node.Stderr();
    node.Signal(SIGTERM);
    EXPECT_EQ(node.WaitExit(), 0);
    EXPECT_EQ(board.dir.Exists("EVENT1.FLG"), hour == local.tm_hour) << "event hour " << hour;
  }
}

// A caller file the node cannot open (here a directory in its place, which even
// root cannot open for writing): the reason and the path as it is on disk, though
// DATAPATH is upper-cased as read, on standard error and in the log; exit code 3.
TEST(NodeLifecycle, ACallerFileThatCannotBeOpenedIsNamedAndEndsWithThree) {
  Board board;
  std::vector<std::string> lines = BaseConfig();
  lines.push_back("DATAPATH=" + board.dir.path());
  board.Config(lines);
  std::filesystem::create_directory(board.dir.Join("USRSFIL.DAT"));
  NodeProcess node(board.dir.path());
  EXPECT_EQ(node.WaitExit(), 3) << node.Stderr();
  const std::string path = board.dir.Join("USRSFIL.DAT");
  for (const std::string& line : {"*** Error Opening " + path + " ***", std::string("*** IsamError:      10140 ***"),
                                  std::string("*** is a directory (errno 21) ***")}) {
    EXPECT_NE(node.Stderr().find(line), std::string::npos) << line << "\n" << node.Stderr();
    EXPECT_NE(board.dir.Read("QUILOAK1.LOG").find(line), std::string::npos) << line;
  }
  EXPECT_FALSE(board.dir.Exists("NODE1.FLG"));
}

// Two nodes of one number on one data directory: the second is refused with exit
// code 4 and leaves the first one's flag alone, now and when the first stops.
TEST(NodeLifecycle, ASecondNodeOfTheSameNumberIsRefusedAndTheFlagStays) {
  Board board;
  board.Config(BaseConfig());
  NodeProcess first(board.dir.path());
  ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); })) << first.Stderr();
  TempDir other;  // its own start directory and port, the same data directory and NODE
  std::filesystem::create_directory(other.Join("UPLOADS"));
  std::vector<std::string> lines = BaseConfig();
  lines.push_back("DATAPATH=" + board.dir.path());
  WriteConfig(other.path(), lines);
  NodeProcess second(other.path());
  EXPECT_EQ(second.WaitExit(), 4) << second.Stderr();
  EXPECT_NE(second.Stderr().find("NODE1 is already running on "), std::string::npos) << second.Stderr();
  EXPECT_TRUE(first.Running());
  EXPECT_TRUE(board.dir.Exists("NODE1.FLG"));
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(), 0);
  EXPECT_FALSE(board.dir.Exists("NODE1.FLG"));
}

TEST(NodeLifecycle, CommOpenErrorEndsWithFiveAndRemovesTheFlag) {
  Board board;
  auto lines = BaseConfig();
  lines[3] = "COM1_DEVICE=/dev/no-such-tty";
  board.Config(lines);
  NodeProcess node(board.dir.path());
  EXPECT_EQ(node.WaitExit(), 5);
  EXPECT_NE(node.Stderr().find("* COMM open error = "), std::string::npos) << node.Stderr();
  EXPECT_FALSE(board.dir.Exists("NODE1.FLG"));
}

// A DATAPATH the node's user cannot write stops the start with the reason on
// standard error (root may write anywhere, so this runs as another user only).
TEST(NodeLifecycle, ADataPathThatIsNotWritableIsNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into every directory";
  Board board;
  std::filesystem::create_directory(board.dir.Join("DATA"));
  auto lines = BaseConfig();
  lines.push_back("DATAPATH=DATA");
  board.Config(lines);
  std::filesystem::permissions(board.dir.Join("DATA"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
  NodeProcess node(board.dir.path());
  EXPECT_EQ(node.WaitExit(), 5);
  EXPECT_NE(node.Stderr().find("is not writable by"), std::string::npos) << node.Stderr();
  std::filesystem::permissions(board.dir.Join("DATA"), std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

TEST(CheckDatabasesTool, FreshDatabasesAreCleanAndADamagedIndexIsReported) {
  Board board;
  board.Config(BaseConfig());
  {
    NodeProcess node(board.dir.path());
    ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); })) << node.Stderr();
    node.Signal(SIGTERM);
    ASSERT_EQ(node.WaitExit(), 0);
  }
  {
    NodeProcess check(board.dir.path(), {"--check-db"});
    EXPECT_EQ(check.WaitExit(), 0) << check.Stderr();
  }
  std::string index = board.dir.Read("USRSFIL.IX");
  ASSERT_GT(index.size(), 64u);
  for (size_t i = 8; i < 64; ++i) index[i] = static_cast<char>(0xFF);
  board.dir.Write("USRSFIL.IX", index);
  NodeProcess check(board.dir.path(), {"--check-db"});
  EXPECT_EQ(check.WaitExit(), 1);
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

TEST(NodeLifecycle, HangUpSignalEndsInOrderToo) {
  Board board;
  board.Config(BaseConfig());
  NodeProcess node(board.dir.path());
  ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); })) << node.Stderr();
  node.Signal(SIGHUP);
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_FALSE(board.dir.Exists("NODE1.FLG"));
  EXPECT_NE(board.dir.Read("QUILOAK1.LOG").find("\r\nQUILLOAK Offline "), std::string::npos);
}

// The far end of a pseudo-terminal whose other side is the node's serial device: the
// caller another program handed over, connected while this side stays open.
class HandedOverCaller {
 public:
  HandedOverCaller() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);  // the node must not hold it too
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    device_ = ptsname(master_);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
  }
  ~HandedOverCaller() { HangUp(); }
  const std::string& device() const { return device_; }
  bool Await(const std::string& text, int timeout_ms = 20'000) {
    return WaitFor(
        [&] {
          pollfd p{master_, POLLIN, 0};
          while (master_ >= 0 && poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            char buf[512];
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) break;
            seen_.append(buf, static_cast<size_t>(n));
          }
          return seen_.find(text) != std::string::npos;
        },
        timeout_ms);
  }
  void Send(const std::string& bytes) {
    ASSERT_GE(master_, 0);
    EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  const std::string& seen() const { return seen_; }

 private:
  int master_ = -1;
  std::string device_;
  std::string seen_;
};

// Another program hands over a connected caller: the node serves that one session,
// ends when the caller has gone, and writes neither the Online nor the Offline line.
TEST(NodeLifecycle, CommandLineModeServesTheHandedOverCallerOnceWithoutOnlineOrOfflineLines) {
  Board board;
  HandedOverCaller caller;
  ASSERT_FALSE(caller.device().empty());
  auto lines = BaseConfig();
  lines[1] = "DIRECT=N";  // a direct line would take the caller before command-line mode
  lines[3] = "COM1_DEVICE=" + caller.device();
  lines.push_back("CMDLINE=Y");
  lines.push_back("MENU=BUZZBACK;32767");
  lines.push_back("RESTARTCOMM=N");  // the pty is gone with the caller: no port to open again
  board.Config(lines);
  NodeProcess node(board.dir.path(), {"2400", "ANSI"});
  ASSERT_TRUE(caller.Await("Connected at 2400 Baud")) << caller.seen() << node.Stderr();
  ASSERT_TRUE(caller.Await("Your choice?  ")) << caller.seen();
  caller.Send("1");
  ASSERT_TRUE(caller.Await("name:  ")) << caller.seen();
  EXPECT_TRUE(board.dir.Exists("NODE1.FLG"));
  caller.HangUp();
  EXPECT_EQ(node.WaitExit(), 0) << node.Stderr();
  EXPECT_EQ(node.Stderr().find("COMM open error"), std::string::npos) << node.Stderr();
  EXPECT_FALSE(board.dir.Exists("NODE1.FLG"));
  const std::string log = board.dir.Read("QUILOAK1.LOG");
  EXPECT_EQ(log.find("Online"), std::string::npos) << log;
  EXPECT_EQ(log.find("Offline"), std::string::npos) << log;
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

// With NETTYPE the closing screen names the nodes still running (their flags), or
// NONE; without it nothing is said about other nodes.
TEST(NodeLifecycle, ClosingNamesTheNodesStillRunningOnANetwork) {
  struct Case {
    const char* net_type;
    std::vector<const char*> other_flags;
    const char* said;  // nullptr: nothing about other nodes
  };
  const Case cases[] = {
      {"NETTYPE=NOVELL", {"NODE2.FLG", "NODE3.FLG"},
       "The following nodes are still running: NODE2               NODE3               "},
      {"NETTYPE=MSNET", {}, "The following nodes are still running: NONE"},
      {nullptr, {"NODE2.FLG"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net_type ? c.net_type : "no NETTYPE");
    Board board;
    auto lines = BaseConfig();
    if (c.net_type) lines.push_back(c.net_type);
    board.Config(lines);
    for (const char* flag : c.other_flags) board.dir.Write(flag, "x\r\n");
    NodeProcess node(board.dir.path());
    ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); })) << node.Stderr();
    node.Signal(SIGTERM);
    EXPECT_EQ(node.WaitExit(), 0);
    if (c.said) {
      EXPECT_NE(node.Stderr().find(c.said), std::string::npos) << node.Stderr();
    } else {
      EXPECT_EQ(node.Stderr().find("still running"), std::string::npos) << node.Stderr();
    }
    for (const char* flag : c.other_flags) EXPECT_TRUE(board.dir.Exists(flag)) << flag;
  }
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

// Another node's REINDEX or COMPRES flag stops the start-up with 162, re-indexing
// named first, NETTYPE or not; this node's own leftovers are cleared and it runs.
TEST(NodeLifecycle, OtherNodesMaintenanceFlagsStopStartupOwnOnesAreCleared) {
  struct Case {
    int node;
    std::vector<std::string> flags;
    std::string extra_line;
    int exit_code;  // -1: runs (ended by the test)
    std::string message;
  };
  const Case cases[] = {
      {2, {"COMPRES1.FLG"}, "", 162, "NODE1 is compressing .... operation aborted!"},
      {2, {"COMPRES1.FLG", "REINDEX3.FLG"}, "NETTYPE=NOVELL", 162, "NODE3 is re-indexing .... operation aborted!"},
      {1, {"COMPRES1.FLG", "REINDEX1.FLG"}, "NETTYPE=NOVELL", -1, ""},
  };
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::unique_ptr<NodeProcess>> nodes;
  for (const Case& c : cases) {  // side by side: each start-up pauses two seconds
    boards.push_back(std::make_unique<Board>());
    auto lines = BaseConfig(c.node);
    if (!c.extra_line.empty()) lines.push_back(c.extra_line);
    boards.back()->Config(lines);
    for (const std::string& flag : c.flags) boards.back()->dir.Write(flag, "x\r\n");
    nodes.push_back(std::make_unique<NodeProcess>(boards.back()->dir.path()));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Board& board = *boards[i];
    NodeProcess& node = *nodes[i];
    SCOPED_TRACE(c.message.empty() ? "own flags" : c.message);
    const std::string own = "NODE" + std::to_string(c.node) + ".FLG";
    if (c.exit_code == 162) {
      EXPECT_EQ(node.WaitExit(), 162);
      EXPECT_NE(node.Stderr().find(c.message), std::string::npos) << node.Stderr();
      EXPECT_NE(node.Stderr().find("Returning error level 162.  Try again later."), std::string::npos);
      EXPECT_FALSE(board.dir.Exists(own));
      for (const std::string& flag : c.flags) EXPECT_TRUE(board.dir.Exists(flag)) << flag;
    } else {
      ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("QUILOAK1.LOG"); })) << node.Stderr();
      for (const std::string& flag : c.flags) EXPECT_FALSE(board.dir.Exists(flag)) << flag;
      node.Signal(SIGTERM);
      EXPECT_EQ(node.WaitExit(), 0);
    }
  }
}

}  // namespace
}  // namespace qo::test
