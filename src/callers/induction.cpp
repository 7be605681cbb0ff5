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
#include "support/log.h"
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

// The sign-up did not reach the files (a full disk): the caller is told and the call
// ends as a sign-up not saved does; the log says why.
bool NotStored(const std::string& name, const std::string& reason) {
  support::LogLine("*** " + name + " could not be stored" + (reason.empty() ? std::string() : ": " + reason) +
                   " ***");
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutputLine();
  terminal::CallerOutputLine(reason.rfind("disk full", 0) == 0
                                 ? "* Your record could not be saved: the disk is full - please notify the SysOp *"
                                 : "* Your record could not be saved - please notify the SysOp *");
  terminal::CallerOutputLine();
  terminal::SetColour("RESET", "WHITE", "BLACK");
  return Farewell();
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
  const int64_t host_failures = store::HostFailureCount();
  reference = UsrAddRec(record);
  // Each failing step is reported and logged; the caller is signed up only when the
  // record and its keys reached the files whole.
  bool stored = reference > 0 && AddCallerKeys(record, reference) == 0;
  stored = UsrFlushAndUnlock() && stored;
  if (!stored) {
    const bool host = store::HostFailureCount() != host_failures;
    return NotStored(record.name, host ? HostFailureText(store::LastHostErrno()) : std::string());
  }
  if (current) {
    s.caller = record;
    s.new_caller = false;
  }
  return true;
}

}  // namespace qo::callers
