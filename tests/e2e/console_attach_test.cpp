// quilloak attach against a running node: a caller at the main menu seen on the
// attached terminal, the SysOp's keys from the latest attach reaching the node (Up
// gives ten minutes, Ctrl+End hangs up), detaching leaving the node waiting, and the
// console socket's protection: owner-only, another user refused, rule breakers and
// flooders dropped, gone after the node ends and replaced after SIGKILL.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/telnet_caller.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

// `quilloak attach N` on a pseudo-terminal of 80x25, its drawing rendered by a
// terminal emulator into rows of text.
class AttachTerminal {
 public:
  AttachTerminal(const std::string& directory, const std::string& node = "1") {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("RUNTIME_DIRECTORY", (directory + "/RUN").c_str(), 0);
      setenv("TERM", "xterm", 1);
      std::string binary = QO_BINARY;
      execl(binary.c_str(), binary.c_str(), "-C", directory.c_str(), "attach", node.c_str(), nullptr);
      _exit(127);
    }
    vt_ = vterm_new(25, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~AttachTerminal() {
    if (pid_ > 0 && exit_code_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    vterm_free(vt_);
  }

  void Type(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

  // Reads what the attach drew for up to `ms`.
  void Read(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                              std::chrono::steady_clock::now());
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) <= 0) return;
      char buf[16384];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      drawn_.append(buf, static_cast<size_t>(n));
      vterm_input_write(vt_, buf, static_cast<size_t>(n));
    }
  }
  std::string Row(int row) {
    std::string text;
    for (int col = 0; col < 80; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &cell);
      const uint32_t ch = cell.chars[0] ? cell.chars[0] : ' ';
      if (ch < 0x80) {
        text += static_cast<char>(ch);
      } else if (ch < 0x800) {
        text += static_cast<char>(0xC0 | (ch >> 6));
        text += static_cast<char>(0x80 | (ch & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (ch >> 12));
        text += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (ch & 0x3F));
      }
    }
    return text;
  }
  std::string Screen() {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += Row(row) + "\n";
    return all;
  }
  bool Shows(const std::string& text, int timeout_ms = 15'000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Screen().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      Read(50);
    }
    return true;
  }
  int WaitExit(int timeout_ms = 10'000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      Read(20);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        Read(100);
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_code_;
      }
    }
    return -1;
  }
  const std::string& drawn() const { return drawn_; }
  // The terminal's line discipline as the attach left it (the master shares the
  // slave's settings).
  bool Canonical() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int exit_code_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string drawn_;
};

constexpr char kDetach[] =
    "\x1d"
    "d";
constexpr char kUp[] = "\x1b[A";
constexpr char kCtrlEnd[] = "\x1b[1;5F";

// The node's console socket in the run directory the harness gives it.
std::string SocketOf(const std::string& directory) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory + "/RUN", ec)) {
    const std::string name = entry.path().filename();
    if (name.rfind("console-", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == "-1.sock")
      return entry.path();
  }
  return {};
}

// The caller's minutes left, from the Time on System command.
int MinutesLeft(Caller& c) {
  c.Send("T");
  if (!c.Await(" minute(s) so far")) return -1;
  const size_t from = c.seen().size();
  if (!c.Await(" minute(s) available today")) return -1;
  const std::string raw = c.seen().substr(from > 200 ? from - 200 : 0);
  std::string text;  // the screen's words without its colour codes
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1b' && i + 1 < raw.size() && raw[i + 1] == '[') {
      i += 2;
      while (i < raw.size() && !std::isalpha(static_cast<unsigned char>(raw[i]))) ++i;
      continue;
    }
    text += raw[i];
  }
  const std::string tail = " minute(s) available today";
  const size_t end = text.rfind(tail);
  const size_t start = text.rfind("You have ", end);
  if (end == std::string::npos || start == std::string::npos) return -1;
  const std::string digits = text.substr(start + 9, end - start - 9);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  if (!c.Await("Press ENTER to continue")) return -1;
  c.Send("\r");
  if (!c.Await("Command: ")) return -1;
  return std::stoi(digits);
}

