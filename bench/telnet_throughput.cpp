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
#include "telnet_client.h"

namespace {

using namespace qo::platform;

void BM_TelnetNodeToCaller(benchmark::State& state) {
  const size_t output_buffer = static_cast<size_t>(state.range(0));
  std::string error;
  auto line = SocketLine::Listen("127.0.0.1", "0", true, 4096, output_buffer, &error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  bench::TelnetClient client;
  client.Start(line->LocalPort());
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
  client.Stop();
  CurrentHost().line = nullptr;
}
BENCHMARK(BM_TelnetNodeToCaller)->Arg(2048)->Arg(4096)->Arg(16384)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
