// The attach loop: one poll over the terminal, the socket and the signal pipe; the
// node's frames kept as a copy of its screen, with the attach's own hint laid over
// the status line for a few seconds.
#include "platform/attach_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/clock.h"
#include "platform/console_link.h"
#include "platform/key_decoder.h"
#include "platform/terminal_console.h"

namespace qo::platform {
namespace {

// Shows a node's console on this terminal and carries the typed keys back over a Unix socket.
// RunAttach links up, puts the terminal in raw mode and then polls. Bytes from the socket pass
// through TakeFrames into a copy of the screen, and typed bytes through the key decoder, Keys and
// SendKeys to the node; Draw ends each round. The signal handlers share a file-wide pipe and flag
// with the loop, so a process can run one attach at a time. Once the terminal is raw, every way
// out leads through the restoring code after the loop.
constexpr int64_t kHintMs = 4000;
constexpr uint8_t kHintAttr = 0x70;  // black on white, as a bar

// File-wide because a signal handler is given no context. Open for the whole time the handlers are
// installed.
int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_signal = 0;

// Sets the flag before waking the poll, so the woken loop finds it. The interrupted code may be
// about to read errno, so write must not change it.
extern "C" void OnStopSignal(int signo) {
  stop_signal = signo;
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], "s", 1);
  errno = saved;
}

// The byte's value tells the loop that this wake-up is a resize and calls for a redraw.
extern "C" void OnResize(int) {
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], "w", 1);
  errno = saved;
}

int64_t NowMs() {
  static SystemClock clock;
  return clock.NowMs();
}

// Carries on after partial writes. A terminal that takes nothing for a second loses the rest,
// without any report.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL a node that has gone gives an error here, not a SIGPIPE that would end the
    // program with the terminal still raw.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      // A node that takes nothing for a second counts as lost, and the attach ends.
      if (::poll(&p, 1, 1000) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The state of one attach. `cells` holds the node's screen without the hint; the two pending flags
// live here because a key sequence may be split over several reads.
struct Attach {
  int node = 0;
  int in_fd = -1, out_fd = -1, sock = -1;
  ScreenCells cells{};
  int row = 1, col = 1;
  bool have_screen = false;
  bool typing = true;
  bool detach_pending = false;    // Ctrl+] came: the next key decides
  bool extended_pending = false;  // a 0 came: the next byte is a scan code
  std::string hint;
  int64_t hint_until_ms = 0;
  bool dirty = true;
  TerminalView view;
  KeyDecoder decoder;
  // Bytes received but not yet used; may end in the middle of a frame.
  std::string from_node;

  void Hint(std::string text, int64_t for_ms) {
    hint = std::move(text);
    // A negative time keeps the hint until a key clears it; the loop takes INT64_MAX as no
    // deadline.
    hint_until_ms = for_ms < 0 ? INT64_MAX : NowMs() + for_ms;
    dirty = true;
  }

  ScreenCells Shown() const {
    // The hint goes on a copy, so the node's own last row comes back once it is cleared.
    ScreenCells shown = cells;
    if (!hint.empty()) {
      // The first cell of the last row: with 25 rows of 80 columns, 24 * 80 = 1920. The hint is
      // cut or filled with blanks to the full width.
      const size_t base = static_cast<size_t>(kScreenRows - 1) * kScreenColumns;
      for (int i = 0; i < kScreenColumns; ++i) {
        const uint8_t ch = i < static_cast<int>(hint.size()) ? static_cast<uint8_t>(hint[static_cast<size_t>(i)])
                                                             : ' ';
        shown[base + static_cast<size_t>(i)] = Cell{ch, kHintAttr};
      }
    }
    return shown;
  }

  void Draw(bool resized) {
    // Nothing is drawn before the node's first full screen, so the greeting hint waits for it too.
    // A resize redraws even when no cell changed.
    if (!have_screen || (!dirty && !resized)) return;
    std::string out;
    DrawOnTerminal(
        view, out_fd, [this] { return Shown(); }, row, col, dirty, out);
    if (!out.empty()) WriteAll(out_fd, out);
    dirty = false;
  }

  // Keys as the node takes them, minus the attach's own Ctrl+] d. False: detach.
  bool Keys(std::string_view keys, std::string& to_node) {
    for (const char key : keys) {
      // A scan code is passed on unseen, or one equal to the detach key would be taken for it.
      if (extended_pending) {
        extended_pending = false;
        to_node += key;
        continue;
      }
      if (detach_pending) {
        detach_pending = false;
        hint.clear();
        dirty = true;
        // The caller leaves without sending, so keys gathered before this one in the same call are
        // dropped.
        if (key == 'd' || key == 'D') return false;
        if (key == 0) extended_pending = true;
        to_node += key;  // Ctrl+] twice sends one; any other key goes on as typed
        continue;
      }
      if (key == kDetachKey) {
        detach_pending = true;
        Hint(" Ctrl+] pressed: d detaches, Ctrl+] sends Ctrl+], other keys go to the node", -1);
        continue;
      }
      if (key == 0) extended_pending = true;
      to_node += key;
    }
    return true;
  }

  bool SendKeys(std::string_view keys) {
    if (keys.empty()) return true;
    // Only a notice: the keys are sent all the same.
    if (!typing) Hint(" Another attach has the keyboard: keys go to the latest attach only", 2000);
    std::string frames;
    while (!keys.empty()) {
      // A long paste is split, as one frame carries at most kMaxKeyFrame bytes.
      const size_t n = std::min(keys.size(), kMaxKeyFrame);
      AppendFrame(LinkFrame::kKeys, keys.substr(0, n), frames);
      keys.remove_prefix(n);
    }
    return SendAll(sock, frames);
  }

  // False when the node's frames are not the link's.
  bool TakeFrames() {
    // Counts the bytes of whole frames, which are erased together at the end; a frame still
    // incomplete stays for the next read.
    size_t at = 0;
    for (;;) {
      const TakenFrame frame = TakeFrame(std::string_view(from_node).substr(at), "FUI", kMaxNodeFrame);
      if (frame.result == TakenFrame::Result::kBad) return false;
      if (frame.result == TakenFrame::Result::kNone) break;
      at += frame.length;
      if (frame.type == LinkFrame::kInfo) {
        if (frame.payload.size() != 1) return false;
        typing = frame.payload[0] == 1;
      } else {
        // An update changes an existing screen, so one that comes before the first full screen
        // breaks the protocol.
        if (frame.type == LinkFrame::kUpdate && !have_screen) return false;
        if (!ApplyScreenFrame(frame.type, frame.payload, cells, &row, &col)) return false;
        have_screen = true;
        dirty = true;
      }
    }
    from_node.erase(0, at);
    return true;
  }
};

}  // namespace

