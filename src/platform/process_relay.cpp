// The relay between a child's pseudo-terminal and the caller: the child's output goes
// to the line (the line's own layer keeps telnet escaping) and the local screen, the
// caller's bytes and the local keys go to the child; a carrier loss hangs it up.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/line.h"
#include "platform/process_internal.h"
#include "platform/signals.h"

namespace qo::platform {

namespace {

constexpr size_t kToChildLimit = 4096;
// After the child has ended, its last output is read until the terminal reports end
// of file, or, when a left-over process still holds it, until it has been quiet this
// long, and never longer than the cap.
constexpr int64_t kQuietMs = 200;
constexpr int64_t kDrainCapMs = 10'000;
constexpr int64_t kLineDrainMs = 60'000;

// A local key as the bytes a terminal program expects: a plain key is itself; the
// cursor keys of the PC become their ANSI sequences and other extended keys nothing.
void AppendConsoleKey(Console& console, std::string& out) {
  const int key = console.ReadKey();
  if (key < 0) return;
  if (key != 0) {
    out += static_cast<char>(key);
    return;
  }
  const int scan = console.ReadKey();
  switch (scan) {
    case scan::kUp: out += "\x1b[A"; break;
    case scan::kDown: out += "\x1b[B"; break;
    case scan::kRight: out += "\x1b[C"; break;
    case scan::kLeft: out += "\x1b[D"; break;
    case scan::kHome: out += "\x1b[H"; break;
    case scan::kEnd: out += "\x1b[F"; break;
    default: break;
  }
}

void SetWindow(int master, WindowSize w) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(std::clamp(w.rows, 1, 999));
  ws.ws_col = static_cast<unsigned short>(std::clamp(w.columns, 1, 999));
  ioctl(master, TIOCSWINSZ, &ws);
}

struct Relay {
  int master;
  const Spawned& child;
  const ChildRun& run;
  Line* line;
  Console* console;
  ChildResult result{};
  std::string to_child{};
  bool master_closed = false;  // every copy of the child's terminal is closed
  bool exited = false;
  int status = -1;
  int64_t kill_at = 0;     // SIGKILL time after a hang-up; 0 when none is due
  int64_t give_up_at = 0;  // after the SIGKILL: stop waiting for the group to vanish
  int64_t exit_at = 0;
  int64_t last_output = 0;
  WindowSize window{};

  bool Carrier() const { return line == nullptr || line->Carrier(); }
  // Only a carrier that was there can be lost: a program run with nobody on the line
  // (the timed event, the after-call batch program) is not hung up for it.
  bool had_carrier = false;

  // Room for the child's output: the line's free buffer, or anything when the
  // output is being thrown away (no carrier) or goes to the screen only.
  size_t OutputRoom() const {
    if (!line || !line->Carrier()) return 4096;
    return std::min<size_t>(line->OutputRoom(), 4096);
  }

  void FromChild(int64_t now) {
    uint8_t buf[4096];
    for (;;) {
      const size_t room = OutputRoom();
      if (room == 0 || master_closed) return;
      const ssize_t n = read(master, buf, room);
      if (n > 0) {
        last_output = now;
        if (line && line->Carrier()) line->Write(buf, static_cast<size_t>(n));
        if (console) console->Write(std::string_view(reinterpret_cast<char*>(buf), static_cast<size_t>(n)));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) master_closed = true;  // EIO: no holder left
      return;
    }
  }

  void ToChild() {
    if (line) {
      uint8_t buf[512];
      while (to_child.size() < kToChildLimit && line->InputAvailable() > 0) {
        const size_t n = line->Read(buf, std::min(sizeof buf, kToChildLimit - to_child.size()));
        if (n == 0) break;
        to_child.append(reinterpret_cast<char*>(buf), n);
      }
    }
    if (console) {
      while (to_child.size() < kToChildLimit && console->KeyReady()) AppendConsoleKey(*console, to_child);
    }
    if (master_closed) {
      to_child.clear();
      return;
    }
    while (!to_child.empty()) {
      const ssize_t n = write(master, to_child.data(), to_child.size());
      if (n > 0) {
        to_child.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) to_child.clear();
      return;
    }
  }

