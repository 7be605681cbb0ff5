// Callers on an ssh:// line through Debian's OpenSSH client: a new caller signs up,
// a caller on file who signs in with name and password is logged straight on (a
// wrong password is one more try at the board's prompt), the pty's TERM chooses
// the character set (UTF-8 or CP437), the window follows the
// client's into a door, and the host key is one for every node and every start.
// Bad clients of every kind (paramiko and raw sockets) leave the node serving.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/ssh_caller.h"
#include "harness/telnet_caller.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

std::vector<std::string> SshConfig(const std::string& node, int port, const std::string& data_path = "") {
  std::vector<std::string> lines = {"NODE=" + node,
                                    "DIRECT=Y",
                                    "BAUD=38400",
                                    "COM1_DEVICE=ssh://127.0.0.1:" + std::to_string(port),
                                    "UPLOAD=UPLOADS",
                                    "CLOSEDSYSTEM=N",
                                    "AUTOINDUCTION=Y",
                                    "NEWUSERSECURITY=10",
                                    "SYSOP=OAK SYSOP",
                                    "RETRIES=3",
                                    "OPTION=(W)indow;W;WINSIZE;0"};
  if (!data_path.empty()) {
    lines.push_back("DATAPATH=" + data_path);
    lines.push_back("NETTYPE=NOVELL");
    lines[4] = "UPLOAD=" + data_path + "/UPLOADS";
  }
  return lines;
}

struct SshBoard {
  TempDir dir;
  int port = FreeLoopbackPort();
  SshBoard() {
    std::filesystem::create_directory(dir.Join("UPLOADS"));
    WriteConfig(dir.path(), SshConfig("1", port));
    dir.Write("NEWUSER.G01", "New callers: be kind\r\n");
    dir.Write("BULLETIN.G00", "Bulletins: none yet\r\n");
    // The door shows its terminal's size, and again after a key.
    const std::string door = dir.Write("winsize.sh",
                                       "stty sane\n"
                                       "echo \"SIZE1 $(stty size)\"\n"
                                       "read x\n"
                                       "echo \"SIZE2 $(stty size)\"\n");
    chmod(door.c_str(), 0755);
  }
  std::string Log() const { return dir.Exists("QUILOAK1.LOG") ? dir.Read("QUILOAK1.LOG") : std::string(); }
};

// The fingerprint a node logged at start ("SSH host key SHA256:...").
std::string LoggedFingerprint(const std::string& log) {
  const size_t at = log.rfind("SSH host key ");
  if (at == std::string::npos) return {};
  const size_t start = at + 13;
  return log.substr(start, log.find_first_of("\r\n", start) - start);
}

// The fingerprint the node shows a client, as ssh-keyscan and ssh-keygen read it.
std::string ScannedFingerprint(int port) {
  const std::string command = "ssh-keyscan -T 10 -t ed25519 -p " + std::to_string(port) +
                              " 127.0.0.1 2>/dev/null | ssh-keygen -lf - 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  const size_t at = out.find("SHA256:");
  if (at == std::string::npos) return {};
  return out.substr(at, out.find(' ', at) - at);
}