// Returns 0 after a detach, 2 if the attach could not start (the terminal's settings are then
// untouched) and 1 if it ended any other way. *error gets the reason, and is empty after a detach.
int RunAttach(const std::string& socket_path, int node, int in_fd, int out_fd, std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as the field is refused too: the zeroed address must keep one byte to end the
  // string.
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) {
    *error = "no console socket for node " + std::to_string(node);
    return 2;
  }
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  Attach a;
  a.node = node;
  a.in_fd = in_fd;
  a.out_fd = out_fd;
  a.sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (a.sock < 0 || ::connect(a.sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = socket_path + ": " + std::strerror(errno) + " (is node " + std::to_string(node) + " running?)";
    if (a.sock >= 0) ::close(a.sock);
    return 2;
  }
  std::string hello;
  AppendFrame(LinkFrame::kHello, kLinkHello, hello);
  if (!SendAll(a.sock, hello)) {
    *error = socket_path + ": the node closed the link";
    ::close(a.sock);
    return 2;
  }
  // Serves both as the terminal test and as the settings to give back.
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) {
    *error = "standard input is not a terminal";
    ::close(a.sock);
    return 2;
  }
  // Made before the handlers that write to it. Non-blocking, so a handler cannot hang on a full
  // pipe and the draining read below comes to an end.
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    ::close(a.sock);
    return 2;
  }
  struct sigaction stop {
  }, resize{}, old_term{}, old_hup{}, old_int{}, old_winch{};
  stop.sa_handler = OnStopSignal;
  resize.sa_handler = OnResize;
  sigemptyset(&stop.sa_mask);
  sigemptyset(&resize.sa_mask);
  // Interrupted reads and writes resume by themselves; poll still returns EINTR, which the loop
  // allows for.
  stop.sa_flags = resize.sa_flags = SA_RESTART;
  stop_signal = 0;
  ::sigaction(SIGTERM, &stop, &old_term);
  ::sigaction(SIGHUP, &stop, &old_hup);
  ::sigaction(SIGINT, &stop, &old_int);
  ::sigaction(SIGWINCH, &resize, &old_winch);
  // In raw mode Ctrl+C arrives as a byte and goes to the node like other keys, not as SIGINT.
  termios raw = saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(in_fd, TCSANOW, &raw);
  WriteAll(out_fd, "\x1b[0m\x1b[2J");
  a.Hint(" Attached to node " + std::to_string(node) + ".   Ctrl+] then d detaches; the node goes on.", kHintMs);

  // The result for the breaks that set no reason of their own, such as a closed socket or a failed
  // send.
  int code = 1;
  std::string why = "node " + std::to_string(node) + " closed the console link";
  for (;;) {
    pollfd fds[3] = {{a.sock, POLLIN, 0}, {in_fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    const int64_t now = NowMs();
    // The nearest deadline wins: a hint with 2500 ms left and a key wait of 50 give 50. With
    // neither it stays -1, which also survives the cap below and waits without limit.
    int64_t timeout = -1;
    if (!a.hint.empty() && a.hint_until_ms != INT64_MAX) timeout = std::max<int64_t>(0, a.hint_until_ms - now);
    const int64_t key_wait = KeyDecoderWaitMs(a.decoder, now);
    if (key_wait >= 0) timeout = timeout < 0 ? key_wait : std::min(timeout, key_wait);
    const int rc = ::poll(fds, 3, static_cast<int>(std::min<int64_t>(timeout, 3600 * 1000)));
    if (rc < 0 && errno != EINTR) break;
    bool resized = false;
    if (rc > 0 && fds[2].revents) {
      char drain[64];
      ssize_t n;
      // Emptied completely, or the next poll would return at once; several resizes become one
      // redraw.
      while ((n = ::read(signal_pipe[0], drain, sizeof drain)) > 0)
        for (ssize_t i = 0; i < n; ++i) resized |= drain[i] == 'w';
    }
    if (stop_signal) {
      why = "stopped by a signal";
      break;
    }
    if (rc > 0 && fds[0].revents) {
      char buffer[16384];
      const ssize_t n = ::recv(a.sock, buffer, sizeof buffer, MSG_DONTWAIT);
      // A hang-up also sets revents, and shows here as 0 bytes or an error.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
      if (n > 0) {
        a.from_node.append(buffer, static_cast<size_t>(n));
        if (!a.TakeFrames()) {
          why = "the node sent what the console link does not carry";
          break;
        }
      }
    }
    std::string keys;
    if (rc > 0 && fds[1].revents) {
      char buffer[256];
      const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        why = "the terminal went away";
        break;
      }
      if (n > 0) DecodeKeys(a.decoder, std::string_view(buffer, static_cast<size_t>(n)), NowMs(), keys);
    }
    // Run with or without input, since the poll may have ended only because the decoder's wait was
    // over.
    ExpireKeys(a.decoder, NowMs(), keys);
    std::string to_node;
    if (!a.Keys(keys, to_node)) {
      code = 0;
      why.clear();
      break;
    }
    if (!a.SendKeys(to_node)) break;
    if (!a.hint.empty() && NowMs() >= a.hint_until_ms) {
      a.hint.clear();
      a.dirty = true;
    }
    // Drawn once a round, after all frames and hint changes, so a burst of frames costs one
    // redraw.
    a.Draw(resized);
  }

  // Give the terminal back: the node's last screen stays, the prompt goes below it.
  a.hint.clear();
  a.dirty = true;
  a.Draw(false);
  // Resets the colours, shows the cursor and moves below row 25.
  WriteAll(out_fd, "\x1b[0m\x1b[?25h\x1b[25;1H\r\n");
  ::tcsetattr(in_fd, TCSANOW, &saved);
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGWINCH, &old_winch, nullptr);
  ::close(signal_pipe[0]);
  ::close(signal_pipe[1]);
  // Cleared only after the old handlers are back, as the attach's own would write to a closed
  // descriptor.
  signal_pipe[0] = signal_pipe[1] = -1;
  ::close(a.sock);
  *error = why;
  return code;
}

}  // namespace qo::platform