  void WatchCarrier(int64_t now) {
    const bool carrier = Carrier();
    had_carrier = had_carrier || carrier;
    // A node told to shut down hangs its program up as a lost carrier would.
    if (!result.hung_up && ((had_carrier && !carrier) || ShutdownRequested())) {
      result.hung_up = true;
      SignalGroup(child.pid, SIGHUP);
      kill_at = now + run.hangup_grace_ms;
    }
    if (kill_at != 0 && now >= kill_at) {
      SignalGroup(child.pid, SIGKILL);
      kill_at = 0;
      give_up_at = now + 1000;
    }
  }

  bool Finished(int64_t now) const {
    if (!exited) return false;
    // A hung-up door is over when every process of its group has gone, not only the
    // interpreter (a script it started may still be running its hang-up trap).
    if (result.hung_up) return !GroupAlive(child.pid) || (give_up_at != 0 && now >= give_up_at);
    if (master_closed) return true;
    return now - last_output >= kQuietMs || now - exit_at >= kDrainCapMs;
  }

  void Wait(int64_t now) {
    pollfd fds[2];
    int n = 0;
    const bool want_output = !master_closed && OutputRoom() > 0;
    const bool want_input = !master_closed && !to_child.empty();
    if (want_output || want_input) {
      fds[n++] = {master, static_cast<short>((want_output ? POLLIN : 0) | (want_input ? POLLOUT : 0)), 0};
    }
    if (!exited && child.pidfd >= 0) fds[n++] = {child.pidfd, POLLIN, 0};
    unsigned what = 0;
    // Only sources this relay reads: a key left waiting would otherwise end every wait.
    if (to_child.size() < kToChildLimit) what |= (line ? kWaitLineInput : 0u) | (console ? kWaitConsoleKey : 0u);
    if (!master_closed && OutputRoom() == 0) what |= kWaitLineRoom;
    if (line && had_carrier && !result.hung_up) what |= kWaitCarrierLost;
    int64_t deadline = now + 1000;
    if (kill_at != 0) deadline = std::min(deadline, kill_at);
    if (exited && !result.hung_up) deadline = std::min({deadline, last_output + kQuietMs, exit_at + kDrainCapMs});
    // Without a process descriptor, and for the rest of a hung-up group, nothing
    // signals the end: look again shortly.
    if ((!exited && child.pidfd < 0) || (exited && result.hung_up)) deadline = std::min(deadline, now + 50);
    WaitForChild(what, fds, n, deadline);
  }
};

// Lets the line send what the child wrote before the node goes on.
void DrainLine(Line* line) {
  if (!line) return;
  const int64_t deadline = CurrentClock().NowMs() + kLineDrainMs;
  while (line->OutputPending() > 0 && line->Carrier() && !ShutdownEndsWaits()) {
    if (WaitUntil(kWaitLineDrained | kWaitCarrierLost, deadline) == 0 && CurrentClock().NowMs() >= deadline) break;
  }
}

}  // namespace

ChildResult RelayChild(int master, const Spawned& child, const ChildRun& run, Line* line, Console* console) {
  Relay relay{master, child, run, line, console};
  Clock& clock = CurrentClock();
  relay.window = line ? line->CallerWindow() : WindowSize{};
  // A caller on the line when the program starts is one it can lose, even when the
  // program's first output and the hang-up both come before the first look below.
  relay.had_carrier = line != nullptr && line->Carrier();
  for (;;) {
    const int64_t now = clock.NowMs();
    if (line) {
      const WindowSize w = line->CallerWindow();
      if (w.columns != relay.window.columns || w.rows != relay.window.rows) {
        relay.window = w;
        SetWindow(master, w);
      }
    }
    relay.FromChild(now);
    relay.ToChild();
    relay.WatchCarrier(now);
    if (!relay.exited && ReapChild(child.pid, &relay.status, false)) {
      relay.exited = true;
      relay.exit_at = now;
      relay.last_output = now;
      relay.FromChild(now);
    }
    if (relay.Finished(clock.NowMs())) break;
    relay.Wait(now);
  }
  if (!relay.result.hung_up) DrainLine(line);
  relay.result.exit_status = relay.status;
  return relay.result;
}

}  // namespace qo::platform
