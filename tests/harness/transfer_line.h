// A real line for transfer tests and benchmarks, in real time: default settings
// with DATAPATH in a fresh directory that is also the current directory, a headless
// console, a remote caller's session at 8 data bits, and as the port either a
// telnet listener on a free loopback port or the slave side of a pseudo-terminal
// whose master the test hands to the far end.
#pragma once

#include <memory>
#include <string>

#include "harness/temp_dir.h"
#include "platform/headless_console.h"

namespace qo::test {

class TransferLine {
 public:
  explicit TransferLine(bool telnet);
  ~TransferLine();
  TransferLine(const TransferLine&) = delete;
  TransferLine& operator=(const TransferLine&) = delete;

  const TempDir& dir() const { return dir_; }
  int port() const { return port_; }            // telnet: the listener's port
  int master_fd() const { return master_fd_; }  // pty: the far end's side
  // Telnet: waits (up to 10 s) until a caller has connected; pty: always true.
  bool Connected();
  // Ends the current caller (telnet) or drops what is waiting (pty), for the next.
  void Reconnect();
  // Everything on the local screen, rows joined by newlines.
  std::string LocalText();

 private:
  TempDir dir_;
  bool telnet_;
  int port_ = 0;
  int master_fd_ = -1;
  std::string start_cwd_;
  std::unique_ptr<platform::HeadlessConsole> console_;
};

}  // namespace qo::test
