// CallerSystem, its menu, AddCaller and CompressCallers.
#include "callers/caller_system.h"

#include <string>

#include "call/flag_files.h"
#include "call/hooks.h"
#include "call/maintenance_guard.h"
#include "call/session_state.h"
#include "call/time_limit.h"
#include "callers/caller_browse.h"
#include "callers/caller_form.h"
#include "callers/caller_listing.h"
#include "callers/caller_print.h"
#include "callers/caller_rebuild.h"
#include "callers/caller_show.h"
#include "callers/caller_store.h"
#include "callers/store_reports.h"
#include "config/settings.h"
#include "store/keyed_store.h"
#include "support/log.h"
#include "support/text.h"
#include "terminal/call_endings.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/listing_keys.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::callers {
namespace {

// Add and compress are listed for everybody although only a SysOp may use them;
// delete, print and rebuild are listed for a SysOp only (their letter in white).
struct MenuEntry {
  // The second character is the command letter: the short menu prints just that one, so each text
  // must keep the form "(A)dd".
  const char* text;  // 21 characters
  // This controls the listing alone. Which letters work is decided by the accepted string in
  // CallerSystemMenu.
  bool sysop_only;
};
// The items appear in this order. A new one also needs its letter in CallerSystemMenu's accepted
// string and a case in CallerSystem.
constexpr MenuEntry kMenuEntries[] = {
    {"(A)dd a Caller       ", false}, {"(C)ompress Database  ", false}, {"(D)elete By Record   ", true},
    {"(E)dit Caller Info   ", false}, {"(G)oodbye log off    ", false}, {"(I)nquire Personal   ", false},
    {"(L)ist Callers       ", false}, {"(S)end to Printer    ", true},  {"(P)ause Toggle       ", false},
    {"(Q)uit to Main       ", false}, {"(R)ebuild Database   ", true},  {"(X)pert Mode         ", false},
};

// An expert on a NAPLPS or RIP terminal counts as a text caller here and gets the short row of
// letters.
bool GraphicsMenu(const call::Session& s) {
  return (s.terminal_mode == call::kModeNaplps || s.terminal_mode == call::kModeRip) && !s.caller.expert;
}

// A key the caller typed ahead while the menu is written: one of `accepted`, or 0
// (anything else is dropped).
char TypedAhead(const std::string& accepted) {
  // With nothing waiting the menu goes on being written at once.
  if (!terminal::InputWaiting()) return 0;
  const uint8_t key = terminal::PollKey();
  if (key == 0) {
    // A zero from the local keyboard announces an extended key. Its second code is taken as well,
    // or the next poll would read it as a key of its own.
    if (call::CurrentSession().last_key_local) terminal::TakeExtendedKey();
    return 0;
  }
  // The accepted letters are upper case, so a typed "l" has to become "L" before the search.
  const char upper = support::UpperChar(static_cast<char>(key));
  return accepted.find(upper) != std::string::npos ? upper : 0;
}

// The underline is measured on the filtered name, the text really sent, so both lines have the
// same length even when filtering changes the name.
void ShowMenuHeading(const config::Settings& settings) {
  const std::string name = terminal::FilterForCaller(settings.bbs_name);
  terminal::CallerOutput(name);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(std::string(name.size(), '-'));
  terminal::CallerOutput(terminal::kLineEnd);
  if (!settings.user_lock) terminal::CallerOutputLine("SYStem OPerator - " + settings.sysop);
}

// The counts, the pause state and the items; a key typed meanwhile, else 0.
char ShowMenuItems(const config::Settings& settings, const call::Session& s, bool menu_file,
                   const std::string& accepted) {
  const CallerSystemState& state = CurrentCallerSystemState();
  terminal::CallerOutputLine();
  // A negative count means the store could not give one. The two count lines are then left out and
  // the menu still appears.
  const int32_t used = UsrUsedRecs();
  if (used >= 0) {
    if (s.sysop_rights)
      terminal::CallerOutputLine("Caller Records Available (" +
                                 std::to_string(call::CallerRecordsAvailable(used, settings.caller_recs)) + ")");
    terminal::CallerOutputLine("There are " + std::to_string(used) + " Known Callers");
  }
  terminal::CallerOutputLine(std::string("Pause is ") + (state.continuous ? "OFF (R/O)" : "ON"));
  // After a menu file the full items would repeat what the caller has just seen, so a row of
  // letters is enough, as for an expert.
  const bool letters_only = s.caller.expert || menu_file;
  if (letters_only) terminal::CallerOutput("    ");
  int counter = 0;
  for (const MenuEntry& entry : kMenuEntries) {
    // Without SysOp rights nine of the twelve items remain.
    if (entry.sysop_only && !s.sysop_rights) continue;
    if (letters_only) {
      terminal::CallerOutput(entry.text[1]);
      terminal::CallerOutput(' ');
    } else {
      terminal::MenuItem(counter, entry.text, 3, false, true, entry.sysop_only);  // 20 columns each
    }
    // Tested after each item, so a caller who knows the command does not sit through the rest. The
    // key goes back to CallerSystemMenu, which then shows no prompt.
    if (char key = TypedAhead(accepted)) return key;
  }
  // A last row short of four items is ended by the two line ends that follow.
  return 0;
}

// The used minutes are brought up to date before the test, so that the limit is judged on the
// current session. CallerSystem calls this between commands, not during one.
void TimeLimitTest(const config::Settings& settings, const call::Session& s) {
  CallerSystemServices& services = CurrentCallerSystemServices();
  if (services.update_used_minutes) services.update_used_minutes();
  if (call::TimeLimitReached(settings, s)) terminal::TimeLimitLogoff(terminal::TimeLimitEnd::kGoodBye);
}

void DuplicateReport(std::string_view what, const std::string& name) {
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutput(std::string(what) + " \" " + name + "\" - Duplicate Entry ***");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutputLine();
}

}  // namespace

