// Node-to-caller throughput of the telnet line on loopback: binary data (every
// IAC doubled on the way) written through the line's output buffer with the real
// wait primitive, read and decoded by a libtelnet client in another thread.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <libtelnet.h>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/socket_line.h"

namespace {

using namespace qo::platform;

const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {-1, 0, 0},
};

struct Client {
  int fd = -1;
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t received = 0;  // data bytes after decoding

  static void OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
    auto* c = static_cast<Client*>(self);
    if (ev->type == TELNET_EV_DATA) {
      std::lock_guard lock(c->mutex);
      c->received += ev->data.size;
      c->changed.notify_all();
    } else if (ev->type == TELNET_EV_SEND) {
      (void)!send(c->fd, ev->data.buffer, ev->data.size, MSG_NOSIGNAL);
    }
  }

  void Run(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    telnet_t* telnet = telnet_init(kClientOptions, &Client::OnEvent, 0, this);
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      telnet_recv(telnet, buf.data(), static_cast<size_t>(n));
    }
    telnet_free(telnet);
    close(fd);
  }

  void WaitFor(uint64_t total) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return received >= total; });
  }
};

void BM_TelnetNodeToCaller(benchmark::State& state) {
  const size_t output_buffer = static_cast<size_t>(state.range(0));
  std::string error;
  auto line = SocketLine::Listen("127.0.0.1", "0", true, 4096, output_buffer, &error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  Client client;
  std::thread reader([&] { client.Run(line->LocalPort()); });
  CurrentHost().line = line.get();
  WaitUntil(kWaitCarrier, CurrentClock().NowMs() + 5000);

  std::vector<uint8_t> block(1 << 20);
  std::mt19937 random(7);
  for (uint8_t& b : block) b = static_cast<uint8_t>(random());  // about one IAC in 256

  uint64_t total = 0;
  for (auto _ : state) {
    size_t done = 0;
    while (done < block.size()) {
      done += line->Write(block.data() + done, block.size() - done);
      if (done < block.size()) WaitUntil(kWaitLineRoom | kWaitCarrierLost, CurrentClock().NowMs() + 5000);
    }
    total += block.size();
  }
  while (line->OutputPending() > 0 && line->Carrier()) WaitUntil(kWaitLineDrained, CurrentClock().NowMs() + 5000);
  client.WaitFor(total);
  state.SetBytesProcessed(static_cast<int64_t>(total));

  line->SetDtr(false);
  reader.join();
  CurrentHost().line = nullptr;
}
BENCHMARK(BM_TelnetNodeToCaller)->Arg(2048)->Arg(4096)->Arg(16384)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
