// Throughput of the built-in XMODEM engine beside lrzsz's own sx and rx, on the same
// link in one run: a loopback telnet line and a pseudo-terminal, 128- and 1024-byte
// blocks, both directions. The far end is always lrzsz (rx -c or sx); at the node's
// end either the built-in engine or lrzsz's program run on the caller's line as an
// external protocol is (through the node's pseudo-terminal relay on telnet, on the
// tty itself on the pty). rx holds its final ACK for about a second after EOT,
// which counts against whichever side runs rx: the node's when lrzsz receives.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness/node_process.h"
#include "harness/transfer_line.h"
#include "harness/transfer_peer.h"
#include "platform/process.h"
#include "transfers/xmodem_transfer.h"

namespace {

using qo::test::TransferLine;
using qo::test::TransferPeer;
using qo::transfers::XmodemMode;

constexpr size_t kFileSize = 2 << 20;

std::string Data() {
  std::string s(kFileSize, '\0');
  uint32_t x = 7;
  for (char& c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

std::unique_ptr<TransferPeer> Peer(TransferLine& line, bool telnet, const std::vector<std::string>& argv) {
  return telnet ? TransferPeer::OverTcp(line.port(), true, argv, line.dir().path())
                : TransferPeer::OverFd(line.master_fd(), argv, line.dir().path());
}

void RunOnLine(const std::string& command) {
  qo::platform::ChildRun run;
  run.command = command;
  run.echo_to_console = false;
  (void)qo::platform::CurrentProcess().Run(run);
}

// lrzsz against itself over the same kind of connection, without a node between:
// a loopback TCP connection (raw, as both ends are lrzsz) or a pseudo-terminal.
bool Direct(TransferLine& line, bool telnet, const std::vector<std::string>& far,
            const std::vector<std::string>& near) {
  int a = -1, b = -1;
  if (telnet) {
    const int port = qo::test::FreeLoopbackPort();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) return false;
    auto far_peer = TransferPeer::OverTcp(port, false, far, line.dir().path());
    a = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto near_peer = TransferPeer::OverFd(a, near, line.dir().path());
    const bool ok = near_peer && far_peer && near_peer->Wait() == 0 && far_peer->Wait() == 0;
    near_peer.reset();
    far_peer.reset();
    ::close(a);
    return ok;
  }
  if (::openpty(&a, &b, nullptr, nullptr, nullptr) != 0) return false;
  termios raw{};
  ::tcgetattr(b, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(b, TCSANOW, &raw);
  auto far_peer = TransferPeer::OverFd(a, far, line.dir().path());
  auto near_peer = TransferPeer::OverFd(b, near, line.dir().path());
  const bool ok = near_peer && far_peer && near_peer->Wait() == 0 && far_peer->Wait() == 0;
  near_peer.reset();
  far_peer.reset();
  ::close(a);
  ::close(b);
  return ok;
}

// args: 0 telnet / 1 pty; block size; 0 node sends / 1 node receives; 0 built-in,
// 1 lrzsz on the node's line, 2 lrzsz against itself on the same kind of link.
void BM_Xmodem(benchmark::State& state) {
  const bool telnet = state.range(0) == 0;
  const bool big = state.range(1) == 1024;
  const bool node_receives = state.range(2) == 1;
  const int engine = static_cast<int>(state.range(3));
  const bool lrzsz = engine == 1;
  TransferLine line(telnet);
  line.dir().Write("FILE.BIN", Data());
  for (auto _ : state) {
    std::vector<std::string> far = node_receives ? std::vector<std::string>{"sx", "FILE.BIN"}
                                                 : std::vector<std::string>{"rx", "-c", "far.bin"};
    if (big && node_receives) far.insert(far.begin() + 1, "-k");
    if (engine == 2) {
      std::vector<std::string> near = node_receives ? std::vector<std::string>{"rx", "-c", "near.bin"}
                                                    : std::vector<std::string>{"sx", "FILE.BIN"};
      if (big && !node_receives) near.insert(near.begin() + 1, "-k");
      if (!Direct(line, telnet, far, near)) {
        state.SkipWithError("transfer failed");
        break;
      }
      continue;
    }
    auto peer = Peer(line, telnet, far);
    if (!peer || !line.Connected()) {
      state.SkipWithError("no link");
      break;
    }
    bool failed = false;
    if (lrzsz) {
      RunOnLine(node_receives ? "rx -c near.bin 2>/dev/null" : std::string(big ? "sx -k" : "sx") + " FILE.BIN 2>/dev/null");
    } else if (node_receives) {
      failed = qo::transfers::XmodemReceive("near.bin");
    } else {
      failed = qo::transfers::XmodemSend(big ? XmodemMode::kXmodem1K : XmodemMode::kXmodem, "FILE.BIN");
    }
    const int far_status = peer->Wait();
    if (far_status != 0 || failed) {
      fprintf(stderr, "far %d after %d: %s\n", far_status, (int)state.iterations(), peer->Stderr().c_str());
      state.SkipWithError("transfer failed");
      break;
    }
    line.Reconnect();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  static const char* const kEngines[] = {"built-in", "lrzsz on the node's line", "lrzsz to lrzsz"};
  state.SetLabel(std::string(telnet ? "telnet " : "pty ") + (node_receives ? "upload " : "download ") +
                 kEngines[engine]);
}

BENCHMARK(BM_Xmodem)
    ->ArgsProduct({{0, 1}, {128, 1024}, {0, 1}, {0, 1, 2}})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
