// A caller on Debian's OpenSSH client for the end-to-end tests: `ssh -tt` runs on a
// pseudo-terminal of the test's (its size is the caller's window, and a resize is
// sent on as a window change), answers the password prompt when one comes, and
// reads the screen raw. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace qo::test {

class SshCaller {
 public:
  ~SshCaller() { Hang(); }

  // Starts ssh as `user` on a terminal of columns x rows, types `password` at the
  // password prompt if one comes, and waits for the terminal question (not taking
  // it). `term` is the TERM the client reports.
  bool Call(int port, const std::string& user, const std::string& password = "", int columns = 80, int rows = 24,
            const std::string& term = "xterm") {
    Hang();
    if (!Listening(port)) return false;
    seen_.clear();
    from_ = 0;
    closed_ = false;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      setenv("TERM", term.c_str(), 1);
      const std::string port_text = std::to_string(port);
      const std::string target = user + "@127.0.0.1";
      execlp("ssh", "ssh", "-q", "-tt", "-F", "/dev/null", "-p", port_text.c_str(), "-o",
             "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o",
             "ConnectTimeout=15", target.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool typed = false;
    while (seen_.find("Your choice?  ") == std::string::npos) {
      if (!typed && seen_.find("assword: ") != std::string::npos) {
        Send(password + "\r");
        typed = true;
        from_ = seen_.size();
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  void Hang() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The client's window changes as a terminal window would: ssh is told by SIGWINCH.
  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(fd_, TIOCSWINSZ, &size);
  }
  void Send(const std::string& text) {
    size_t at = 0;
    while (fd_ >= 0 && at < text.size()) {
      const ssize_t n = write(fd_, text.data() + at, text.size() - at);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  bool Await(const std::string& text, int timeout_ms = 15'000) { return AwaitAny({text}, timeout_ms) == 0; }
  int AwaitAny(const std::vector<std::string>& texts, int timeout_ms = 15'000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int best = -1;
      size_t best_at = std::string::npos;
      for (size_t i = 0; i < texts.size(); ++i) {
        const size_t at = seen_.find(texts[i], from_);
        if (at < best_at) {
          best_at = at;
          best = static_cast<int>(i);
        }
      }
      if (best >= 0) {
        from_ = best_at + texts[static_cast<size_t>(best)].size();
        return best;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end -
                                                                              std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return -1;
    }
  }
  bool AwaitClosed(int timeout_ms = 15'000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!closed_ && std::chrono::steady_clock::now() < end) ReadSome(100);
    return closed_;
  }
  const std::string& seen() const { return seen_; }

 private:
  // The first caller comes as soon as the node starts: wait for its listener.
  static bool Listening(int port) {
    for (int i = 0; i < 250; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (up) return true;
      poll(nullptr, 0, 40);
    }
    return false;
  }
  bool ReadSome(int timeout_ms) {
    if (fd_ < 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      closed_ = true;  // ssh has exited: the connection is over
      return false;
    }
    seen_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool closed_ = false;
  std::string seen_;
  size_t from_ = 0;
};

}  // namespace qo::test
