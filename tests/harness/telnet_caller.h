// A caller's telnet program for the end-to-end tests, and the caller's side of the
// common flows (sign-up, logon, logoff), for any caller with Await, AwaitAny, Send
// and seen. The telnet caller answers no option, drops the node's negotiations
// from what it reads and sends ENTER as CR NUL. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::test {

class Caller {
 public:
  ~Caller() { Hang(); }

  // Connects and waits for the terminal question. The first caller connects as
  // soon as the node listens, while it is still starting, and must be answered.
  bool Call(int port) { return Connect(port) && Peek("Your choice?  "); }
  void Hang() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool Connect(int port) {
    seen_.clear();
    from_ = 0;
    closed_ = false;
    state_ = 0;
    for (int i = 0; i < 250; ++i) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      ::close(fd_);
      fd_ = -1;
      ::poll(nullptr, 0, 40);  // the node is still starting: try again shortly
    }
    return false;
  }
  // Reads until `text` has come, without taking it; false when the line closed.
  bool Peek(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (seen_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

 public:
  void Send(std::string text) {
    std::string wire;
    for (char c : text) {
      wire += c;
      if (c == '\r') wire += '\0';
      if (c == '\xff') wire += '\xff';
    }
    size_t at = 0;
    while (at < wire.size()) {
      const ssize_t n = ::send(fd_, wire.data() + at, wire.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // Reads until `text` has come (after what earlier waits took), at most timeout_ms.
  bool Await(const std::string& text, int timeout_ms = 15'000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t found = seen_.find(text, from_);
      if (found != std::string::npos) {
        from_ = found + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }
  // Reads until one of `texts` has come (after what earlier waits took); its index,
  // or -1 after timeout_ms. The wait takes what it read up to the earliest match.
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
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return -1;
    }
  }
  // True once the node has closed the connection.
  bool AwaitClosed(int timeout_ms = 15'000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (!ReadSome(100) && closed_) return true;
    }
    return closed_;
  }
  const std::string& seen() const { return seen_; }

 private:
  bool ReadSome(int timeout_ms) {
    if (fd_ < 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    for (ssize_t i = 0; i < n; ++i) Take(static_cast<uint8_t>(buf[i]));
    return true;
  }
  // The telnet decoder: IAC IAC is a data byte, other commands are dropped.
  void Take(uint8_t b) {
    switch (state_) {
      case 0:
        if (b == 255) state_ = 1;
        else seen_ += static_cast<char>(b);
        return;
      case 1:
        if (b == 255) { seen_ += '\xff'; state_ = 0; }
        else if (b == 250) state_ = 3;
        else if (b >= 251) state_ = 2;
        else state_ = 0;
        return;
      case 2: state_ = 0; return;
      case 3: if (b == 255) state_ = 4; return;
      case 4: state_ = b == 240 ? 0 : 3; return;
    }
  }

  int fd_ = -1;
  bool closed_ = false;
  int state_ = 0;
  std::string seen_;
  size_t from_ = 0;
};


// From the terminal choice to the end of the greeting's bulletins.
// `before_save` runs at the last question, before the caller answers it.
template <typename C>
void SignUp(C& c, const std::string& name, const std::string& password,
            const std::string& new_caller_screen = "New callers: be kind",
            const std::function<void()>& before_save = {}) {
  ASSERT_TRUE(c.Await("Your choice?  "));
  c.Send("2");
  ASSERT_TRUE(c.Await("name:  "));
  c.Send(name + "\r");
  ASSERT_TRUE(c.Await("Is this name correct? "));
  c.Send("Y");
  ASSERT_TRUE(c.Await(new_caller_screen));
  ASSERT_TRUE(c.Await("Press ENTER to continue"));  // the screen stays until read
  c.Send("\r");
  const char* fields[][2] = {{"Business (opt.):", "\r"},     {"Address:", "1 MAIN ST\r"},
                             {"City  (not State):", "SALEM\r"}, {"State  [UK County]:", "OREGON\r"},
                             {"Zip [UK Postal] Code:", "97301\r"}, {"Country (opt.):", "\r"},
                             {"Show STREET address info (Y/N)", "N"}};
  for (auto& f : fields) {
    ASSERT_TRUE(c.Await(f[0])) << f[0] << "\n" << c.seen();
    c.Send(f[1]);
  }
  ASSERT_TRUE(c.Await("Password:"));
  c.Send(password + "\r");
  const char* phones[][2] = {{"Home Phone:", "555-0101\r"}, {"Show this number? (Y/N)", "N"},
                             {"Work Phone:", "\r"},         {"Show this number? (Y/N)", "N"},
                             {"Data Phone:", "\r"},         {"Show this number? (Y/N)", "N"},
                             {"Save Record? (Y/N/HangUp):", "Y"}};
  for (auto& f : phones) {
    ASSERT_TRUE(c.Await(f[0])) << f[0] << "\n" << c.seen();
    if (before_save && std::string_view(f[0]).starts_with("Save Record")) before_save();
    c.Send(f[1]);
  }
}

// Reads on to the bulletin menu; a caller still at the new-caller level reads the
// new-caller screen on the way, and its pause is answered.
template <typename C>
bool ToBulletins(C& c) {
  for (;;) {
    const int got = c.AwaitAny({"Press ENTER to continue", "Bulletin number or ENTER to continue: "});
    if (got != 0) return got == 1;
    c.Send("\r");
  }
}

template <typename C>
void LogOn(C& c, const std::string& name_and_password) {
  ASSERT_TRUE(c.Await("Your choice?  "));
  c.Send("2");
  ASSERT_TRUE(c.Await("name:  "));
  c.Send(name_and_password + "\r");
}

// The mail check after logon, which waits for Enter.
template <typename C>
void PastMailCheck(C& c) {
  ASSERT_TRUE(c.Await("Checking your mail...")) << c.seen();
  ASSERT_TRUE(c.Await("Press ENTER to continue")) << c.seen();
  c.Send("\r");
}

template <typename C>
void ToMenuAndLogOff(C& c) {
  ASSERT_TRUE(ToBulletins(c)) << c.seen();
  c.Send("\r");
  PastMailCheck(c);
  ASSERT_TRUE(c.Await("Command: ")) << c.seen();
  c.Send("G");
  ASSERT_TRUE(c.Await("EXIT"));
  c.Send("Y");
  ASSERT_TRUE(c.Await("Today's elapsed time = "));
  ASSERT_TRUE(c.Await("GoodBye!"));
  EXPECT_TRUE(c.AwaitClosed());
  // The caller's terminal is left in its default colours.
  EXPECT_EQ(c.seen().substr(c.seen().size() - 4), "\x1b[0m");
}

}  // namespace qo::test