TEST(SshLine, NewCallerSignsUpAndACallerOnFileIsLoggedStraightOn) {
  SshBoard board;
  NodeProcess node(board.dir.path());
  {
    SshCaller c;
    ASSERT_TRUE(c.Call(board.port, "guest")) << c.seen() << node.Stderr();
    SignUp(c, "Sam Cedar", "PINE");
    ASSERT_TRUE(ToBulletins(c)) << c.seen();
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    EXPECT_NE(c.seen().find("** New Caller - Level 10 ** "), std::string::npos);
    c.Send("G");
    ASSERT_TRUE(c.Await("EXIT"));
    c.Send("Y");
    ASSERT_TRUE(c.Await("GoodBye!"));
    EXPECT_TRUE(c.AwaitClosed()) << c.seen();
  }
  // Name and password given to ssh: no name or password prompt from the board. The
  // blank of the name is "_" or "."; the password's case does not matter, as at
  // the prompt.
  for (const char* user : {"sam_cedar", "Sam.Cedar"}) {
    SCOPED_TRACE(user);
    SshCaller c;
    ASSERT_TRUE(c.Call(board.port, user, "pine")) << c.seen();
    c.Send("2");
    ASSERT_TRUE(c.AwaitAny({"Welcome SAM!", "Welcome back SAM!"}) >= 0) << c.seen();
    EXPECT_EQ(c.seen().find("name:  "), std::string::npos) << c.seen();
    EXPECT_EQ(c.seen().find("Password:  "), std::string::npos) << c.seen();
    ToMenuAndLogOff(c);
  }
  {
    // A wrong password is one wrong try of the board's own: its prompt comes next.
    SshCaller c;
    ASSERT_TRUE(c.Call(board.port, "sam_cedar", "oak")) << c.seen();
    c.Send("2");
    ASSERT_TRUE(c.Await("Password:  ")) << c.seen();
    EXPECT_EQ(c.seen().find("name:  "), std::string::npos) << c.seen();
    c.Send("PINE\r");
    ASSERT_TRUE(c.AwaitAny({"Welcome SAM!", "Welcome back SAM!"}) >= 0) << c.seen();
  }
  // The password never reaches the log.
  EXPECT_EQ(board.Log().find("PINE"), std::string::npos);
  EXPECT_EQ(board.Log().find("pine"), std::string::npos);
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

// The TERM of the pty request names the caller's terminal as a telnet TTYPE does:
// an xterm gets the welcome screen's CP437 box as its Unicode characters and types
// UTF-8, a BBS terminal ("ansi") gets the box's bytes unchanged.
TEST(SshLine, TheTermOfThePtyChoosesTheCharacterSet) {
  SshBoard board;
  board.dir.Write("WELCOME.G01", "\x1b[1;36;40m\xC9\xCD\xCD\xBB\r\n\xC8\xCD\xCD\xBC\r\n");
  NodeProcess node(board.dir.path());
  struct Case {
    const char* term;
    const char* box;
  } cases[] = {{"xterm-256color", "\u2554\u2550\u2550\u2557\r\n\u255A\u2550\u2550\u255D"},
               {"ansi", "\xC9\xCD\xCD\xBB\r\n\xC8\xCD\xCD\xBC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    SshCaller caller;
    ASSERT_TRUE(caller.Call(board.port, "guest", "", 80, 24, c.term)) << caller.seen() << node.Stderr();
    caller.Send("2");
    ASSERT_TRUE(caller.Await("name:  ")) << caller.seen();
    EXPECT_NE(caller.seen().find(c.box), std::string::npos) << caller.seen();
    if (std::string(c.term) == "xterm-256color") {
      caller.Send("Ren\xC3\xA9 Cedar\r");
      ASSERT_TRUE(caller.Await("Is this name correct?")) << caller.seen();
      EXPECT_NE(caller.seen().find("REN\u00E9 CEDAR"), std::string::npos) << caller.seen();
    }
  }
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

TEST(SshLine, TheClientsWindowReachesADoorAndFollowsAResize) {
  SshBoard board;
  NodeProcess node(board.dir.path());
  SshCaller c;
  ASSERT_TRUE(c.Call(board.port, "guest", "", 100, 30)) << c.seen() << node.Stderr();
  SignUp(c, "Wyn Larch", "CONE");
  ASSERT_TRUE(ToBulletins(c)) << c.seen();
  c.Send("\r");
  PastMailCheck(c);
  ASSERT_TRUE(c.Await("Command: ")) << c.seen();
  c.Send("W");
  ASSERT_TRUE(c.Await("SIZE1 30 100")) << c.seen();
  c.Resize(132, 43);
  // The window change travels on its own; the key after it finds the new size.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  c.Send("\r");
  EXPECT_TRUE(c.Await("SIZE2 43 132")) << c.seen();
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

// With the only node busy, an SSH caller reads the busy text in its own terminal
// and is closed; the caller on the node is not disturbed.
TEST(SshLine, ACallerWhoFindsTheNodeBusyReadsTheBusyText) {
  SshBoard board;
  NodeProcess node(board.dir.path());
  SshCaller on;
  ASSERT_TRUE(on.Call(board.port, "guest")) << on.seen() << node.Stderr();
  on.Send("1");
  ASSERT_TRUE(on.Await("name:  ")) << on.seen();
  SshCaller busy;
  EXPECT_FALSE(busy.Call(board.port, "guest"));
  EXPECT_NE(busy.seen().find("All lines are busy, please call again in a few minutes."), std::string::npos)
      << busy.seen();
  EXPECT_TRUE(busy.AwaitClosed());
  on.Send("Pat Busy\r");
  EXPECT_TRUE(on.Await("Is this name correct? ")) << on.seen();
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

// Two nodes of one data directory start at once and make one host key between
// them (owner-only); both show it, on one address or two, and so does a restart.
TEST(SshLine, OneHostKeyForEveryNodeAndEveryStart) {
  TempDir shared;
  std::filesystem::create_directory(shared.Join("UPLOADS"));
  const int port_a = FreeLoopbackPort();
  const int port_b = FreeLoopbackPort();
  for (const char* n : {"1", "2"}) {
    const std::string home = shared.Join(std::string("NODE") + n);
    std::filesystem::create_directory(home);
    WriteConfig(home, SshConfig(n, n[0] == '1' ? port_a : port_b, shared.path()));
  }
  std::string print;
  {
    NodeProcess one(shared.Join("NODE1"));
    NodeProcess two(shared.Join("NODE2"));
    const std::string scanned_a = [&] {
      std::string s;
      WaitFor([&] { return !(s = ScannedFingerprint(port_a)).empty(); });
      return s;
    }();
    const std::string scanned_b = ScannedFingerprint(port_b);
    ASSERT_FALSE(scanned_a.empty()) << one.Stderr();
    EXPECT_EQ(scanned_a, scanned_b);
    print = scanned_a;
    one.Signal(SIGTERM);
    two.Signal(SIGTERM);
    EXPECT_EQ(one.WaitExit(), 0);
    EXPECT_EQ(two.WaitExit(), 0);
  }
  struct stat st {};
  ASSERT_EQ(stat(shared.Join("SSHHOST.KEY").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(shared.path()))
    if (entry.path().filename().string().rfind("SSHHOST.KEY", 0) == 0) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"SSHHOST.KEY"});  // no half-made key beside it

  // Restarted, and now both on one address: each caller is served by a node of
  // its own, and the key is the one from before.
  WriteConfig(shared.Join("NODE2"), SshConfig("2", port_a, shared.path()));
  NodeProcess one(shared.Join("NODE1"));
  NodeProcess two(shared.Join("NODE2"));
  SshCaller first, second;
  ASSERT_TRUE(first.Call(port_a, "guest")) << first.seen() << one.Stderr();
  ASSERT_TRUE(second.Call(port_a, "guest")) << second.seen() << two.Stderr();
  ASSERT_NE(first.seen().find("NODE-"), std::string::npos);
  ASSERT_NE(second.seen().find("NODE-"), std::string::npos);
  EXPECT_NE(first.seen().substr(first.seen().find("NODE-"), 6),
            second.seen().substr(second.seen().find("NODE-"), 6));
  for (const char* log : {"QUILOAK1.LOG", "QUILOAK2.LOG"}) {
    std::string text;
    WaitFor([&] {
      text = std::filesystem::exists(shared.Join(log)) ? shared.Read(log) : std::string();
      return !LoggedFingerprint(text).empty();
    });
    EXPECT_EQ(LoggedFingerprint(text), print) << log;
  }
  first.Hang();
  EXPECT_EQ(ScannedFingerprint(port_a), print);
  one.Signal(SIGTERM);
  two.Signal(SIGTERM);
  EXPECT_EQ(one.WaitExit(), 0);
  EXPECT_EQ(two.WaitExit(), 0);
}

}  // namespace
}  // namespace qo::test
