// The busy-retry rule and the retried-call loop over it. Pauses block in the wait
// primitive; the question goes through the terminal's Y/N prompt.
#include "callers/busy_retry.h"

#include <random>

#include "platform/clock.h"
#include "platform/host.h"
#include "store/keyed_store.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::callers {
namespace {

// Repeats store calls that fail on a lock conflict. RetriedCall loops while RetryBusy answers
// true, first without asking, then asking; retry_counter carries the count between those answers
// and goes back to 0 when a run of tries ends.
int retry_counter = 0;
int last_tries = 0;

std::minstd_rand& Random() {
  static std::minstd_rand generator(static_cast<unsigned>(platform::CurrentClock().NowMs()));
  return generator;
}

void RandomPause() {
  std::uniform_int_distribution<int> ms(1, kPauseLimitMs);
  platform::WaitUntil(0, platform::CurrentClock().NowMs() + ms(Random()));
}

}  // namespace

void ResetRetryCounter() { retry_counter = 0; }

bool RetryBusy(bool ask) {
  if (store::IsamOK() || store::ErrorClass() != 2) {
    retry_counter = 0;
    return false;
  }
  RandomPause();
  ++retry_counter;
  if (ask && terminal::Online()) {
    retry_counter = 0;
    terminal::SetColour("BOLD", "CYAN", "BLACK");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput("The file is temporarily busy.  Try again? ");
    return terminal::AskYesNo() == 'Y';
  }
  // The count was raised just above, so 1 to 75 answer true and 76 false: RetriedCall makes at
  // most 76 automatic calls, the first included.
  if (retry_counter <= kRetryLimit) return true;
  retry_counter = 0;
  return false;
}

bool RetriedCall(const std::function<bool()>& call) {
  ResetRetryCounter();
  last_tries = 0;
  bool ok = false;
  do {
    ok = call();
    ++last_tries;
  } while (!ok && RetryBusy(false));
  // Error class 2 here means the automatic tries ran out. With nobody online RetryBusy(true)
  // counts instead of asking, so this loop ends too.
  if (!ok && store::ErrorClass() == 2) {
    do {
      ok = call();
      ++last_tries;
    } while (!ok && RetryBusy(true));
  }
  return ok;
}

int LastRetriedCallTries() { return last_tries; }

}  // namespace qo::callers
