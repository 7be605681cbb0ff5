// The file listing (main menu F's ListDirectory) of a directory of 10,000 files with
// a 10,000-line description file, page pause off, to a telnet client on 127.0.0.1,
// beside `cat` of the same description file through the same telnet line in the
// same run: time from the command to the last line, bytes per second and the ratio
// of the two times. (strace -c -e trace=write,sendto counts the node's system calls.)
// Run: bench_file_listing [files] [runs]; prints one table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <libtelnet.h>

#include "call/session_state.h"
#include "config/settings.h"
#include "files/description_lines.h"
#include "files/listing.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/socket_line.h"
#include "support/numbers.h"
#include "terminal/output.h"

namespace {

using namespace qo;
using Clock = std::chrono::steady_clock;

// Times two ways of sending a description file's contents to a telnet caller: through the file
// listing and as raw text. The main thread is the node and writes through the caller output path;
// a second thread runs Client, which counts bytes and looks for the end mark sent after each run.
// The mark's arrival stops the clock, so a time covers the whole way to the client. Both threads
// share the counters in Client under its mutex, and the runs must follow one another because marks
// are matched by their running number.
const std::string kEndMark = "<<END-OF-RUN>>";

// The second column is what this end offers and the third what it asks of the node: it will not
// echo itself but accepts the node's echo. The -1 entry ends the table.
const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {-1, 0, 0},
};

// A telnet caller that reads everything and notes when the end mark has come.
struct Client {
  int fd = -1;
  // Guards received, marks and last_mark, which the reading thread writes and WaitForMark reads
  // from the main thread.
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t received = 0;
  int marks = 0;
  Clock::time_point last_mark;
  std::string tail;

  // libtelnet calls this from telnet_recv, so it runs on the reading thread. Data events carry
  // text with the telnet commands taken out; send events carry this end's negotiation replies,
  // which must reach the socket for the options to be agreed.
  static void OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
    auto* c = static_cast<Client*>(self);
    if (ev->type == TELNET_EV_DATA) {
      std::lock_guard lock(c->mutex);
      c->received += ev->data.size;
      c->tail.append(ev->data.buffer, ev->data.size);
      size_t at;
      // Erasing through the mark keeps it from being counted twice, and the loop copes with
      // several marks in one block.
      while ((at = c->tail.find(kEndMark)) != std::string::npos) {
        ++c->marks;
        c->last_mark = Clock::now();
        c->tail.erase(0, at + kEndMark.size());
        c->changed.notify_all();
      }
      // A mark may be split between two blocks, such as "<<END-OF" and "-RUN>>". Keeping the last
      // 14 bytes, the mark's length, lets the next block complete it while the tail stays short.
      if (c->tail.size() > kEndMark.size()) c->tail.erase(0, c->tail.size() - kEndMark.size());
    } else if (ev->type == TELNET_EV_SEND) {
      (void)!send(c->fd, ev->data.buffer, ev->data.size, MSG_NOSIGNAL);
    }
  }

  // Returns at once if the connection fails; otherwise it reads until the node closes the line,
  // which is what lets main join the thread.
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

  // Waits for the `n`th end mark; the time it came and the bytes so far.
  Clock::time_point WaitForMark(int n, uint64_t* bytes) {
    std::unique_lock lock(mutex);
    // The count is a running total, so a mark that came before this call satisfies the test at
    // once.
    changed.wait(lock, [&] { return marks >= n; });
    *bytes = received;
    return last_mark;
  }
};

std::string MakeBoard(const std::string& dir, int files) {
  const std::string area = dir + "/FILES";
  std::filesystem::create_directories(area);
  std::string bbs;
  for (int i = 0; i < files; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    std::ofstream(area + "/" + name) << "x";
    // The sizes in the text are made up and differ from the one-byte files on disk: F2.ZIP is
    // described as 2 * 37 + 1 = 75 bytes.
    bbs += files::NameField(name, false) + " " + support::NumberText(i * 37 + 1, 8) + "  12/18/26  " +
           "A file of the benchmark, number " + std::to_string(i) + "\r\n";
  }
  std::ofstream(area + "/FILES.BBS", std::ios::binary) << bbs;
  return area;
}