// One instance, made at the first call and handed out by reference, so functions installed through
// it stay in place for later callers.
CallerSystemServices& CurrentCallerSystemServices() {
  static CallerSystemServices services;
  return services;
}

CallerSystemState& CurrentCallerSystemState() {
  static CallerSystemState state;
  return state;
}

// The key can come from four places, tried in turn: the menu file, the items as they are written,
// the type-ahead, and at last the prompt. Once it is not zero, the remaining steps that would ask
// for one are skipped.
char CallerSystemMenu() {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = call::CurrentSession();
  // ENTER is accepted and has no case in CallerSystem, so it simply brings the menu up again. A
  // and C are refused without SysOp rights although they are listed.
  std::string accepted = "\rEGILPQX";
  if (s.sysop_rights) accepted += "ACDRS";

  char key = 0;
  bool menu_file = false;
  if (!s.caller.expert && settings.user_menu.count > 0) {
    // The first entry whose levels fit and whose file could be shown wins. One that could not be
    // shown lets the next be tried, and if none is shown the built-in menu is used.
    for (const config::MenuFile& entry : settings.user_menu) {
      if (!config::PassesLevelsStrict(entry.levels, s.caller.security, settings.match_level)) continue;
      const terminal::TerminalFileResult shown = terminal::ShowTerminalFile(entry.file, accepted);
      if (shown.shown) {
        menu_file = true;
        if (shown.key != 0) key = support::UpperChar(shown.key);
        break;
      }
    }
  }
  // Clearing after a menu file would wipe it off the screen.
  if (!menu_file) terminal::ClearScreen();
  if (key == 0 && !menu_file) ShowMenuHeading(settings);
  const bool graphics = GraphicsMenu(s);
  if (key == 0 && !graphics) key = ShowMenuItems(settings, s, menu_file, accepted);
  if (!graphics) {
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput(terminal::kLineEnd);
  }
  if (key == 0) key = terminal::TypeAheadKey(accepted);
  // Whatever the source of the key, one that is not accepted counts as no key, and the prompt
  // below asks for it.
  if (key != 0 && accepted.find(key) == std::string::npos) key = 0;

  // An early key never passes through GetChoice, so the prompt and the letter are written here to
  // make the screen look as if it had been typed at the prompt.
  if (key != 0) {
    terminal::FlushCaller();
    terminal::CallerOutput("Command: ");
    terminal::CallerOutput(key);
    terminal::CallerOutput(terminal::kLineEnd);
    if (s.terminal_mode == call::kModePlain) {
      terminal::CallerOutput(terminal::kLineEnd);
      terminal::CallerOutput(terminal::kLineEnd);
    }
    return key;
  }
  if (!graphics) {
    // The hook may be empty. It is reached only when no early key was given, so typing ahead also
    // skips these messages.
    if (const auto& show = call::CurrentHooks().show_sysop_messages) show();
  }
  terminal::CallerOutput("Command: ");
  if (!graphics) {
    key = terminal::GetChoice(accepted, true);
    if (s.terminal_mode == call::kModePlain) terminal::CallerOutput(terminal::kLineEnd);
    return key;
  }
  key = terminal::GetChoice(accepted, false);
  // GraphicsMenu lets in two modes, so the other branch is RIP. Each mode gets its own sequence
  // and then its own configured delay before the command runs.
  if (s.terminal_mode == call::kModeNaplps) {
    terminal::SendString("\x1b%@", 0, 0);
    terminal::WaitTicks(settings.naplps_delay, false);
  } else {
    terminal::SendString("!|*\r\n", 0, 0);
    terminal::WaitTicks(settings.pip_delay, false);
  }
  return key;
}