TEST(ConsoleAttach, TheSysOpWatchesAndTypesFromTheLatestAttachAndDetachesWithoutAHitch) {
  TempDir dir;
  const int port = CopyDemoBoard(QO_SOURCE_DIR, dir.path());
  ASSERT_GT(port, 0);
  NodeProcess node(dir.path());
  Caller c;
  ASSERT_TRUE(c.Call(port));
  SignUp(c, "Pat Attach", "ACORN", "New on QuillOak Demo Board");
  ASSERT_TRUE(ToBulletins(c));
  c.Send("\r");
  PastMailCheck(c);
  ASSERT_TRUE(c.Await("Command: "));
  const int before = MinutesLeft(c);
  ASSERT_GT(before, 0);

  AttachTerminal first(dir.path());
  ASSERT_TRUE(first.Shows("Command:")) << first.Screen();
  EXPECT_NE(first.Row(1).find("PAT ATTACH"), std::string::npos) << first.Screen();  // the status line
  EXPECT_NE(first.Row(25).find("Ctrl+] then d detaches"), std::string::npos) << first.Screen();
  EXPECT_NE(first.Screen().find("(G)oodbye log off"), std::string::npos) << first.Screen();

  AttachTerminal second(dir.path());
  ASSERT_TRUE(second.Shows("Command:")) << second.Screen();
  first.Read(200);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(first.Row(row), second.Row(row)) << "row " << row;

  // The keyboard is the latest attach's: the first one's Up does nothing.
  first.Type(kUp);
  first.Read(300);
  EXPECT_EQ(MinutesLeft(c), before);
  second.Type(kUp);
  ASSERT_TRUE(second.Shows("minutes available")) << second.Screen();  // the SysOp's feedback
  EXPECT_EQ(MinutesLeft(c), before + 10);

  // Detaching leaves the caller where they were.
  second.Type(kDetach);
  EXPECT_EQ(second.WaitExit(), 0);
  EXPECT_NE(second.drawn().find("Detached from node 1"), std::string::npos);
  c.Send("T");
  ASSERT_TRUE(c.Await(" minute(s) available today"));
  ASSERT_TRUE(c.Await("Press ENTER to continue"));
  c.Send("\r");
  ASSERT_TRUE(c.Await("Command: "));

  // The keyboard is the first attach's again: Ctrl+End hangs the caller up.
  first.Type(kCtrlEnd);
  EXPECT_TRUE(c.AwaitClosed());
  ASSERT_TRUE(first.Shows("Waiting for call")) << first.Screen();
  first.Type(kDetach);
  EXPECT_EQ(first.WaitExit(), 0);

  // The node goes on waiting and answers the next caller.
  EXPECT_TRUE(node.Running());
  Caller next;
  ASSERT_TRUE(next.Call(port));
  LogOn(next, "Pat Attach;ACORN");
  ASSERT_TRUE(ToBulletins(next)) << next.seen();

  // Stopped in order: the socket is gone.
  const std::string path = SocketOf(dir.path());
  ASSERT_FALSE(path.empty());
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
  struct stat st {};
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST(ConsoleAttach, AttachWithoutARunningNodeSaysSo) {
  TempDir dir;
  ASSERT_GT(CopyDemoBoard(QO_SOURCE_DIR, dir.path()), 0);
  AttachTerminal attach(dir.path());
  EXPECT_EQ(attach.WaitExit(), 2);
  EXPECT_NE(attach.drawn().find("node 1 of"), std::string::npos) << attach.drawn();
  EXPECT_NE(attach.drawn().find("is not running"), std::string::npos) << attach.drawn();
}

// A raw client of the console socket.
int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the node closed `fd` (within a few seconds).
bool ClosedByNode(int fd) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
  return false;
}

// Another Unix user: kept out by the modes, and by the peer check when the modes
// would let it in.
TEST(ConsoleSocket, AnotherUserCannotAttach) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another Unix user to try it needs root";
  TempDir dir;
  ASSERT_GT(CopyDemoBoard(QO_SOURCE_DIR, dir.path()), 0);
  auto node = std::make_unique<NodeProcess>(dir.path());
  ASSERT_TRUE(WaitFor([&] { return !SocketOf(dir.path()).empty(); })) << node->Stderr();
  const std::string path = SocketOf(dir.path());
  const std::string user = "qoattach" + std::to_string(::getpid() % 100000);
  (void)std::system(("userdel " + user + " 2>/dev/null").c_str());  // left by a run that was stopped
  ASSERT_EQ(std::system(("useradd -M -N -s /usr/sbin/nologin " + user + " 2>/dev/null").c_str()), 0);
  const passwd* pw = ::getpwnam(user.c_str());
  ASSERT_NE(pw, nullptr);
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  // 0: connect refused by the modes; 1: connected and then closed by the node
  // without a word; 2: the node served it.
  auto try_as_user = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
        _exit(9);
      const int fd = Connect(path);
      if (fd < 0) _exit(errno == EACCES ? 0 : 8);
      (void)::send(fd, "H\0\x04QOC1", 7, MSG_NOSIGNAL);
      _exit(ClosedByNode(fd) ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ::chmod(dir.path().c_str(), 0755);  // the board's directory open to all: RUN alone keeps it out
  EXPECT_EQ(try_as_user(), 0);        // the run directory is 0700
  ::chmod(dir.Join("RUN").c_str(), 0755);
  ::chmod(path.c_str(), 0666);
  EXPECT_EQ(try_as_user(), 1);  // let in by the modes, shut out by the node's peer check
  ::chmod(path.c_str(), 0600);
  ::chmod(dir.Join("RUN").c_str(), 0700);
  (void)std::system(("userdel " + user + " 2>/dev/null").c_str());
  EXPECT_TRUE(node->Running());
}

