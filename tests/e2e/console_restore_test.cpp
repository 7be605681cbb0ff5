// The node with a real terminal as its console: the terminal is raw while the node
// runs and is given back as it was found when a signal ends the node.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

// A node started on the slave side of a pseudo-terminal as its controlling terminal;
// the test reads the master, as a terminal window would, so drawing never blocks.
class NodeOnTerminal {
 public:
  explicit NodeOnTerminal(const std::string& directory) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string device = ptsname(master_);
    slave_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Read before the child starts: a child that starts quickly has the terminal raw
    // before the parent gets to look.
    if (slave_ >= 0) tcgetattr(slave_, &found_);
    const std::string err_path = directory + "/node-stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int tty = open(device.c_str(), O_RDWR);  // becomes the controlling terminal
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (tty < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
      dup2(tty, 0);
      dup2(tty, 1);
      dup2(err, 2);
      execl(QO_BINARY, QO_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~NodeOnTerminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return pid_ > 0 && slave_ >= 0; }
  void Drain() {
    pollfd p{master_, POLLIN, 0};
    char buf[4096];
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read(master_, buf, sizeof buf) > 0) {
    }
  }
  bool Until(const std::function<bool()>& condition) {
    return WaitFor([&] {
      Drain();
      return condition();
    });
  }
  const termios& Found() const { return found_; }
  termios Settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  void Signal(int sig) { kill(pid_, sig); }
  int WaitExit() {
    int status = 0;
    const bool ended = Until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    exited_ = ended;
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  termios found_{};
};

TEST(ConsoleRestore, TheTerminalIsGivenBackWhenASignalEndsTheNode) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    std::filesystem::create_directory(dir.Join("UPLOADS"));
    WriteConfig(dir.path(), {"NODE=1", "DIRECT=Y", "BAUD=38400",
                             "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(FreeLoopbackPort()),
                             "UPLOAD=UPLOADS"});
    NodeOnTerminal node(dir.path());
    ASSERT_TRUE(node.ok());
    const termios before = node.Found();
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_TRUE(node.Until([&] { return dir.Exists("QUILOAK1.LOG"); }));
    EXPECT_FALSE(node.Settings().c_lflag & (ICANON | ECHO));  // raw while running
    node.Signal(sig);
    EXPECT_EQ(node.WaitExit(), 0);
    const termios after = node.Settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_FALSE(dir.Exists("NODE1.FLG"));
  }
}

}  // namespace
}  // namespace qo::test
