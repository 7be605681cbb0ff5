// What the message system needs from the modules around it, installed by the node:
// finding a caller by name for the addressing dialogue and the minutes used before
// the time-limit test of the message menu loop. One not installed is skipped (a
// name then counts as not found).
#pragma once

#include <functional>
#include <string>

namespace qo::messages {

enum class CallerLookup {
  kFound,
  kNotFound,
  kBusy,  // a lock held elsewhere that did not go away
};

struct MessageServices {
  std::function<CallerLookup(const std::string& name)> find_caller;
  std::function<void()> update_used_minutes;
};

MessageServices& CurrentMessageServices();

// One visit to the message system: reset on every entry.
struct MessageVisit {
  int16_t area_id = 0;            // conference id used as reading filter; 0 = all
  std::string area_name = "ALL";  // shown in the menu and the area prompt
  int32_t highest_read = 0;       // highest message number shown in this visit
  bool run_on = false;            // "Pause is OFF (R/O)": no per-message prompt
  bool stop = false;              // S pressed during a display
  bool logoff_request = false;    // G pressed
};

MessageVisit& CurrentVisit();

}  // namespace qo::messages