struct Result {
  double seconds = 0;
  uint64_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  char pattern[] = "/tmp/qo-bench-files-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  const std::string area = MakeBoard(dir, files);
  const std::string bbs_path = area + "/FILES.BBS";
  std::string bbs;
  {
    std::ifstream in(bbs_path, std::ios::binary);
    bbs.assign(std::istreambuf_iterator<char>(in), {});
  }

  config::CurrentSettings() = config::DefaultSettings(dir);
  config::CurrentSettings().directories.Add({"BENCH", area, "benchmark", config::SingleLevel(0)});
  call::Session& s = call::CurrentSession();
  s.terminal_mode = call::kModeAnsi;
  s.display_mode = call::kModeAnsi;
  s.caller.security = 10;
  s.page_pause = false;
  s.marked_files.assign(files::kMaxMarkedFiles, "*.*");  // no mark prompt at the end

  std::string error;
  std::unique_ptr<platform::SocketLine> line = platform::SocketLine::Listen("127.0.0.1", "0", true, 4096, 4096, &error);
  if (!line) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const int port = line->LocalPort();
  Client client;
  std::thread reader([&] { client.Run(port); });
  // AttachLine takes over the line, so this plain pointer is kept just for the carrier check that
  // follows.
  platform::SocketLine* raw = line.get();
  platform::AttachLine(std::move(line), 4096, 4096);
  platform::WaitUntil(platform::kWaitCarrier, platform::CurrentClock().NowMs() + 5000);
  if (!raw->Carrier()) {
    std::fprintf(stderr, "the client did not connect\n");
    return 1;
  }

  int marks = 0;
  uint64_t bytes_before = 0;
  // The mark is sent after the body's output, so once it arrives all of that output has arrived
  // too. The end time is the one the client noted, which leaves out the main thread's wake-up.
  // Totals of 700,000 and then 1,300,000 bytes give the second run 600,000, including the 14 of
  // its mark.
  auto run = [&](auto&& body) {
    const auto start = Clock::now();
    body();
    terminal::CallerOutput(kEndMark);
    platform::DrainOutput(1092);
    uint64_t bytes = 0;
    const auto end = client.WaitForMark(++marks, &bytes);
    Result r{std::chrono::duration<double>(end - start).count(), bytes - bytes_before};
    bytes_before = bytes;
    return r;
  };
  Result listing_best, cat_best;
  for (int i = 0; i < runs; ++i) {
    files::ListingRun listing_run;
    const Result listing = run([&] { (void)files::ListDirectory(area, bbs_path, 1, listing_run); });
    const Result cat = run([&] {
      // substr shortens the last piece: 150,000 bytes go out as 65,536, 65,536 and 18,928.
      for (size_t at = 0; at < bbs.size(); at += 65536) terminal::CallerOutput(std::string_view(bbs).substr(at, 65536));
    });
    // The first pass sets the best time, since the initial 0 seconds could not be beaten. The two
    // bests are kept apart and may come from different passes.
    if (i == 0 || listing.seconds < listing_best.seconds) listing_best = listing;
    if (i == 0 || cat.seconds < cat_best.seconds) cat_best = cat;
  }

  std::printf("file listing of %d files, %d-line description file, page pause off, telnet on 127.0.0.1 (best of %d)\n",
              files, files, runs);
  std::printf("%-22s %10s %12s %14s %12s\n", "", "seconds", "bytes", "bytes/s", "lines/s");
  // Lines per second is the number of files over the time, not a count of line ends: 10,000 files
  // in 0.25 s give 40,000.
  auto row = [files](const char* name, const Result& r) {
    std::printf("%-22s %10.3f %12llu %14.0f %12.0f\n", name, r.seconds, static_cast<unsigned long long>(r.bytes),
                static_cast<double>(r.bytes) / r.seconds, files / r.seconds);
  };
  row("listing (F)", listing_best);
  row("cat of FILES.BBS", cat_best);
  std::printf("ratio listing/cat      %10.2f\n", listing_best.seconds / cat_best.seconds);

  // Closing the port ends the client's recv loop; joining first would wait on a connection that is
  // still open.
  platform::ClosePort();
  reader.join();
  std::filesystem::remove_all(dir);
  return 0;
}
