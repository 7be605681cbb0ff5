// The SSH side of one caller's connection on an ssh:// line (libssh, server side):
// key exchange, the board's lenient authentication, one session channel with a pty
// and a shell, and the caller's bytes through that channel. Everything else a client
// asks for is refused. Also the board's host key, shared by every node.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/line.h"

namespace qo::platform {

// Loads the Ed25519 host key at `path`, making it (owner-only) when it does not
// exist; two nodes starting at once end with one key. The key stays loaded for the
// rest of the run. On success *fingerprint is its "SHA256:..." text.
bool LoadHostKey(const std::string& path, std::string* fingerprint, std::string* error);

class SshTransport {
 public:
  enum class State : uint8_t {
    kHandshake,  // key exchange, authentication, the channel, pty and shell requests
    kOpen,       // the shell is up: the caller is on
    kClosed,     // the client left, failed or was refused
  };
  using AccountCheck = Line::AccountCheck;

  SshTransport();
  ~SshTransport();
  SshTransport(const SshTransport&) = delete;
  SshTransport& operator=(const SshTransport&) = delete;

  // Takes over `fd` (closed with the transport) and starts the key exchange with
  // the key LoadHostKey loaded. False (and *error) when libssh cannot start.
  bool Start(int fd, AccountCheck account_check, std::string* error);
  // Moves the protocol on without blocking: reads and answers what came in, sends
  // what libssh holds.
  void Step();
  State state() const { return state_; }
  // The connection's descriptor, -1 once closed.
  int PollFd() const { return fd_; }
  // POLLIN, plus POLLOUT while libssh holds output the socket did not take.
  short PollEvents() const;
  // True while libssh holds output that has not reached the socket.
  bool WritePending() const;

  // The caller's bytes (kOpen); 0 when none are waiting.
  size_t Read(uint8_t* buf, size_t max);
  // True when libssh holds received bytes of the caller's not read yet.
  bool HasBufferedInput() const;
  // How many bytes Write would take now: the client's window, and nothing while
  // earlier output still waits for the socket.
  size_t WriteRoom() const;
  size_t Write(const uint8_t* buf, size_t n);
  // Ends the channel and the connection, giving the last output up to `flush_ms`.
  void Close(int flush_ms);

  WindowSize window() const { return window_; }
  const std::string& terminal() const { return terminal_; }
  const std::string& user() const { return user_; }
  std::string TakePassword();
  const std::string& failure() const { return failure_; }

  // libssh's callbacks land here.
  struct Callbacks;
  void AcceptAuth(const char* user, const char* password);
  bool AskPassword(const char* user) const;
  void* OpenChannel();
  bool AcceptPty(const char* term, int width, int height);
  bool AcceptShell();
  void WindowChange(int width, int height);
  bool HandleInteractive(void* message);

 private:
  void Fail(std::string why);

  int fd_ = -1;
  void* session_ = nullptr;  // ssh_session
  void* event_ = nullptr;    // ssh_event, once the key exchange is done
  void* channel_ = nullptr;  // ssh_channel, the one session channel
  std::unique_ptr<Callbacks> callbacks_;
  State state_ = State::kHandshake;
  bool key_exchange_done_ = false;
  bool authenticated_ = false;
  bool pty_ = false;
  AccountCheck account_check_;
  WindowSize window_;
  std::string terminal_;
  std::string user_;
  std::string password_;
  std::string failure_;
};

}  // namespace qo::platform
