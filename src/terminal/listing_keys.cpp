// CheckStopPause and TypeAheadKey: keys polled between pieces of output.
#include "terminal/listing_keys.h"

#include "call/session_state.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "support/text.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::terminal {

bool CheckStopPause(bool pause_on_p) {
  if (!InputWaiting()) return false;
  call::Session& session = call::CurrentSession();
  uint8_t key = StandardInputChar();
  if (key == 0 && session.last_key_local) {
    TakeExtendedKey();
    return false;
  }
  if (key == 'P' || key == 'p') {
    if (!pause_on_p) {
      session.page_pause = !session.page_pause;
      session.line_counter = session.page_pause ? kPageLines : 0;
      return false;
    }
    key = static_cast<uint8_t>(PausePrompt("-pause-"));
    session.current_key = key;
  }
  if (key == 'S' || key == 's') {
    platform::FlushOutput();
    return true;
  }
  return false;
}

char TypeAheadKey(std::string_view letters) {
  // One poll: a counting key ends the menu, other input is thrown away.
  auto take = [letters]() -> char {
    const PolledKey polled = PollAnyKey();
    if (!polled.taken) return 0;
    if (polled.local && polled.key == 0) {
      TakeExtendedKey();
      return 0;
    }
    const char upper = support::UpperChar(static_cast<char>(polled.key));
    if (letters.find(upper) != std::string_view::npos || (polled.local && polled.key == 'O')) {
      platform::FlushOutput();
      return upper;
    }
    platform::FlushInput();
    return 0;
  };
  if (char key = take()) return key;
  // While the menu is still going out; bounded like DrainOutput for a line that
  // does not drain.
  const int64_t deadline = platform::CurrentClock().NowMs() + 60'000;
  while (platform::OutputPending() > 0 && Online() && platform::CurrentClock().NowMs() < deadline) {
    unsigned what = platform::kWaitLineInput | platform::kWaitConsoleKey | platform::kWaitLineDrained;
    if (!call::CurrentSession().local) what |= platform::kWaitCarrierLost;
    platform::WaitUntil(what, deadline);
    if (char key = take()) return key;
  }
  if (!Online()) platform::FlushOutput();
  return 0;
}

}  // namespace qo::terminal