// Each round shows the menu, runs one command and tests the time limit. Commands return here
// whatever their outcome, and their results are not looked at.
bool CallerSystem() {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = call::CurrentSession();
  support::LogLine("  Entered Caller System");
  CallerSystemState& state = CurrentCallerSystemState();
  // Without the reset, a G or a pause setting from an earlier visit would still be in force.
  state = CallerSystemState{};
  bool leave = false;
  while (terminal::Online() && !leave && !s.session_over) {
    const char key = CallerSystemMenu();
    // No rights are tested here: the SysOp letters arrive only when CallerSystemMenu has accepted
    // them, so that string must stay in step with these cases.
    switch (key) {
      case 'A': AddCaller(); break;
      case 'C': CompressCallers(true); break;
      case 'D': DeleteCallerByRecordNumber(); break;
      case 'E': EditCallers(); break;
      case 'I': InquireCallers(); break;
      case 'L': ListCallers(); break;
      case 'S': PrintCallers(true); break;
      case 'R': RebuildCallerIndexes(true); break;
      // The flag is flipped in the session's copy of the caller, so the next menu already follows
      // it.
      case 'X': s.caller.expert = !s.caller.expert; break;
      case 'P': state.continuous = !state.continuous; break;
      case 'Q': leave = true; break;
      case 'G':
        state.logoff_request = true;
        leave = true;
        break;
      default: break;
    }
    if (terminal::Online()) TimeLimitTest(settings, s);
  }
  return state.logoff_request;
}

