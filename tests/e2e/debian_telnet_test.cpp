// Debian's own telnet client against the real node: the option negotiation it
// answers, the greeting and the CP437 welcome screen it prints unchanged to a BBS
// terminal and as UTF-8 to an xterm (the terminal type it reports is $TERM), Enter
// as CR, and a caller who vanishes while the node keeps serving the next one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

constexpr const char* kTelnet = "/usr/bin/telnet";

// /usr/bin/telnet with its standard input and output on pipes, reporting `term` as
// its terminal type.
class DebianTelnet {
 public:
  DebianTelnet(int port, const char* term) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      const std::string port_text = std::to_string(port);
      setenv("TERM", term, 1);
      execl(kTelnet, kTelnet, "127.0.0.1", port_text.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    fcntl(from_, F_SETFL, fcntl(from_, F_GETFL) | O_NONBLOCK);
  }
  ~DebianTelnet() { Kill(); }

  void Type(const std::string& keys) { (void)!write(to_, keys.data(), keys.size()); }
  // Reads until `text` has been printed since `from`, for at most `ms`.
  bool WaitFor(const std::string& text, size_t from = 0, int ms = 15'000) {
    return qo::test::WaitFor(
        [&] {
          Drain();
          return printed_.find(text, from) != std::string::npos;
        },
        ms);
  }
  const std::string& printed() {
    Drain();
    return printed_;
  }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    to_ = from_ = -1;
  }

 private:
  void Drain() {
    char buf[4096];
    ssize_t n;
    while (from_ >= 0 && (n = read(from_, buf, sizeof buf)) > 0) printed_.append(buf, static_cast<size_t>(n));
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string printed_;
};

// Calls until the node answers: while it starts or hangs up the line is busy, and a
// busy line refuses at once.
std::unique_ptr<DebianTelnet> CallUntilAnswered(int port, const char* term = "ansi") {
  for (int attempt = 0; attempt < 40; ++attempt) {
    auto caller = std::make_unique<DebianTelnet>(port, term);
    // Answered: the node greets within seconds. Refused: telnet says so at once.
    qo::test::WaitFor([&] {
      return caller->printed().find("Connected to") != std::string::npos ||
             caller->printed().find("refused") != std::string::npos;
    }, 5000);
    if (caller->printed().find("refused") != std::string::npos) {
      ::poll(nullptr, 0, 250);
      continue;
    }
    if (caller->WaitFor("Your choice?", 0, 10'000)) return caller;
  }
  return nullptr;
}

TEST(DebianTelnet, SignsOnThroughTheRealClientAndTheNodeServesTheNextCaller) {
  if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "Debian's telnet is not installed";
  TempDir dir;
  const int port = CopyDemoBoard(QO_SOURCE_DIR, dir.path());
  ASSERT_NE(port, 0);
  NodeProcess node(dir.path());
  ASSERT_TRUE(WaitFor([&] { return dir.Exists("QUILOAK1.LOG"); })) << node.Stderr();

  {
    std::unique_ptr<DebianTelnet> call = CallUntilAnswered(port);
    ASSERT_NE(call, nullptr) << node.Stderr() << dir.Read("QUILOAK1.LOG") << node.Running();
    DebianTelnet& caller = *call;
    EXPECT_NE(caller.printed().find("NODE-1 Connected at 38400 Baud, 8 data bits, N Parity"), std::string::npos);
    caller.Type("2");
    ASSERT_TRUE(caller.WaitFor("Enter your FIRST and LAST name:")) << caller.printed();
    // The welcome screen's double-line box arrives as the CP437 bytes the file holds.
    EXPECT_NE(caller.printed().find("\x1b[1;36;40m   \xC9\xCD\xCD"), std::string::npos);
    const size_t mark = caller.printed().size();
    caller.Type("Debian Caller\r");
    ASSERT_TRUE(caller.WaitFor("Is this name correct?", mark)) << caller.printed().substr(mark);
    EXPECT_NE(caller.printed().find("You have logged on as DEBIAN CALLER", mark), std::string::npos);
    caller.Kill();  // the caller's program goes away mid-logon
  }
  // The node notices the lost caller, hangs up and answers the next one.
  EXPECT_NE(CallUntilAnswered(port), nullptr);
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

// An xterm (today's terminals speak UTF-8): the same welcome box arrives as its
// Unicode characters, and what the caller types in UTF-8 comes back in its echo
// and in the board's own text as the same characters.
TEST(DebianTelnet, AnXtermCallerGetsUtf8BothWays) {
  if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "Debian's telnet is not installed";
  TempDir dir;
  const int port = CopyDemoBoard(QO_SOURCE_DIR, dir.path());
  ASSERT_NE(port, 0);
  NodeProcess node(dir.path());
  ASSERT_TRUE(WaitFor([&] { return dir.Exists("QUILOAK1.LOG"); })) << node.Stderr();

  std::unique_ptr<DebianTelnet> call = CallUntilAnswered(port, "xterm-256color");
  ASSERT_NE(call, nullptr) << node.Stderr() << dir.Read("QUILOAK1.LOG");
  DebianTelnet& caller = *call;
  caller.Type("2");
  ASSERT_TRUE(caller.WaitFor("Enter your FIRST and LAST name:")) << caller.printed();
  EXPECT_NE(caller.printed().find("\x1b[1;36;40m   \u2554\u2550\u2550"), std::string::npos) << caller.printed();
  EXPECT_EQ(caller.printed().find('\xC9'), std::string::npos);  // no CP437 byte reached the xterm
  const size_t mark = caller.printed().size();
  caller.Type("Ren\xC3\xA9 Caller\r");
  ASSERT_TRUE(caller.WaitFor("Is this name correct?", mark)) << caller.printed().substr(mark);
  EXPECT_NE(caller.printed().find("You have logged on as REN\u00E9 CALLER", mark), std::string::npos)
      << caller.printed().substr(mark);
  caller.Kill();
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

}  // namespace
}  // namespace qo::test
