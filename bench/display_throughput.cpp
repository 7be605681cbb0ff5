// A 10 MB display file to a telnet caller on 127.0.0.1, beside its anchor in the
// same run: a plain libtelnet sender writing the same bytes in 4 KiB pieces to the
// same kind of client. The node side is the real output path: ShowFile over a
// telnet SocketLine, the wait primitive and the headless console's emulated screen,
// which echoes every byte. Both report the sender's CPU time per megabyte.
//
//   bench_display_throughput --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libtelnet.h>

#include "config/settings.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/headless_console.h"
#include "platform/host.h"
#include "platform/socket_line.h"
#include "telnet_client.h"
#include "call/session_state.h"
#include "terminal/display_files.h"

namespace {

using namespace qo;

constexpr size_t kFileBytes = 10 * 1000 * 1000;

// The display: ANSI-coloured lines with box characters (kind 1) or plain text lines
// (kind 0), about 80 characters each.
std::string DisplayText(int kind) {
  std::string text;
  text.reserve(kFileBytes + 200);
  for (int i = 0; text.size() < kFileBytes; ++i) {
    if (kind == 1) {
      text += "\x1b[1;33;40m\xba\x1b[0;36;40m Line " + std::to_string(i) +
              " of the bulletin \xc4\xc4\xc4\xc4 with \x1b[1;37;44msome colour\x1b[0;37;40m and more text \xba\r\n";
    } else {
      text += "Line " + std::to_string(i) + " of the bulletin, as plain text as a caller reads it on a screen.\r\n";
    }
  }
  text.resize(kFileBytes);
  return text;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TempBoard {
  std::filesystem::path dir;
  TempBoard() {
    char name[] = "/tmp/qo-bench-XXXXXX";
    dir = mkdtemp(name);
  }
  ~TempBoard() { std::filesystem::remove_all(dir); }
};

void Report(benchmark::State& state, uint64_t bytes, double cpu_seconds) {
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["cpu_ms_per_MB"] = benchmark::Counter(cpu_seconds * 1000.0 / (static_cast<double>(bytes) / 1e6));
}

void BM_DisplayFileToTelnetCaller(benchmark::State& state) {
  const std::string text = DisplayText(static_cast<int>(state.range(0)));
  TempBoard board;
  std::ofstream(board.dir / "BIG.T01", std::ios::binary) << text;
  config::CurrentSettings() = config::DefaultSettings(board.dir.string());
  config::CurrentSettings().direct = true;  // a telnet node answers without a modem: no ANSIDELAY
  call::CurrentSession() = call::Session{};
  call::Session& session = call::CurrentSession();
  session.terminal_mode = state.range(0) == 1 ? call::kModeAnsi : call::kModePlain;
  session.display_mode = session.terminal_mode;
  session.page_pause = false;
  session.connect_rate = 115200;
  platform::HeadlessConsole console(-1);
  platform::CurrentHost().console = &console;

  std::string error;
  auto line = platform::SocketLine::Listen("127.0.0.1", "0", true, 4096, 2078, &error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int port = line->LocalPort();
  platform::AttachLine(std::move(line), 4096, 2078);
  bench::TelnetClient client;
  client.Start(port);
  platform::WaitUntil(platform::kWaitCarrier, platform::CurrentClock().NowMs() + 5000);

  uint64_t total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const uint64_t before = client.Received();
    const double start = ThreadCpuSeconds();
    if (!terminal::ShowFile("BIG.T01", 0)) {
      state.SkipWithError("the display file did not open");
      break;
    }
    cpu += ThreadCpuSeconds() - start;
    client.WaitFor(before + text.size());
    total += text.size();
  }
  Report(state, total, cpu);

  platform::ClosePort();
  client.Stop();
  platform::CurrentHost().console = nullptr;
}
BENCHMARK(BM_DisplayFileToTelnetCaller)->ArgName("ansi")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The anchor: libtelnet on both ends, the sender writing 4 KiB pieces to a blocking
// socket as fast as the client takes them.
struct Sender {
  int fd = -1;
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
    auto* s = static_cast<Sender*>(self);
    if (ev->type != TELNET_EV_SEND) return;
    size_t done = 0;
    while (done < ev->data.size) {
      const ssize_t n = send(s->fd, ev->data.buffer + done, ev->data.size - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
};

void BM_LibtelnetSender4KiB(benchmark::State& state) {
  const std::string text = DisplayText(static_cast<int>(state.range(0)));
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  bench::TelnetClient client;
  client.Start(ntohs(a.sin_port));
  Sender sender;
  sender.fd = accept(listener, nullptr, nullptr);
  close(listener);
  const int one = 1;
  setsockopt(sender.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  static const telnet_telopt_t kServerOptions[] = {
      {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
      {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {-1, 0, 0},
  };
  telnet_t* telnet = telnet_init(kServerOptions, &Sender::OnEvent, 0, &sender);

  uint64_t total = 0;
  double cpu = 0;
  for (auto _ : state) {
    const uint64_t before = client.Received();
    const double start = ThreadCpuSeconds();
    for (size_t at = 0; at < text.size(); at += 4096)
      telnet_send(telnet, text.data() + at, std::min<size_t>(4096, text.size() - at));
    cpu += ThreadCpuSeconds() - start;
    client.WaitFor(before + text.size());
    total += text.size();
  }
  Report(state, total, cpu);

  telnet_free(telnet);
  shutdown(sender.fd, SHUT_RDWR);
  close(sender.fd);
  client.Stop();
}
BENCHMARK(BM_LibtelnetSender4KiB)->ArgName("ansi")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