// The name is looked up twice: first without the lock, so that other nodes are not held up while a
// form is filled in or a message read, then under it, where the answer can no longer change before
// the record is written.
bool AddCaller() {
  const config::Settings& settings = config::CurrentSettings();
  const int32_t used = UsrUsedRecs();
  if (used < 0) {
    BusyReport("UF9");
    return false;
  }
  // Tested before the form, so nobody fills in a screen that cannot be stored.
  if (call::IsCallerLogFull(used, settings.caller_recs)) {
    terminal::SetColour("RESET", "RED", "BLACK");
    terminal::CallerOutputLine("User Log is full, please notify " + settings.sysop);
    support::LogLine("");
    support::LogLine(">>>> Caller Database is FULL! <<<<");
    support::LogLine("");
    terminal::PressEnter(true);
    return false;
  }
  call::CallerRecord record;
  if (!CallerForm(record, true, false, "ADD CALLER") || !terminal::Online()) return false;

  int32_t reference = 0;
  const bool found = UsrFindKey(1, &reference, StoredNameKey(record.name));
  // A search that fails may mean "no such name" or "could not look". Error class 2 is taken as the
  // second and reported as busy, not as a free name.
  if (!found && store::ErrorClass() == 2) {
    BusyReport("UF10");
    return false;
  }
  if (found) {
    DuplicateReport("** Error Adding Caller", record.name);
    terminal::PressEnter(true);
    return false;
  }
  // Read before the first write, so NotSavedReport can be given the count as it stood before this
  // add.
  const int64_t host_failures = store::HostFailureCount();
  if (!UsrLock()) {
    BusyReport("UF11");
    return false;
  }
  // Again under the lock: another node may have added the name meanwhile.
  if (UsrFindKey(1, &reference, StoredNameKey(record.name))) {
    // The lock is given back before the wait for ENTER, or the other nodes would be shut out until
    // the key is pressed.
    UsrFlushAndUnlock();
    DuplicateReport("** Error Adding Caller", record.name);
    terminal::PressEnter(true);
    return false;
  }
  record.changed = DateWordsNow();
  reference = UsrAddRec(record);
  // Keys are added only for a valid reference, since they would otherwise point at no record.
  // AddCallerKeys returns the number that failed, so zero is success.
  bool added = reference > 0 && AddCallerKeys(record, reference) == 0;
  // The call stands first in the condition so that it runs even when the add failed. The other way
  // round, a failure would leave the file set locked.
  added = UsrFlushAndUnlock() && added;
  if (!added) NotSavedReport("UF23", host_failures);
  return added;
}

int CompressCallers(bool prompt) {
  const config::Settings& settings = config::CurrentSettings();
  if (prompt) {
    terminal::ClearScreen();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("Do you wish to Remove Deleted callers? ");
    terminal::SetColour("RESET", "WHITE", "BLACK");
    if (terminal::AskYesNo() != 'Y' || !terminal::Online()) return -1;
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutputLine("Compressing caller database...");
  }
  if (!call::MaintenanceGuard()) return -1;
  if (!UsrLock()) {
    if (prompt)
      BusyReport("UF12");
    else
      support::LogLine(" *** Caller Database NOT COMPRESSED! ***");
    return -1;
  }
  const char node_char = config::NodeChar(settings);
  // The flag file is made only once the lock is held, and the same node character names it again
  // when it is deleted at the end.
  call::CreateFlagFile(settings.data_path, call::CompressFlagName(node_char), call::CompressFlagLine(node_char));
  int removed = 0;
  const int32_t length = UsrFileLen();
  // Slot 0 is the header, so callers start at 1. With a length of 5, slots 1 to 4 are visited.
  for (int32_t reference = 1; reference < length; ++reference) {
    call::CallerRecord record;
    // A status other than 0 marks a freed slot, whose contents are no caller and must not be
    // removed again.
    if (!UsrGetRec(reference, record) || record.status != 0 || !record.deleted) continue;
    if (UsrDeleteRec(reference)) ++removed;
    // The keys are built from the copy read above, so they can still be worked out after the slot
    // is freed. DeleteCallerKeys needs the lock held by this node on a network, and reports its
    // own failures.
    DeleteCallerKeys(record, reference);
  }
  UsrFlushAndUnlock();
  call::DeleteFlagFile(settings.data_path, call::CompressFlagName(node_char));
  return removed;
}

}  // namespace qo::callers
