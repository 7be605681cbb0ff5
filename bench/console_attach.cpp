// What an attached console costs a node: a 10 MB display file to a telnet caller on
// 127.0.0.1, shown alternately with the plain headless console and with the shared
// console that one attach client (another thread, taking and applying every frame
// as `quilloak attach` does) is watching. Each iteration times both, so the two
// rates come from the same moments of a machine whose speed varies; `ratio` is the
// attached rate over the plain one (the target is at least 0.9).
//
//   bench_console_attach --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console_link.h"
#include "platform/headless_console.h"
#include "platform/host.h"
#include "platform/shared_console.h"
#include "platform/socket_line.h"
#include "telnet_client.h"
#include "terminal/display_files.h"

namespace {

using namespace qo;

// Builds a 10,000,000-byte display file in a temporary directory and shows it to a telnet client
// over loopback, once per console in each iteration. The benchmark thread acts as the node, the
// telnet client takes the caller's bytes, and Watcher's own thread takes screen frames from a Unix
// socket. The passes differ in the console pointer of the current host, which the loop switches
// before each showing. The shared console must be listening before Watcher connects, and the line
// must be attached before the passes begin.
constexpr size_t kFileBytes = 10 * 1000 * 1000;

std::string DisplayText() {
  std::string text;
  text.reserve(kFileBytes + 200);
  for (int i = 0; text.size() < kFileBytes; ++i)
    text += "\x1b[1;33;40m\xba\x1b[0;36;40m Line " + std::to_string(i) +
            " of the bulletin \xc4\xc4\xc4\xc4 with \x1b[1;37;44msome colour\x1b[0;37;40m and more text \xba\r\n";
  // The last line added can run past the limit, so the cut makes the length exact; the timed loop
  // waits for text.size() bytes and works out its megabytes from it.
  text.resize(kFileBytes);
  return text;
}

// The attach client: reads the node's frames and keeps its copy of the screen.
struct Watcher {
  int fd = -1;
  // Raised by the reading thread while the benchmark thread reads it around each pass, hence
  // atomic.
  std::atomic<uint64_t> frames{0};
  std::thread thread;

  // The hello frame goes out whole before the reading thread starts, so after a failed connect or
  // a short send there is no thread to join. The path must fit sun_path with a closing zero, which
  // the zeroed address supplies.
  bool Start(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    std::string hello;
    platform::AppendFrame(platform::LinkFrame::kHello, platform::kLinkHello, hello);
    if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) return false;
    thread = std::thread([this] {
      platform::ScreenCells cells{};
      int row = 1, col = 1;
      std::string in;
      char buf[65536];
      for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
        // A recv can end in the middle of a frame. If 100 bytes hold frames of 40 and 45 bytes,
        // `at` goes 0, 40, 85, and the last 15 bytes stay in `in` for the next recv to complete.
        size_t at = 0;
        for (;;) {
          const platform::TakenFrame f =
              platform::TakeFrame(std::string_view(in).substr(at), "FUI", platform::kMaxNodeFrame);
          if (f.result != platform::TakenFrame::Result::kFrame) break;
          if (f.type != platform::LinkFrame::kInfo) platform::ApplyScreenFrame(f.type, f.payload, cells, &row, &col);
          ++frames;
          at += f.length;
        }
        in.erase(0, at);
      }
    });
    return true;
  }
  // The shutdown makes a blocked recv return, which ends the thread; closing comes after the join
  // so that the descriptor stays valid while the thread uses it.
  void Stop() {
    ::shutdown(fd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    ::close(fd);
  }
};

// Covers the calling thread alone, so the time Watcher's thread spends applying frames stays out
// of the CPU figures.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_DisplayFileWithAndWithoutAttach(benchmark::State& state) {
  const std::string text = DisplayText();
  char name[] = "/tmp/qo-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(name);
  std::ofstream(dir / "BIG.T01", std::ios::binary) << text;
  config::CurrentSettings() = config::DefaultSettings(dir.string());
  config::CurrentSettings().direct = true;
  call::CurrentSession() = call::Session{};
  call::Session& session = call::CurrentSession();
  session.terminal_mode = call::kModeAnsi;
  session.display_mode = session.terminal_mode;
  session.page_pause = false;
  session.connect_rate = 115200;

  platform::HeadlessConsole plain(-1);
  platform::SharedConsole shared(std::make_unique<platform::HeadlessConsole>(-1));
  std::string error;
  if (!shared.Listen((dir / "console.sock").string(), &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Watcher watcher;
  if (!watcher.Start((dir / "console.sock").string())) {
    state.SkipWithError("the attach client could not connect");
    return;
  }
  platform::CurrentHost().console = &shared;

  auto line = platform::SocketLine::Listen("127.0.0.1", "0", true, 4096, 2078, &error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The port was given as 0, so the system chose one; it is read here because the next statement
  // gives the line away.
  const int port = line->LocalPort();
  platform::AttachLine(std::move(line), 4096, 2078);
  bench::TelnetClient client;
  client.Start(port);
  platform::WaitUntil(platform::kWaitCarrier, platform::CurrentClock().NowMs() + 5000);

  double plain_seconds = 0, attached_seconds = 0, plain_cpu = 0, attached_cpu = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    for (const bool attached : {false, true}) {
      platform::CurrentHost().console = attached ? static_cast<platform::Console*>(&shared) : &plain;
      // The count runs over the whole connection, so a pass that starts at 10,000,000 waits for
      // 20,000,000. The wall time thus includes bytes still in socket buffers when ShowFile
      // returns.
      const uint64_t before = client.Received();
      const uint64_t frames_before = watcher.frames;
      const double start = Seconds(), cpu_start = ThreadCpuSeconds();
      terminal::ShowFile("BIG.T01", 0);
      client.WaitFor(before + text.size());
      (attached ? attached_seconds : plain_seconds) += Seconds() - start;
      (attached ? attached_cpu : plain_cpu) += ThreadCpuSeconds() - cpu_start;
      if (attached) frames += watcher.frames - frames_before;
    }
  }
  const double mb = static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6;
  state.counters["plain_MB_s"] = mb / plain_seconds;
  state.counters["attached_MB_s"] = mb / attached_seconds;
  // Both sides moved the same bytes, so the rates divide as the times do, inverted: 0.5 s plain
  // and 0.625 s attached give 0.8.
  state.counters["ratio"] = plain_seconds / attached_seconds;
  state.counters["plain_cpu_ms_MB"] = plain_cpu * 1000 / mb;
  state.counters["attached_cpu_ms_MB"] = attached_cpu * 1000 / mb;
  state.counters["frames_per_file"] = static_cast<double>(frames) / static_cast<double>(state.iterations());

  platform::ClosePort();
  client.Stop();
  watcher.Stop();
  // Cleared while both consoles still exist, as they are locals that the host merely points to.
  platform::CurrentHost().console = nullptr;
  shared.StopListening();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_DisplayFileWithAndWithoutAttach)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
