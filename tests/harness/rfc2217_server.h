// The simulated modem behind an RFC 2217 port server on 127.0.0.1, for end-to-end
// tests of the real node program with COMn_DEVICE=rfc2217://127.0.0.1:PORT: a
// thread accepts the node's connection (again after each re-open), speaks the
// telnet com-port option (line settings, DTR, modem-state notifications of DCD and
// RI) and steps the modem in real time. A scripted caller answers the node's texts
// once the modem is connected. Every call is safe from the test's thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/sim_modem.h"

namespace qo::test {

class ModemPortServer {
 public:
  // `setup` configures the modem before the server starts.
  explicit ModemPortServer(const std::function<void(SimModem&)>& setup = {});
  ~ModemPortServer();
  ModemPortServer(const ModemPortServer&) = delete;
  ModemPortServer& operator=(const ModemPortServer&) = delete;

  int port() const { return port_; }
  std::string Device() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

  // Stops listening and drops the node's connection: the port is gone.
  void Vanish();

  // The caller's script: when `expect` has appeared in what the node sent since the
  // last step matched, `send` goes to the node; an empty `send` with hang_up drops
  // the call.
  struct Step {
    std::string expect;
    std::string send;
    bool hang_up = false;
  };
  void Script(std::vector<Step> steps);
  bool ScriptDone();

  void Ring();
  std::vector<std::string> CommandTexts();
  std::string CallerReceived();  // everything the node sent while connected
  int connections();             // how often the node connected
  // Runs `f` on the modem under the server's lock.
  void With(const std::function<void(SimModem&)>& f);

 private:
  void Run();
  void Serve(int fd);
  int64_t NowMs() const;

  SimModem modem_;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanish_{false};
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  int connections_ = 0;
  std::vector<Step> script_;
  size_t match_from_ = 0;
};

}  // namespace qo::test
