// InductCaller: a new caller fills in the form at logon and is stored.
#include "callers/induction.h"

#include <algorithm>

#include "call/session_state.h"
#include "callers/caller_form.h"
#include "callers/caller_store.h"
#include "callers/caller_system.h"
#include "callers/store_reports.h"
#include "config/settings.h"
#include "store/keyed_store.h"
#include "terminal/call_endings.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::callers {
namespace {

// "Thank you for calling ..." and the end of the day; never inducted.
bool Farewell() {
  terminal::CallerOutputLine("Thank you for calling ...");
  CallerSystemServices& services = CurrentCallerSystemServices();
  if (services.update_used_minutes) services.update_used_minutes();
  terminal::EndTheDay();
  return false;
}

bool DuplicateEntry(const std::string& name) {
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutput("** Error Inducting Caller \" " + name + "\" - Duplicate Entry ***");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutputLine();
  terminal::SetColour("RESET", "WHITE", "BLACK");
  return Farewell();
}

}  // namespace

bool InductCaller(call::CallerRecord& record) {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = call::CurrentSession();

  int32_t reference = 0;
  if (UsrFindKey(1, &reference, StoredNameKey(record.name))) return DuplicateEntry(record.name);
  if (store::ErrorClass() == 2) {
    BusyReport("UF20");
    terminal::SetColour("RESET", "WHITE", "BLACK");
    terminal::CallerOutputLine();
    return Farewell();
  }
  if (!CallerForm(record, false, true, "INDUCTION REQUIREMENT")) return Farewell();
  if (!terminal::Online()) return false;
  if (!UsrLock()) {
    BusyReport("UF21");
    terminal::CallerOutputLine();
    terminal::SetColour("RESET", "WHITE", "BLACK");
    Farewell();
    terminal::CallerOutputLine();
    return false;
  }
  // Looked for again under the lock: another node may have signed the same name up
  // while this caller filled in the form.
  if (UsrFindKey(1, &reference, StoredNameKey(record.name))) {
    UsrFlushAndUnlock();
    return DuplicateEntry(record.name);
  }
  record.changed = DateWordsNow();
  const bool current = record.name == s.caller.name;
  if (current) {
    record.allowed_minutes = settings.new_user_time_limit;
    const int16_t base = s.caller.security != 0 ? s.caller.security : settings.new_user_security;
    record.security = static_cast<int16_t>(std::clamp(base + settings.bump_new_user_security, -32768, 32767));
  }
  reference = UsrAddRec(record);
  // A key that fails is reported and logged; the caller is stored all the same.
  if (reference > 0) (void)AddCallerKeys(record, reference);
  UsrFlushAndUnlock();
  if (current && reference > 0) {
    s.caller = record;
    s.new_caller = false;
  }
  return reference > 0;
}

}  // namespace qo::callers
