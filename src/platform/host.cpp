// The wait primitive: poll() over the line's and the console's descriptors (and a
// caller's extra ones) with the deadline as time-out; under the fake clock the idle
// hook stands in for the far end.
#include "platform/host.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/shared_console.h"
#include "platform/signals.h"

namespace qo::platform {

// Waits for line, console or descriptor events by repeating one cycle: pump both devices, test the
// wanted conditions, then sleep until something may have changed. The devices come from a single
// Host, created on the first call and shared by all functions here. WaitUntil and WaitUntilFd are
// front ends to WaitUntilFds, which holds the loop, while ReadyNow runs a single pump and test
// without sleeping. Pumping has to come before testing, since the conditions read the state the
// devices hold.
Host& CurrentHost() {
  static Host host;
  return host;
}

namespace {

unsigned Conditions(unsigned what) {
  Host& h = CurrentHost();
  unsigned ready = 0;
  if (h.line) {
    if ((what & kWaitLineInput) && h.line->InputAvailable() > 0) ready |= kWaitLineInput;
    if ((what & kWaitLineDrained) && h.line->OutputPending() == 0) ready |= kWaitLineDrained;
    if ((what & kWaitLineRoom) && h.line->OutputRoom() > 0) ready |= kWaitLineRoom;
    const bool carrier = h.line->Carrier();
    if ((what & kWaitCarrierLost) && !carrier) ready |= kWaitCarrierLost;
    if ((what & kWaitCarrier) && carrier) ready |= kWaitCarrier;
    if ((what & kWaitLineLost) && h.line->ErrorText().rfind("lost:", 0) == 0) ready |= kWaitLineLost;
  } else {
    // With no line, carrier counts as lost and output as drained, so a wait for either ends at
    // once. The other line conditions cannot hold.
    if (what & kWaitCarrierLost) ready |= kWaitCarrierLost;
    if (what & kWaitLineDrained) ready |= kWaitLineDrained;
  }
  if (h.console && (what & kWaitConsoleKey) && h.console->KeyReady()) ready |= kWaitConsoleKey;
  return ready;
}

void PumpAll() {
  Host& h = CurrentHost();
  if (h.line) h.line->Pump();
  if (h.console) h.console->Pump();
}

}  // namespace

unsigned ReadyNow(unsigned what) {
  PumpAll();
  return Conditions(what);
}

unsigned WaitUntil(unsigned what, int64_t deadline_ms) { return WaitUntilFds(what, nullptr, 0, deadline_ms); }

unsigned WaitUntilFd(unsigned what, int fd, short events, int64_t deadline_ms, short* revents) {
  pollfd extra{fd, events, 0};
  const unsigned ready = WaitUntilFds(what, &extra, 1, deadline_ms);
  if (revents) *revents = extra.revents;
  return ready;
}

unsigned WaitUntilFds(unsigned what, pollfd* extra, int count, int64_t deadline_ms) {
  Clock& clock = CurrentClock();
  Host& h = CurrentHost();
  constexpr int kMaxExtra = 8;
  // At most the first 8 entries are watched, which keeps the copies within the fds array below.
  count = std::clamp(count, 0, kMaxExtra);
  // Cleared up front, so a return before any poll reports no events for these entries.
  for (int i = 0; i < count; ++i) extra[i].revents = 0;
  auto extra_ready = [&] {
    for (int i = 0; i < count; ++i)
      if (extra[i].revents) return true;
    return false;
  };
  for (;;) {
    PumpAll();
    // Tested before the deadline, so a condition that already holds is returned even when the
    // deadline has passed.
    if (unsigned ready = Conditions(what)) return ready;
    if (ShutdownEndsWaits()) return 0;  // every loop must come back to its shutdown test
    // The line can progress without outside input, so it is pumped again rather than slept on; the
    // deadline is not looked at on this path.
    if (h.line && h.line->HasImmediateWork()) continue;
    const int64_t now = clock.NowMs();
    if (now >= deadline_ms) return 0;

    if (clock.IsFake()) {
      if (count > 0) {
        // A zero time-out only looks: descriptors that are ready now win over the idle hook.
        const int rc = poll(extra, static_cast<nfds_t>(count), 0);
        if (rc > 0 && extra_ready()) return kWaitExtraFd | Conditions(what);
      }
      // A true result means the hook may have changed something, so everything is tested again
      // with the clock left alone.
      if (h.idle && h.idle()) continue;
      if (count > 0) {
        const int64_t wait = std::min<int64_t>(deadline_ms - now, 24 * 3600 * 1000);
        const int rc = poll(extra, static_cast<nfds_t>(count), static_cast<int>(wait));
        if (rc > 0 && extra_ready()) return kWaitExtraFd | Conditions(what);
      }
      // Moves the fake clock to the deadline; the next round tests the conditions once more before
      // returning 0.
      clock.SleepUntil(deadline_ms);
      continue;
    }

    // A listening line polls its listener, its handoff point and the callers it
    // passes on besides the caller's own descriptors.
    constexpr int kLineFds = 20;
    constexpr int kConsoleFds = 2 +
                                SharedConsole::kMaxClients;  // the terminal, the console socket and its clients
    // Room for each device's maximum, one shutdown descriptor and the extras. The slots are filled
    // in that order, and first_console and first_extra remember where the slices begin.
    pollfd fds[kLineFds + kConsoleFds + 1 + kMaxExtra];
    int n = 0;
    if (h.line) n += h.line->PollFds(fds + n, kLineFds);
    const int first_console = n;
    if (h.console) n += h.console->PollFds(fds + n, kConsoleFds);
    const int console_count = n - first_console;
    if (const int wake = ShutdownWakeFd(); wake >= 0) fds[n++] = {wake, POLLIN, 0};
    const int first_extra = n;
    for (int i = 0; i < count; ++i) fds[n++] = {extra[i].fd, extra[i].events, 0};
    int64_t timeout = deadline_ms - now;
    if (h.line) {
      const int interval = h.line->PollIntervalMs();
      // A negative interval sets no limit. With 5000 ms left and an interval of 200, poll sleeps
      // at most 200 ms, then the loop pumps and tests again.
      if (interval >= 0) timeout = std::min<int64_t>(timeout, interval);
    }
    if (h.console) {
      const int interval = h.console->PollIntervalMs();  // a held ESC ends on time
      if (interval >= 0) timeout = std::min<int64_t>(timeout, interval);
    }
    // Capped at one day, 86,400,000 ms, so a distant deadline still fits poll's int; the loop
    // simply waits again.
    timeout = std::min<int64_t>(timeout, 24 * 3600 * 1000);
    const int rc = poll(fds, static_cast<nfds_t>(n), static_cast<int>(timeout));
    if (rc > 0 && h.console) h.console->NoteReady(fds + first_console, console_count);
    // A failing poll returns immediately, so this pause of up to 10 ms keeps the loop from
    // spinning.
    if (rc < 0 && errno != EINTR) clock.SleepUntil(std::min(deadline_ms, now + 10));
    if (rc < 0 && errno == EINTR) return Conditions(what);  // a signal: let the caller look
    if (rc > 0 && count > 0) {
      for (int i = 0; i < count; ++i) extra[i].revents = fds[first_extra + i].revents;
      if (extra_ready()) {
        // The devices may have received data during the same poll, so they are pumped before their
        // conditions are added to the result.
        PumpAll();
        return kWaitExtraFd | Conditions(what);
      }
    }
  }
}

}  // namespace qo::platform
