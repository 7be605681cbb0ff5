// Main-menu M: the message menu with its status block, its dispatch table of
// commands and their gates, the time limit after each command and the last-read
// pointer on leaving; and the mail check after logon.
#include "messages/message_system.h"

#include <fmt/format.h>

#include "call/console_state.h"
#include "call/hooks.h"
#include "call/session_state.h"
#include "call/time_limit.h"
#include "config/settings.h"
#include "messages/message_display.h"
#include "messages/message_maintenance.h"
#include "messages/message_reading.h"
#include "messages/message_services.h"
#include "messages/message_store.h"
#include "support/log.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/listing_keys.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::messages {
namespace {

// Runs a visit to the message menu as a loop, and does the mail check after logon. Each round
// MessageMenu refreshes the statistics, draws the menu and returns one key; MessageSystem finds it
// in kCommands, runs its function and tests the time limit. One table drives the accepted keys,
// the built-in menu and the dispatch, with Allowed deciding on each entry. The commands report
// back through the shared CurrentVisit(), which is reset on entry and read at the end for the
// last-read pointer and the logoff request.
void Colour(const char* attribute, const char* colour) { terminal::SetColour(attribute, colour, "BLACK"); }

enum class Gate { kAll, kSysop, kReader, kWriter };

struct Command {
  char key;
  Gate gate;
  const char* item;  // the built-in menu's label
  void (*run)();
  bool reads;  // B F I N Y: the SysOp's new-mail box is cleared, run-on waits for Enter
};

// Any one of the three is enough: with new_pvt_msg on, E is offered even to a caller who fails
// PassesEnterMsg().
bool MayWrite() { return SysopRights() || config::CurrentSettings().new_pvt_msg || PassesEnterMsg(); }

bool Allowed(Gate gate) {
  switch (gate) {
    case Gate::kAll: return true;
    case Gate::kSysop: return SysopRights();
    case Gate::kReader: return SysopRights() || PassesReadMsg();
    case Gate::kWriter: return MayWrite();
  }
  return false;
}

void ToggleExpert() { call::CurrentSession().caller.expert = !call::CurrentSession().caller.expert; }

// The commands in the built-in menu's order; G and Q end the loop.
constexpr Command kCommands[] = {
    {'B', Gate::kReader, "(B)ackward Read      ", ReadBackward, true},
    {'C', Gate::kSysop, "(C)ompress Database  ", [] { (void)CompressMessages(true); }, false},
    {'D', Gate::kSysop, "(D)elete By Record   ", DeleteByRecordNumber, false},
    {'E', Gate::kWriter, "(E)nter Message      ", [] { (void)EnterNewMessage(); }, false},
    {'F', Gate::kReader, "(F)orward Read       ", ReadForward, true},
    {'G', Gate::kAll, "(G)oodbye log off    ", [] { CurrentVisit().logoff_request = true; }, false},
    {'I', Gate::kReader, "(I)ndividual Read    ", ReadIndividual, true},
    {'L', Gate::kSysop, "(L)ist to Printer    ", [] { (void)ListMessages(true); }, false},
    {'M', Gate::kAll, "(M)essage Area       ", [] { ChooseConference(true, nullptr); }, false},
    {'N', Gate::kReader, "(N)ew Messages       ", ReadNewMessages, true},
    {'P', Gate::kAll, "(P)ause Toggle       ", [] { CurrentVisit().run_on = !CurrentVisit().run_on; }, false},
    {'Q', Gate::kAll, "(Q)uit to Main       ", [] {}, false},
    {'R', Gate::kSysop, "(R)ebuild Database   ", [] { (void)RebuildMessageIndexes(); }, false},
    {'S', Gate::kReader, "(S)earch Messages    ", SearchMessages, false},
    {'X', Gate::kAll, "(X)pert Mode         ", ToggleExpert, false},
    {'Y', Gate::kReader, "(Y)our Mail          ", ReadYourMail, true},
};

// Enter is accepted although no table entry has it, so MessageSystem runs nothing for it and shows
// the menu again. A caller who passes none of the reader, writer and SysOp gates gets Enter, G, M,
// P, Q and X.
std::string ValidKeys() {
  std::string keys = "\r";
  for (const Command& c : kCommands)
    if (Allowed(c.gate)) keys += c.key;
  return keys;
}

// Expert mode wins over the graphics mode: such a caller gets the text menu on a NAPLPS or RIP
// terminal too.
bool GraphicsMenu(const call::Session& s) {
  return (s.terminal_mode == call::kModeNaplps || s.terminal_mode == call::kModeRip) && !s.caller.expert;
}

void StatusBlock(int32_t used) {
  const config::Settings& settings = config::CurrentSettings();
  const MsgStats& stats = CurrentMsgStats();
  const MessageVisit& visit = CurrentVisit();
  auto line = [](std::string_view label, const std::string& value, std::string_view after = {}) {
    Colour("RESET", "GREEN");
    terminal::CallerOutput(label);
    Colour("BOLD", "GREEN");
    terminal::CallerOutput(value);
    Colour("RESET", "GREEN");
    terminal::CallerOutputLine(after);
  };
  if (SysopRights()) line("Messages Available (", std::to_string(settings.msg_recs - used), ")");
  Colour("RESET", "GREEN");
  terminal::CallerOutput("Messages Number ");
  Colour("BOLD", "GREEN");
  terminal::CallerOutput(std::to_string(stats.first_msg_num));
  Colour("RESET", "GREEN");
  terminal::CallerOutput(" - ");
  Colour("BOLD", "GREEN");
  terminal::CallerOutputLine(std::to_string(stats.last_msg_num));
  line("There are ", std::to_string(used), " Messages");
  std::string area = visit.area_name;
  // The name is replaced for two special ids: 0 reads as ALL, and one above the conference count,
  // say 6 with 5 conferences, as THREAD.
  if (visit.area_id == 0)
    area = "ALL";
  else if (visit.area_id == settings.conferences.count + 1)
    area = "THREAD";
  line("Message Area is ", area);
  line("Pause is ", visit.run_on ? "OFF (R/O)" : "ON");
}

// Shows the menu and reads a command; 'Q' when the statistics cannot be read.
char MessageMenu() {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = call::CurrentSession();
  if (!RefreshMsgStats(StatsMode::kStored)) return 'Q';
  const std::string valid = ValidKeys();
  const bool has_menu_files = settings.mail_menu.count > 0;
  char key = 0;
  if (!s.caller.expert && has_menu_files) {
    for (const config::MenuFile& entry : settings.mail_menu) {
      // A file whose levels do not fit is skipped; files that do fit are shown one after another
      // until one returns a key.
      if (!config::PassesLevelsStrict(entry.levels, s.caller.security, settings.match_level)) continue;
      const terminal::TerminalFileResult shown = terminal::ShowTerminalFile(entry.file, valid);
      if (shown.shown && shown.key != 0) {
        // The table holds capital letters, so the key must be one too or the dispatch would find
        // nothing.
        key = support::UpperChar(shown.key);
        break;
      }
    }
  }
  if (key == 0) {
    if (s.caller.expert || !has_menu_files) {
      const std::string name = terminal::FilterForCaller(settings.bbs_name);
      Colour("BOLD", "MAGENTA");
      terminal::CallerOutputLine(name);
      terminal::CallerOutputLine(std::string(name.size(), '-'));
      if (!settings.user_lock) {
        Colour("BOLD", "WHITE");
        terminal::CallerOutput("SYStem OPerator - ");
        Colour("BOLD", "GREEN");
        terminal::CallerOutputLine(settings.sysop);
      }
    }
    if (!GraphicsMenu(s)) {
      const int32_t used = MsgUsedRecs();
      StatusBlock(std::max(used, 0));
      Colour("RESET", "CYAN");
      terminal::CallerOutputLine();
      // Where menu files are set, the labels are left to them, so just the key letters are listed,
      // as for an expert.
      if (s.caller.expert || has_menu_files) {
        terminal::CallerOutput("    ");
        for (const Command& c : kCommands)
          if (Allowed(c.gate)) terminal::CallerOutput(std::string(1, c.key) + " ");
        terminal::CallerOutputLine();
      } else {
        int counter = 0;
        for (const Command& c : kCommands)
          if (Allowed(c.gate)) terminal::MenuItem(counter, c.item, 3, false, true, c.gate == Gate::kSysop);
        if (counter != 0) terminal::CallerOutputLine();
      }
      terminal::CallerOutputLine();
    }
  }
  // The key was pressed while a menu file was on show, before any prompt, so the prompt is written
  // now with the key behind it.
  if (key != 0) {
    terminal::CallerOutput(terminal::kLineEnd);
    Colour("RESET", "GREEN");
    terminal::CallerOutput("Command: ");
    Colour("RESET", "WHITE");
    terminal::CallerOutputLine(std::string(1, key));
    return key;
  }
  if (!GraphicsMenu(s)) {
    if (const auto& show = call::CurrentHooks().show_sysop_messages) show();
    Colour("RESET", "GREEN");
    terminal::CallerOutput("Command: ");
    return terminal::GetChoice(valid, true);
  }
  // A graphics terminal draws its own menu and prompt: the key is read unechoed,
  // then the terminal is reset and given its settle time, as after the main menu.
  key = terminal::GetChoice(valid, false);
  if (s.terminal_mode == call::kModeNaplps) {
    terminal::SendString("\x1b%@", 1, 0);
    terminal::WaitTicks(settings.naplps_delay, false);
  } else {
    // The mode here can only be RIP, since GraphicsMenu lets in no third one.
    terminal::SendString("!|*\r\n", 1, 0);
    terminal::WaitTicks(settings.pip_delay, false);
  }
  terminal::WaitSeconds(1);
  return key;
}

// The minutes are brought up to date before the test, if that service is installed. Past the limit
// session_over is set, which ends the loop in MessageSystem and makes it return false.
void TimeLimitTest() {
  MessageServices& services = CurrentMessageServices();
  if (services.update_used_minutes) services.update_used_minutes();
  if (!call::TimeLimitReached(config::CurrentSettings(), call::CurrentSession())) return;
  terminal::CallerOutputLine("You have exceeded todays time limit");
  terminal::CallerOutputLine("Thank you for calling ...");
  support::LogLine("  # Time Limit #");
  call::CurrentSession().session_over = true;
  terminal::GoodBye();
}

}  // namespace

