// The SSH line beside the telnet line in one run: a 10 MB display file shown with
// ShowFile to Debian's OpenSSH client (ssh -tt, its output counted from a pipe)
// on an ssh:// line, and to a libtelnet client on a telnet:// line, both over
// 127.0.0.1 through the real output path and wait primitive. Then the handshake:
// from starting the client to the first byte of the node's greeting, for OpenSSH
// on the SSH line and for a plain TCP connect on the telnet line.
//
//   bench_ssh_throughput --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/headless_console.h"
#include "platform/host.h"
#include "platform/socket_line.h"
#include "telnet_client.h"
#include "terminal/display_files.h"

namespace {

using namespace qo;
using Clock = std::chrono::steady_clock;

constexpr size_t kFileBytes = 10 * 1000 * 1000;
constexpr const char* kGreeting = "\r\nWelcome to the benchmark board\r\n";

// Whole lines are added until the size is reached, then the last one is cut so the text is exactly
// kFileBytes long. The benchmarks wait for text.size() bytes per showing. A line is under 200
// bytes, so the reserve covers the overshoot without a reallocation.
std::string DisplayText() {
  std::string text;
  text.reserve(kFileBytes + 200);
  for (int i = 0; text.size() < kFileBytes; ++i)
    text += "\x1b[1;33;40m\xba\x1b[0;36;40m Line " + std::to_string(i) +
            " of the bulletin \xc4\xc4\xc4\xc4 with \x1b[1;37;44msome colour\x1b[0;37;40m and more text \xba\r\n";
  text.resize(kFileBytes);
  return text;
}

struct TempBoard {
  std::filesystem::path dir;
  TempBoard() {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/qo-bench-ssh-XXXXXX";
    dir = mkdtemp(name);
  }
  ~TempBoard() { std::filesystem::remove_all(dir); }
};

// The board's side of a display: settings, session and console as the display
// benchmark has them.
void SetUpBoard(const TempBoard& board, platform::HeadlessConsole* console) {
  // Settings and session are replaced whole, so nothing an earlier benchmark left in them carries
  // over. The host keeps a plain pointer to the console, which the caller must clear before its
  // console goes out of scope.
  config::CurrentSettings() = config::DefaultSettings(board.dir.string());
  config::CurrentSettings().direct = true;
  call::CurrentSession() = call::Session{};
  call::Session& session = call::CurrentSession();
  session.terminal_mode = session.display_mode = call::kModeAnsi;
  session.page_pause = false;
  session.connect_rate = 115200;
  platform::CurrentHost().console = console;
}

// Debian's ssh as the caller's client: standard input a pipe held open (its end
// would end the call), standard output a pipe whose bytes a thread counts.
class OpenSshClient {
 public:
  void Start(int port) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    // Taken before the fork, so the time to start the ssh program counts towards the first byte.
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 2);
      // The child drops its copies of the pipe ends. If it kept in[1], it would hold its own
      // standard input open and never see its end.
      for (int fd : {in[0], in[1], out[0], out[1], null_fd}) close(fd);
      const std::string port_text = std::to_string(port);
      // -tt forces a terminal although standard input is a pipe, -e none stops ssh acting on
      // escape characters, and -F /dev/null keeps the user's own configuration out of the
      // measurement. The host key lies in a fresh directory and is unknown to the client, so the
      // two host key options keep ssh from stopping to ask about it.
      execlp("ssh", "ssh", "-q", "-tt", "-e", "none", "-F", "/dev/null", "-p", port_text.c_str(), "-o",
             "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "guest@127.0.0.1",
             static_cast<char*>(nullptr));
      // Reached only if ssh could not be started. _exit skips the exit handlers and buffered
      // output copied from the parent; the reader then sees the end of the pipe and wakes any
      // waiter.
      _exit(127);
    }
    close(in[0]);
    // While the parent held this write end, the reader would never get an end of file after ssh
    // exits.
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        const ssize_t n = read(from_, buf, sizeof buf);
        if (n <= 0) break;
        // The lock is taken after the blocking read, so Received and WaitFor are not held up while
        // the line is quiet.
        std::lock_guard<std::mutex> lock(mutex_);
        if (received_ == 0) first_byte_ = Clock::now();
        received_ += static_cast<uint64_t>(n);
        changed_.notify_all();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
  }
  // Wakes on enough bytes, on the client's end or on the timeout, and the second test tells them
  // apart. If ssh dies after 4 MB of 10 MB, this returns false at once instead of waiting out the
  // seconds.
  bool WaitFor(uint64_t bytes, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return received_ >= bytes || ended_; }) &&
           received_ >= bytes;
  }
  uint64_t Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Meaningful only once a byte has arrived, that is after WaitFor(1) returned true; until then
  // first_byte_ still has its default value.
  double MsToFirstByte() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::duration<double, std::milli>(first_byte_ - started_).count();
  }
  // The order matters: killing ssh closes its end of the pipe, which ends the reader's read, so
  // the join returns, and only then are the descriptors closed. Closing from_ earlier would pull
  // it from under the thread. A second call finds nothing left to do, which lets the destructor
  // follow an explicit Stop.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    to_ = from_ = -1;
  }
  ~OpenSshClient() { Stop(); }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t received_ = 0;
  bool ended_ = false;
  Clock::time_point started_{}, first_byte_{};
};