TEST(ConsoleSocket, OwnerOnlyRuleBreakersDroppedGoneAtTheEndReplacedAfterAKill) {
  TempDir dir;
  const int port = CopyDemoBoard(QO_SOURCE_DIR, dir.path());
  ASSERT_GT(port, 0);
  auto node = std::make_unique<NodeProcess>(dir.path());
  ASSERT_TRUE(WaitFor([&] { return !SocketOf(dir.path()).empty(); })) << node->Stderr();
  const std::string path = SocketOf(dir.path());
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.Join("RUN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Garbage, a wrong hello, keys before hello, a flood: each dropped.
  std::string flood = "H";
  flood += std::string("\0\x04QOC1", 6);
  for (int i = 0; i < 300; ++i) flood += std::string("K\0\x20", 3) + std::string(32, 'z');
  const std::string bad[] = {"GET / HTTP/1.0\r\n\r\n", std::string("H\0\x04QOC2", 7), std::string("K\0\x01x", 4),
                             flood};
  for (const std::string& bytes : bad) {
    const int fd = Connect(path);
    ASSERT_GE(fd, 0);
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(ClosedByNode(fd)) << bytes.substr(0, 20);
    ::close(fd);
  }
  // Many clients at once that never say a word: the node goes on answering.
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) idle.push_back(Connect(path));
  Caller c;
  ASSERT_TRUE(c.Call(port)) << node->Stderr();
  c.Hang();
  for (const int fd : idle)
    if (fd >= 0) ::close(fd);
  EXPECT_TRUE(node->Running());
  Caller after;  // by its answer the node has also seen the silent ones go
  ASSERT_TRUE(after.Call(port)) << node->Stderr();
  after.Hang();

  // An attach stopped by a signal gives the terminal back as it found it.
  {
    AttachTerminal attach(dir.path());
    ASSERT_TRUE(attach.Shows("Ctrl+] then d detaches")) << attach.drawn() << node->Stderr();
    EXPECT_FALSE(attach.Canonical());
    ::kill(attach.pid(), SIGTERM);
    EXPECT_EQ(attach.WaitExit(), 1);
    EXPECT_TRUE(attach.Canonical());
  }
  EXPECT_TRUE(node->Running());

  // Killed: the socket stays behind; the next start replaces it and serves.
  node->Signal(SIGKILL);
  node->WaitExit();
  node.reset();
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_LT(Connect(path), 0);
  ::unlink(dir.Join("NODE1.FLG").c_str());
  node = std::make_unique<NodeProcess>(dir.path());
  // The stale socket refuses connections until the new node has put its own there.
  ASSERT_TRUE(WaitFor([&] {
    const int fd = Connect(path);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  })) << node->Stderr();
  {
    AttachTerminal attach(dir.path());
    ASSERT_TRUE(attach.Shows("Waiting for call")) << attach.Screen() << node->Stderr();
    // ESC is the local log-on, and an empty name there ends the node: the attach
    // sees the closing screen and ends too.
    attach.Type("\x1b");
    ASSERT_TRUE(attach.Shows("Enter your FIRST and LAST name:")) << attach.Screen();
    attach.Type("\r");
    EXPECT_EQ(attach.WaitExit(), 1);
    EXPECT_NE(attach.Screen().find("node stopped"), std::string::npos) << attach.Screen();
    EXPECT_NE(attach.drawn().find("node 1 closed the console link"), std::string::npos);
  }
  EXPECT_EQ(node->WaitExit(), 0);
  EXPECT_NE(::lstat(path.c_str(), &st), 0);  // the node took its socket away
}

}  // namespace
}  // namespace qo::test
