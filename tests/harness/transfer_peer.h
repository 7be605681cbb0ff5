// The far end of a file transfer for tests and benchmarks: a program such as lrzsz's
// sx/rx/sz/rz or gkermit, run with a socket pair as its standard input and output,
// and a thread relaying that pair to a wire: a TCP connection to a node's telnet
// line (speaking telnet: IAC doubled, options answered so the link is binary both
// ways) or a raw descriptor (a pseudo-terminal's master side).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qo::test {

class TransferPeer {
 public:
  // Connects to 127.0.0.1:port (retrying while the listener comes up) and starts
  // `argv` in `directory`; telnet spoken when `telnet`.
  static std::unique_ptr<TransferPeer> OverTcp(int port, bool telnet, const std::vector<std::string>& argv,
                                               const std::string& directory);
  // Relays to the connected socket `fd` (not owned), speaking telnet when `telnet`;
  // `pending` (bytes the caller had already read from the wire) goes to the program first.
  static std::unique_ptr<TransferPeer> OverSocket(int fd, bool telnet, const std::vector<std::string>& argv,
                                                  const std::string& directory, const std::string& pending = {});
  // Relays to `wire_fd` (not owned) as raw bytes.
  static std::unique_ptr<TransferPeer> OverFd(int wire_fd, const std::vector<std::string>& argv,
                                              const std::string& directory);
  ~TransferPeer();

  // Waits up to timeout_ms for the program to end: its exit status, 128 + signal,
  // or -1 on time-out (the program is then killed).
  int Wait(int timeout_ms = 60'000);
  // Closes the wire at once (a caller hanging up).
  void HangUp();
  // What the program wrote to its standard error.
  std::string Stderr() const;

 private:
  TransferPeer() = default;
  bool Start(const std::vector<std::string>& argv, const std::string& directory);
  void Relay();

  pid_t pid_ = -1;
  int program_fd_ = -1;  // our end of the program's socket pair
  int wire_fd_ = -1;
  bool own_wire_ = false;
  bool telnet_ = false;
  std::string pending_;
  std::string stderr_path_;
  std::atomic<bool> stop_{false};
  std::thread relay_;
  int exit_status_ = -1;
};

}  // namespace qo::test
