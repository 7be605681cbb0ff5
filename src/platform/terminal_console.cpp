// The terminal console. One terminal at a time is registered so that exit() and a
// fatal signal can give it back: the exit handler draws and restores in full, the
// signal handler only does what a handler may (tcsetattr, write) and re-raises.
#include "platform/terminal_console.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/positioned_file.h"

namespace qo::platform {
namespace {

constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h";
constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The terminal to give back, as plain data the signal handler can use.
TerminalConsole* active_console = nullptr;
volatile sig_atomic_t active_in_fd = -1;
volatile sig_atomic_t active_out_fd = -1;
termios active_saved{};
struct sigaction previous_actions[sizeof kFatalSignals / sizeof kFatalSignals[0]];

int64_t NowMs() {
  static SystemClock clock;  // a terminal runs on real time, whatever the test clock
  return clock.NowMs();
}

extern "C" void OnFatalSignal(int signo) {
  // A read mapping's copy that met a file cut shorter is no fatal fault: it ends
  // that read, and the terminal stays as it is.
  EscapeMappedCopyFault(signo);
  if (active_in_fd >= 0) {
    tcsetattr(active_in_fd, TCSANOW, &active_saved);
    [[maybe_unused]] ssize_t n = write(active_out_fd, kGiveBack, sizeof kGiveBack - 1);
    n = write(active_out_fd, "\r\n", 2);
    active_in_fd = -1;
  }
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == signo) sigaction(signo, &previous_actions[i], nullptr);
  raise(signo);  // delivered with the earlier action once this handler returns
}

void OnExit() {
  if (active_console) active_console->Restore();
}

void Register(TerminalConsole* console, int in_fd, int out_fd, const termios& saved) {
  static bool exit_handler = false;
  if (!exit_handler) exit_handler = std::atexit(OnExit) == 0;
  active_saved = saved;
  active_out_fd = out_fd;
  active_in_fd = in_fd;
  active_console = console;
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &previous_actions[i]);
}

void Unregister(TerminalConsole* console) {
  if (active_console != console) return;
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &previous_actions[i], nullptr);
  active_in_fd = -1;
  active_console = nullptr;
}

}  // namespace

TerminalConsole::TerminalConsole(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  if (tcgetattr(in_fd_, &saved_) != 0) return;
  screen_.SetBellHandler([this] { WriteOut("\a"); });
  EnterRaw();
}

bool TerminalConsole::EnterRaw() {
  if (active_console && active_console != this) active_console->Restore();  // one at a time
  termios raw = saved_;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(in_fd_, TCSANOW, &raw) != 0) return false;
  raw_ = true;
  Register(this, in_fd_, out_fd_, saved_);
  WriteOut("\x1b[0m\x1b[2J");
  view_.valid = false;
  Draw();
  return true;
}

void TerminalConsole::Resume() {
  if (raw_) return;
  output_broken_ = false;
  EnterRaw();
}

TerminalConsole::~TerminalConsole() { Restore(); }

void TerminalConsole::Restore() {
  if (!raw_) return;
  Draw();
  WriteOut(kGiveBack);
  Unregister(this);
  tcsetattr(in_fd_, TCSANOW, &saved_);
  raw_ = false;
}

int TerminalConsole::PollFds(pollfd* fds, int max) {
  if (!raw_ || input_closed_ || max < 1) return 0;
  fds[0] = {in_fd_, POLLIN, 0};
  return 1;
}

int TerminalConsole::PollIntervalMs() {
  const int64_t wait = KeyDecoderWaitMs(decoder_, NowMs());
  return wait < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait, 1000));
}

void TerminalConsole::ReadInput() {
  std::string keys;
  for (int round = 0; round < 16 && raw_ && !input_closed_; ++round) {
    pollfd p{in_fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    if (p.revents & (POLLERR | POLLNVAL)) {
      input_closed_ = true;
      break;
    }
    char buf[256];
    const ssize_t n = read(in_fd_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // hung up
      input_closed_ = true;
      break;
    }
    DecodeKeys(decoder_, std::string_view(buf, static_cast<size_t>(n)), NowMs(), keys);
  }
  ExpireKeys(decoder_, NowMs(), keys);
  for (char c : keys) keys_.push_back(static_cast<uint8_t>(c));
}

void TerminalConsole::Pump() {
  ReadInput();
  Draw();
}

void TerminalConsole::Notice(std::string_view text) {
  screen_.Write(text);
  Draw();
}

void DrawOnTerminal(TerminalView& view, int out_fd, const std::function<ScreenCells()>& cells, int cursor_row,
                    int cursor_col, bool changed, std::string& out) {
  int rows = kScreenRows, columns = kScreenColumns;
  winsize size{};
  int terminal_rows = rows, terminal_columns = columns;
  if (ioctl(out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    terminal_rows = size.ws_row;
    terminal_columns = size.ws_col;
    rows = std::min<int>(size.ws_row, kScreenRows);
    columns = std::min<int>(size.ws_col, kScreenColumns);
  }
  const size_t start = out.size();
  out += "\x1b[?25l";
  // A resized terminal has re-flowed or kept old text, also beyond the 80x25 that
  // the node draws: clear it all before drawing the screen anew.
  if (terminal_rows != view.terminal_rows || terminal_columns != view.terminal_columns) {
    if (view.terminal_rows != 0) out += "\x1b[0m\x1b[2J";
    view.valid = false;
  }
  if (view.valid && !changed) {
    out.resize(start);
    return;
  }
  // A terminal shorter than 25 rows shows the rows that matter: the cursor's and
  // the status line.
  std::array<int, kScreenRows> visible{};
  const int count = VisibleRows(rows, cursor_row, visible);
  const ScreenCells view_cells = ViewOfRows(cells(), visible, count);
  int shown_row = 1;
  for (int i = 0; i < count; ++i)
    if (visible[static_cast<size_t>(i)] == cursor_row) shown_row = i + 1;
  RenderChanges(view.valid ? &view.shown : nullptr, view_cells, count, columns, shown_row, cursor_col, out);
  out += "\x1b[?25h";
  view.shown = view_cells;
  view.valid = true;
  view.terminal_rows = terminal_rows;
  view.terminal_columns = terminal_columns;
}

void TerminalConsole::Draw() {
  if (!raw_ || output_broken_) return;
  std::string out;
  const bool changed = drawn_generation_ != screen_.Generation();
  DrawOnTerminal(
      view_, out_fd_, [this] { return screen_.Cells(); }, screen_.WhereY(), screen_.WhereX(), changed, out);
  if (!out.empty()) WriteOut(out);
  drawn_generation_ = screen_.Generation();
}

void TerminalConsole::WriteOut(std::string_view bytes) {
  while (!bytes.empty() && !output_broken_) {
    const ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{out_fd_, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) output_broken_ = true;  // a terminal that takes nothing
    } else {
      output_broken_ = true;
    }
  }
}

}  // namespace qo::platform
