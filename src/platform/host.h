// The host services the rest of the system reaches through: the current line, the
// local console, and the wait primitive that blocks on both and a deadline. The node
// installs real ones at start-up; session tests install in-memory ones.
#pragma once

#include <cstdint>
#include <functional>

struct pollfd;

namespace qo::platform {

class Line;
class Console;

struct Host {
  Line* line = nullptr;        // the caller's line while the port is open
  Console* console = nullptr;  // the local console (always set once the node runs)
  // Tests: called when a wait under the fake clock finds nothing ready; it may feed
  // caller bytes or keys, drop carrier, or return false to let the clock jump.
  std::function<bool()> idle;
};

Host& CurrentHost();

// What a wait is for; WaitUntil returns as soon as one of them holds.
enum WaitFor : unsigned {
  kWaitLineInput = 1u << 0,    // a received byte is in the line's input buffer
  kWaitConsoleKey = 1u << 1,   // a local key is waiting
  kWaitLineDrained = 1u << 2,  // the line's output buffer is empty
  kWaitLineRoom = 1u << 3,     // the line's output buffer has room
  kWaitCarrierLost = 1u << 4,  // the line has no carrier
  kWaitCarrier = 1u << 5,      // the line has a carrier (a caller connected)
  kWaitExtraFd = 1u << 6,      // one of the extra descriptors given to WaitUntilFds is ready
  kWaitLineLost = 1u << 7,     // the line's device went away (its error text begins "lost:")
};

// The one wait primitive. Blocks until a condition of `what` holds or the monotonic
// clock reaches deadline_ms; returns the conditions that hold (0 at the deadline).
// Never spins: it sleeps in poll() on the line's and console's descriptors, or, with
// the fake clock, asks the idle hook and then jumps the clock to the deadline. Once a
// shutdown signal came (platform/signals.h) it no longer waits, until the node
// releases waits for its orderly shutdown: it returns at once with the conditions
// that hold then, 0 when none does.
unsigned WaitUntil(unsigned what, int64_t deadline_ms);

// The same wait, also woken by the caller's own descriptors (a child's pseudo-terminal,
// its process descriptor): `extra` holds `count` entries with fd and events set; their
// revents are filled in and kWaitExtraFd is returned when any is set. Under the fake
// clock the extra descriptors are polled in real time up to the deadline, since
// nothing else can make them ready.
unsigned WaitUntilFds(unsigned what, pollfd* extra, int count, int64_t deadline_ms);
// WaitUntilFds with one descriptor; the revents seen are stored in *revents if given.
unsigned WaitUntilFd(unsigned what, int fd, short events, int64_t deadline_ms, short* revents = nullptr);

// The conditions of `what` that hold now, after pumping line and console once.
unsigned ReadyNow(unsigned what);

}  // namespace qo::platform
