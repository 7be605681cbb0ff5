// EditCallers, InquireCallers, BrowseCallers, CallerAction and EditOneCaller.
#include "callers/caller_browse.h"

#include <string>

#include "call/session_state.h"
#include "callers/caller_form.h"
#include "callers/caller_print.h"
#include "callers/caller_show.h"
#include "callers/caller_store.h"
#include "callers/caller_system.h"
#include "callers/store_reports.h"
#include "platform/comm.h"
#include "store/keyed_store.h"
#include "support/numbers.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::callers {
namespace {

// Keys until ENTER or one of `digits`; 0 when the caller is gone.
char ReadMenuDigit(std::string_view digits) {
  while (terminal::Online()) {
    const char key = static_cast<char>(terminal::GetKey());
    if (key == '\r' || digits.find(key) != std::string_view::npos) return key;
  }
  return 0;
}

// Continuous mode between records: a waiting P pauses until the next key, S
// discards what is still to be sent and stops. False to stop.
bool ContinuousKeys() {
  if (!terminal::InputWaiting()) return true;
  uint8_t key = terminal::PollKey();
  // A zero from the local keyboard announces an extended key. The rest of it is taken here so that
  // it is not read as the next command.
  if (key == 0 && call::CurrentSession().last_key_local) {
    terminal::TakeExtendedKey();
    return true;
  }
  key = static_cast<uint8_t>(support::UpperChar(static_cast<char>(key)));
  if (key == 'P') {
    // Starts true so that at least one key is awaited; a key reported as extended does not end the
    // pause.
    bool extended = true;
    while (extended && terminal::Online()) terminal::WaitPromptKey(&extended);
    return true;
  }
  if (key == 'S') {
    platform::FlushOutput();
    return false;
  }
  return true;
}

// A level typed at the browse: 0 when empty or not a number of at most five digits
// up to 32767.
int16_t TypedLevel(const std::string& typed) {
  if (typed.empty()) return 0;
  const int16_t level = support::TextToInt(typed);
  // A result of -1 counts as a failed conversion unless "-1" itself was typed, so a bad entry
  // becomes level 0.
  return (level == -1 && typed != "-1") ? 0 : level;
}

}  // namespace

void EditCallers() {
  call::Session& s = call::CurrentSession();
  if (!s.sysop_rights) {
    EditOneCaller(s.caller);
    return;
  }
  while (terminal::Online()) {
    terminal::ClearScreen();
    terminal::SetColour("BOLD", "GREEN", "BLACK");
    terminal::CallerOutputLine("EDIT CALLER INFORMATION");
    terminal::CallerOutputLine();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutputLine("Sorted by:");
    terminal::CallerOutputLine();
    // The digit is printed apart from the rest: "1) Last Name" gives a bold 1 from choice[0], then
    // ") Last Name" from choice + 1.
    for (const char* choice : {"0) Deleted Records", "1) Last Name", "2) Security Level"}) {
      terminal::SetColour("BOLD", "WHITE", "BLACK");
      terminal::CallerOutput(choice[0]);
      terminal::SetColour("RESET", "WHITE", "BLACK");
      terminal::CallerOutputLine(choice + 1);
      terminal::CallerOutputLine();
    }
    terminal::FlushCaller();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("Command: ");
    const char key = ReadMenuDigit("012");
    // The number 0 means the caller is gone; it is not the character '0', which picks the deleted
    // records.
    if (key == '\r' || key == 0) return;
    terminal::CallerOutput(key);
    if (key == '0') BrowseCallers(BrowseMode::kDeleted, "EDIT CALLER INFO BY DELETED RECORDS");
    if (key == '1') BrowseCallers(BrowseMode::kByName, "EDIT CALLER INFO BY LAST NAME");
    if (key == '2') BrowseCallers(BrowseMode::kBySecurity, "EDIT CALLER INFO BY SECURITY LEVEL");
    terminal::CallerOutputLine();
    // In continuous mode no question follows the last record, so this pause keeps it on the screen
    // until the loop clears it for the menu.
    if (CurrentCallerSystemState().continuous) terminal::PressEnter(true);
  }
}

void InquireCallers() { BrowseCallers(BrowseMode::kByName, "INFORMATION ABOUT CALLERS"); }

void BrowseCallers(BrowseMode mode, std::string_view title) {
  terminal::ClearScreen();
  terminal::SetColour("BOLD", "GREEN", "BLACK");
  terminal::CallerOutput(title);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::SetColour("RESET", "GREEN", "BLACK");

  std::string start;  // the first key: names may begin with digits or punctuation
  int16_t level = 0;
  if (mode == BrowseMode::kByName) {
    terminal::CallerOutput("Enter last name for Search: ");
    terminal::SetColour("RESET", "WHITE", "BLACK");
    const std::string typed = terminal::InputField(25, terminal::Echo::kCaller, false);
    if (!typed.empty()) start = call::NameKeyFromTyped(support::UpperText(typed));
  } else if (mode == BrowseMode::kBySecurity) {
    terminal::CallerOutput("Enter Security Level: ");
    terminal::SetColour("RESET", "WHITE", "BLACK");
    level = TypedLevel(terminal::InputField(10, terminal::Echo::kCaller, false));
  }
  if (!terminal::Online()) return;
  if (CurrentCallerSystemState().continuous) {
    terminal::SetColour("BOLD", "GREEN", "BLACK");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("Press (N) for Next, (P) to Pause, or (S) to Stop");
  }
  if (!UsrClearKey(1)) {
    BusyReport("UF16");
    return;
  }
  int32_t reference = 0;
  std::string key = start;
  // All three modes walk key 1, the name order; CallerAction picks out the deleted records or the
  // level. The key is empty in those two modes, and when no name was typed, so the walk then
  // begins at the first name.
  bool found = UsrSearchKey(1, &reference, &key);
  while (found && terminal::Online()) {
    if (!CallerAction(reference, mode, level)) break;
    found = UsrNextKey(1, &reference, &key);
  }
}

