// The node's one session record and the reset that starts every pass.
#include "call/session_state.h"

#include <utility>

#include "config/settings.h"

namespace qo::call {

Session& CurrentSession() {
  static Session session;
  return session;
}

void ResetSession(Session& session, bool command_line_mode) {
  const config::Settings& settings = config::CurrentSettings();
  Session fresh;
  fresh.caller = call::NewCallerRecord(settings.new_user_security, settings.new_user_time_limit);
  fresh.local = command_line_mode && session.local;
  fresh.connect_rate = session.connect_rate;
  fresh.port_rate = session.port_rate;
  fresh.data_bits = session.data_bits;
  fresh.even_parity = session.even_parity;
  fresh.buzz_back_pending = session.buzz_back_pending;
  fresh.buzz_back_name = std::move(session.buzz_back_name);
  fresh.conference_number = 1;
  // Slot 1 is always filled: GENERAL until the configuration names another.
  fresh.conference_name = settings.conferences.entries[0].name;
  session = std::move(fresh);
}

}  // namespace qo::call
