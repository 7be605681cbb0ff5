// The time-limit rule.
#include "call/time_limit.h"

namespace qo::call {

// Exemptions are tested first, then use is compared: 65 minutes used with 10 extra count as 55,
// below a limit of 60.
bool TimeLimitReached(const config::Settings& settings, const Session& session) {
  const CallerRecord& c = session.caller;
  if (c.allowed_minutes <= 0 || session.sysop_rights) return false;
  if (config::PassesLevels(settings.no_timers, c.security, false, settings.match_level)) return false;
  return c.used_minutes - session.extra_minutes >= c.allowed_minutes;
}

}  // namespace qo::call