bool CallerAction(int32_t reference, BrowseMode mode, int16_t level) {
  const call::Session& s = call::CurrentSession();
  call::CallerRecord record;
  // Records that are not to be seen return true, not false: the browse passes over them in silence
  // and goes on. False would end it at the first record that does not match.
  if (!UsrGetRec(reference, record) || record.status != 0) return true;
  if (record.deleted && !s.sysop_rights) return true;
  if (mode == BrowseMode::kDeleted && !record.deleted) return true;
  if (mode == BrowseMode::kBySecurity && record.security != level) return true;
  ShowCaller(record, reference);

  if (CurrentCallerSystemState().continuous) return ContinuousKeys();

  char key = 0;
  if (s.sysop_rights)
    key = terminal::AskChoice("(D)elete, (E)dit, <N>ext", "(P)rint,  (S)top, (U)ndelete:", "DENPSU\r");
  else if (record.name == s.caller.name)
    key = terminal::AskChoice("(E)dit, <N>ext, (S)top:", "", "ENS\r");
  else
    key = terminal::AskChoice("(N)ext, (S)top:", "", "NS\r");
  switch (key) {
    case 'D':
    case 'U': {
      // Read before the write, so that NotSavedReport gets the count as it stood then; read
      // afterwards it would already include a failure of this write.
      const int64_t host_failures = store::HostFailureCount();
      if (!SetCallerDeleted(key == 'D', record, reference))
        NotSavedReport(key == 'D' ? "UF14" : "UF15", host_failures);
      return true;
    }
    case 'E': EditOneCaller(record); return true;
    case 'P': PrintOneCaller(record, reference); return true;
    case 'N':
    case '\r': return true;
    default:  // S, or the caller is gone
      return false;
  }
}

// The form works on a copy in memory with no lock held. Only after Y is the file locked, the
// stored record read again, its old keys removed, the edited record written and its keys added.
// The slot is found through the name, so the record passed in serves only to identify the caller.
bool EditOneCaller(const call::CallerRecord& record) {
  call::Session& s = call::CurrentSession();
  int32_t reference = 0;
  if (!UsrFindKey(1, &reference, StoredNameKey(record.name))) {
    terminal::ShowError("User Name NOT FOUND - operation aborted!");
    return false;
  }
  call::CallerRecord stored;
  if (!UsrGetRec(reference, stored)) {
    BusyReport("UF13");
    return false;
  }
  if (stored.status != 0) return false;
  call::CallerRecord edited = stored;
  const bool own = stored.name == s.caller.name;
  if (own) {
    // The session's copy holds this call's counts (downloads, last message read);
    // starting from the stored record would throw them away.
    edited = s.caller;
    // The stored status was just found to be 0. The deleted flag is taken from the store so that
    // saving the session's copy does not undo a change made there.
    edited.status = 0;
    edited.deleted = stored.deleted;
  }
  // The line can drop after Y was typed; the second test then leaves the store untouched.
  if (!CallerForm(edited, false, false, "EDIT CALLER INFORMATION") || !terminal::Online()) return false;
  const int64_t host_failures = store::HostFailureCount();
  // Taken only after the form, so that other nodes are not held up while somebody types.
  if (!UsrLock()) {
    NotSavedReport("UF22", host_failures);
    return false;
  }
  edited.changed = DateWordsNow();
  bool stored_ok = false;
  // Read again because another node may have changed the record while the form was open. The keys
  // to remove must be those of the record as it is stored now.
  if (UsrGetRec(reference, stored)) {
    // A disk found full at the first key leaves the stored record as it was.
    const int unkeyed = DeleteCallerKeys(stored, reference);
    // Keys that could not be removed stop the write only when the host failure count has also
    // risen since before the lock. Without such a failure the record is still written.
    if (unkeyed == 0 || store::HostFailureCount() == host_failures) {
      // If this write fails, the old record's keys are put back, and the result stays false even
      // when that succeeds. AddCallerKeys stands first in its condition so that it runs in both
      // cases.
      stored_ok = UsrPutRec(reference, edited);
      // The keys follow whichever record ends up in the slot.
      stored_ok = AddCallerKeys(stored_ok ? edited : stored, reference) == 0 && stored_ok;
    }
  }
  // The unlock must stay on the left of the &&: with stored_ok first, a failed store would skip
  // the call and leave the file locked.
  stored_ok = UsrFlushAndUnlock() && stored_ok;
  if (!stored_ok) {
    NotSavedReport("UF22", host_failures);
    return false;
  }
  // Without this the session would keep the old values and write them back over the edit at the
  // end of the pass.
  if (edited.name == s.caller.name) s.caller = edited;
  return true;
}

}  // namespace qo::callers
