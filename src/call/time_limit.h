// The one time-limit rule of the call: whether the caller has used up the day's
// minutes. The command loop, the caller system and the door menu all test it.
#pragma once

#include "call/session_state.h"
#include "config/settings.h"

namespace qo::call {

// True when the caller has a daily limit and has used it up: ALLOWEDMINS above 0,
// not in NOTIMERS, no SysOp rights, and USEDMINS less the SysOp's extra minutes at
// least ALLOWEDMINS.
[[nodiscard]] bool TimeLimitReached(const config::Settings& settings, const Session& session);

}  // namespace qo::call