MessageServices& CurrentMessageServices() {
  static MessageServices services;
  return services;
}

MessageVisit& CurrentVisit() {
  static MessageVisit visit;
  return visit;
}

// True means that G was pressed with the line still up and the session not yet over, so the logoff
// is left to the caller of this function; Q, a lost line or an expired time limit gives false.
bool MessageSystem() {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = call::CurrentSession();
  MessageVisit& visit = CurrentVisit();
  visit = MessageVisit{};
  support::LogLine("  Entered Message System");
  char key = 0;
  while (terminal::Online() && key != 'Q' && key != 'G' && !s.session_over) {
    key = MessageMenu();
    for (const Command& c : kCommands) {
      // The gate is tested again at dispatch, so a key that came in by way of a menu file is held
      // to the same rights as one typed at the prompt.
      if (c.key != key || !Allowed(c.gate)) continue;
      c.run();
      if (c.reads || key == 'S') {
        if (s.caller.name == settings.sysop) call::CurrentConsoleState().sysop_mail_waiting = false;
      }
      // With run-on the messages go by without a prompt after each; this wait keeps the last of
      // them on the screen until the caller is ready for the menu.
      if (c.reads && visit.run_on && terminal::Online()) {
        terminal::CallerOutputLine();
        terminal::PressEnter(true);
      }
    }
    if (terminal::Online() && key != 'Q' && key != 'G') TimeLimitTest();
  }
  // The pointer never goes down.
  if (visit.highest_read > s.caller.last_msg_read) s.caller.last_msg_read = visit.highest_read;
  return visit.logoff_request && terminal::Online() && !s.session_over;
}

