// Tick-counted waits: each one blocks in the wait primitive until the tick it needs
// (or, where keys may end it, a key); nothing spins.
#include "terminal/waits.h"

#include "call/session_state.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace qo::terminal {
namespace {

constexpr unsigned kAnyKey = platform::kWaitLineInput | platform::kWaitConsoleKey;

// Blocks until the tick counter reaches `tick`, or until a key when `what` asks;
// at once when the node is shutting down.
unsigned WaitForTick(int64_t tick, unsigned what) {
  const int64_t deadline = platform::TicksToMs(tick);
  while (platform::Ticks() < tick && !platform::ShutdownRequested()) {
    if (unsigned ready = platform::WaitUntil(what, deadline)) return ready;
  }
  return 0;
}

}  // namespace

void WaitTicks(int count, bool stop_on_key) {
  if (count < 0 || count > 16383) return;
  const int64_t end = platform::Ticks() + 2 * static_cast<int64_t>(count) + 1;
  const unsigned what = stop_on_key ? kAnyKey : 0;
  if (WaitForTick(end, what) != 0) {
    // A key ends the wait after the tick under way.
    WaitForTick(platform::Ticks() + 1, 0);
  }
}

void WaitSeconds(int seconds) { WaitTicks(9 * seconds, false); }

char WaitWithDots(int seconds, char default_key) {
  SetColour("RESET", "WHITE", "BLACK");
  const int64_t total = 18 * static_cast<int64_t>(seconds > 0 ? seconds : 0);
  char key = default_key;
  for (int64_t passed = 0; passed < total && Online(); ++passed) {
    WaitForTick(platform::Ticks() + 1, kAnyKey);
    platform::Console* console = platform::CurrentHost().console;
    if (console && (platform::ReadyNow(platform::kWaitConsoleKey) & platform::kWaitConsoleKey)) {
      const int local = console->ReadKey();
      // An extended key is taken whole; its scan code is the SysOp's, no answer.
      if (local == 0) TakeExtendedKey();
      key = static_cast<char>(local > 0 ? local : 0);
      platform::FlushInput();
      break;
    }
    if (platform::PortOpen() && platform::CharReady()) {
      key = static_cast<char>(platform::GetChar());
      platform::FlushInput();
      break;
    }
    if ((passed + 1) % 18 == 0) CallerOutput('.');
  }
  return support::UpperChar(key);
}

}  // namespace qo::terminal