void Report(benchmark::State& state, uint64_t bytes) { state.SetBytesProcessed(static_cast<int64_t>(bytes)); }

void BM_DisplayFileToOpenSshCaller(benchmark::State& state) {
  const std::string text = DisplayText();
  TempBoard board;
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before ShowFile opens it.
  std::ofstream(board.dir / "BIG.T01", std::ios::binary) << text;
  platform::HeadlessConsole console(-1);
  SetUpBoard(board, &console);
  std::string error;
  auto line = platform::SocketLine::ListenSsh("127.0.0.1", "0", (board.dir / "SSHHOST.KEY").string(), 4096, 2078,
                                              &error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  // Port "0" lets the system pick a free port. It must be read here, because the next statement
  // moves the line away.
  const int port = line->LocalPort();
  platform::AttachLine(std::move(line), 4096, 2078);
  OpenSshClient client;
  client.Start(port);
  if (platform::WaitUntil(platform::kWaitCarrier, platform::CurrentClock().NowMs() + 10000) == 0) {
    state.SkipWithError("the OpenSSH client did not connect");
    client.Stop();
    platform::ClosePort();
    return;
  }
  uint64_t total = 0;
  for (auto _ : state) {
    // Anything received earlier is left out by counting from here: with 500 bytes already in, the
    // wait below is for 10,000,500.
    const uint64_t before = client.Received();
    if (!terminal::ShowFile("BIG.T01", 0)) {
      state.SkipWithError("the display file did not open");
      break;
    }
    // Waiting inside the timed loop makes the figure cover delivery to the client, not just
    // handing the bytes to the line.
    if (!client.WaitFor(before + text.size())) {
      state.SkipWithError("the client did not get the whole file");
      break;
    }
    total += text.size();
  }
  Report(state, total);
  platform::ClosePort();
  client.Stop();
  // The console is a local, so the host's pointer to it is cleared before it is destroyed.
  platform::CurrentHost().console = nullptr;
}
// Real time is used because much of the work happens in the ssh process and the reader thread,
// which this thread's CPU time would not show.
BENCHMARK(BM_DisplayFileToOpenSshCaller)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DisplayFileToTelnetCaller(benchmark::State& state) {
  const std::string text = DisplayText();
  TempBoard board;
  std::ofstream(board.dir / "BIG.T01", std::ios::binary) << text;
  platform::HeadlessConsole console(-1);
  SetUpBoard(board, &console);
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
  for (auto _ : state) {
    const uint64_t before = client.Received();
    if (!terminal::ShowFile("BIG.T01", 0)) {
      state.SkipWithError("the display file did not open");
      break;
    }
    // The client counts only decoded data, without option negotiation, so the file size can be
    // compared directly.
    client.WaitFor(before + text.size());
    total += text.size();
  }
  Report(state, total);
  // The port is closed before the client is stopped: Stop joins a thread that leaves its loop only
  // when recv reports the end of the connection.
  platform::ClosePort();
  client.Stop();
  platform::CurrentHost().console = nullptr;
}
BENCHMARK(BM_DisplayFileToTelnetCaller)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The node waits for a call and greets the caller; each iteration is one call, its
// time from starting the client to the greeting's first byte (reported as the
// counter handshake_ms, the mean; the node's hang-up is outside it).
void BM_OpenSshHandshake(benchmark::State& state) {
  TempBoard board;
  std::string error;
  auto line = platform::SocketLine::ListenSsh("127.0.0.1", "0", (board.dir / "SSHHOST.KEY").string(), 4096, 4096,
                                              &error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The host only borrows the line here; this function keeps ownership and clears the pointer
  // before returning.
  platform::CurrentHost().line = line.get();
  double total_ms = 0;
  double carrier_ms = 0;
  int calls = 0;
  for (auto _ : state) {
    // A new client for each call starts its count at zero, so WaitFor(1) means the first byte of
    // this call.
    OpenSshClient client;
    const auto start = Clock::now();
    client.Start(line->LocalPort());
    if (platform::WaitUntil(platform::kWaitCarrier, platform::CurrentClock().NowMs() + 10000) == 0) {
      state.SkipWithError("the OpenSSH client did not connect");
      break;
    }
    carrier_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    line->Write(reinterpret_cast<const uint8_t*>(kGreeting), std::strlen(kGreeting));
    // The thread next blocks in the client's wait, where nothing drives the line, so it is pumped
    // by hand first.
    line->Pump();
    if (!client.WaitFor(1, 10)) {
      state.SkipWithError("no greeting arrived");
      break;
    }
    // Uses the reader's own time stamp, so the delay in waking this thread is not counted.
    total_ms += client.MsToFirstByte();
    ++calls;
    state.PauseTiming();
    // Dropping DTR and raising it again ends this call and readies the line for the next one.
    line->SetDtr(false);
    line->SetDtr(true);
    client.Stop();
    state.ResumeTiming();
  }
  // The mean covers completed calls only, and the test avoids dividing by zero when the first one
  // failed.
  if (calls > 0) state.counters["handshake_ms"] = total_ms / calls;
  if (calls > 0) state.counters["to_carrier_ms"] = carrier_ms / calls;
  platform::CurrentHost().line = nullptr;
}
BENCHMARK(BM_OpenSshHandshake)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_TelnetConnectToGreeting(benchmark::State& state) {
  std::string error;
  auto line = platform::SocketLine::Listen("127.0.0.1", "0", true, 4096, 4096, &error);
  if (!line) {
    state.SkipWithError(error.c_str());
    return;
  }
  platform::CurrentHost().line = line.get();
  double total_ms = 0;
  int calls = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    bench::TelnetClient client;
    client.Start(line->LocalPort());
    platform::WaitUntil(platform::kWaitCarrier, platform::CurrentClock().NowMs() + 5000);
    line->Write(reinterpret_cast<const uint8_t*>(kGreeting), std::strlen(kGreeting));
    line->Pump();
    client.WaitFor(1);
    // TelnetClient keeps no arrival time, so the clock is read once WaitFor returns; the figure
    // includes waking this thread.
    total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ++calls;
    state.PauseTiming();
    // The hang-up must come before Stop, which waits for the client's thread to see the connection
    // end.
    line->SetDtr(false);
    line->SetDtr(true);
    client.Stop();
    state.ResumeTiming();
  }
  if (calls > 0) state.counters["handshake_ms"] = total_ms / calls;
  platform::CurrentHost().line = nullptr;
}
BENCHMARK(BM_TelnetConnectToGreeting)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