// Walks key 1 from the number after the caller's last-read one, listing messages to the caller by
// number and counting those to ALL. It leaves last_msg_read as it is, so mail that stays unread is
// announced again at the next logon.
void LogonMailCheck() {
  call::Session& s = call::CurrentSession();
  Colour("BOLD", "GREEN");
  terminal::CallerOutputLine("Checking your mail...");
  if (!RefreshMsgStats(StatsMode::kStored)) {
    MessageBusyReport("MF0");
    return;
  }
  const MsgStats& stats = CurrentMsgStats();
  const int32_t last_read = s.caller.last_msg_read;
  const bool never_read = last_read == 0;
  Colour("RESET", "GREEN");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput("Messages Number ");
  Colour("BOLD", "MAGENTA");
  terminal::CallerOutputLine(fmt::format("{} - {}", stats.first_msg_num, stats.last_msg_num));
  Colour("RESET", "GREEN");
  terminal::CallerOutput("The last message you read was ");
  Colour("BOLD", "MAGENTA");
  terminal::CallerOutputLine(std::to_string(last_read));

  int32_t reference = 0;
  std::string key = NumberKeyText(last_read + 1);
  const bool cleared = MsgClearKey(kNumberKey);
  bool found = cleared && MsgSearchKey(kNumberKey, &reference, &key);
  // Finding no key is normal and means no newer messages; a failed clear or a lock held elsewhere
  // gives up the check. MsgLockConflict must be asked right after the search, as it looks at the
  // last service call.
  if (!cleared || (!found && MsgLockConflict())) {
    Colour("BOLD", "CYAN");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("(System) file request aborted, mail NOT checked!");
    terminal::PressEnter(true);
    return;
  }
  const std::string me = support::Trim(s.caller.name);
  int to_all = 0;
  int listed = 0;
  // Chooses the heading: "messages" when the first record of the walk is already one to list,
  // "message(s)" when the first such record comes later.
  bool first_of_walk = true;
  int column = 0;
  while (found && terminal::Online()) {
    MessageRecord r;
    if (MsgGetRec(reference, r) && r.status == 0) {
      if (r.to == "ALL") ++to_all;
      if (support::Trim(r.to) == me && (!r.deleted || s.sysop_rights)) {
        if (listed == 0) {
          Colour("RESET", "GREEN");
          std::string header = first_of_walk ? "You have the following NEW messages"
                                             : "You have the following NEW message(s)";
          // Both headings contain the word, so find() has a hit. A caller who has read nothing yet
          // sees "You have the following messages", since NEW would tell nothing apart.
          if (never_read) header.erase(header.find("NEW "), 4);
          terminal::CallerOutputLine(header);
          Colour("BOLD", "MAGENTA");
        }
        const std::string number = std::to_string(r.number) + " ";
        // Four-digit numbers take 5 columns with their blank: after 15 of them column is 75, the
        // 16th still goes on the line and makes it 80, and the 17th starts a new one.
        if (column > 75) {
          terminal::CallerOutputLine();
          column = 0;
        }
        terminal::CallerOutput(number);
        column += static_cast<int>(number.size());
        ++listed;
      }
    }
    first_of_walk = false;
    found = MsgNextKey(kNumberKey, &reference, &key);
  }
  if (listed > 0) terminal::CallerOutputLine();
  Colour("RESET", "GREEN");
  if (to_all > 0)
    terminal::CallerOutputLine(
        fmt::format("There are {}{} message(s) to 'ALL'", to_all, never_read ? "" : " NEW"));
  if (listed > 0) {
    terminal::CallerOutput("Enter the ");
    Colour("RESET", "CYAN");
    terminal::CallerOutput("\"");
    Colour("BOLD", "CYAN");
    terminal::CallerOutput("M");
    Colour("RESET", "CYAN");
    terminal::CallerOutput(")essage System\"");
    Colour("RESET", "GREEN");
    terminal::CallerOutput(" to read them");
  } else {
    terminal::CallerOutput(never_read ? "No mail addressed to you" : "No NEW mail addressed to you");
  }
  terminal::CallerOutputLine();
  terminal::PressEnter(true);
}

}  // namespace qo::messages
