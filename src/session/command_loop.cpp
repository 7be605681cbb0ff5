// The dispatch table of the main menu, the OPTION programs, the greeting and the
// time limit.
#include "session/command_loop.h"

#include <string>

#include "call/node_state.h"
#include "call/node_status.h"
#include "call/session_state.h"
#include "callers/caller_store.h"
#include "callers/caller_system.h"
#include "callers/induction.h"
#include "chat/chat.h"
#include "config/settings.h"
#include "doors/batch_log.h"
#include "doors/command_line.h"
#include "doors/door_menu.h"
#include "doors/run_door.h"
#include "files/change_directory.h"
#include "files/description_lines.h"
#include "files/descriptions.h"
#include "files/directories.h"
#include "files/file_search.h"
#include "files/listing.h"
#include "messages/message_system.h"
#include "platform/files.h"
#include "session/main_menu.h"
#include "session/time_accounting.h"
#include "support/log.h"
#include "support/text.h"
#include "terminal/call_endings.h"
#include "terminal/charset.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/terminal_modes.h"
#include "terminal/waits.h"
#include "transfers/transfer_commands.h"

namespace qo::session {
namespace {

using config::MenuLevels;

// START as every configured directory is found: "\" and drives resolved, a
// relative one from the directory the node started in.
void ChangeToStart() {
  const std::string& start = config::CurrentSettings().start_dir;
  if (start.empty()) return;
  const std::string host = files::ConfiguredDirectory(start);
  // The result is dropped on purpose: when the change fails, the node carries on in the directory
  // it is in, just as it does when START is empty or resolves to nothing.
  if (!host.empty()) (void)platform::CurrentFiles().ChangeDirectory(host);
}

void ReadActivityLog() {
  call::Session& s = call::CurrentSession();
  s.display_mode = call::kModePlain;
  std::string name = "QUILOAK";
  // Each node has its own log, told apart by this one character: with '1' the file shown is
  // QUILOAK1.LOG.
  name += config::NodeChar(config::CurrentSettings());
  name += ".LOG";
  terminal::ShowFile(name, terminal::kShowPressEnter | terminal::kShowOfferDelete | terminal::kShowStopKeys);
}

// The built-in commands in listing order (A to Z, then "&", "*", "+"), one row
// each: the key, the MENU list that gates it, its text in the built-in list and
// what it does. The menu has checked the caller's right to a command before it runs.
constexpr MenuCommand kCommands[] = {
    {'A', &MenuLevels::ansi, nullptr, [](bool) { terminal::ToggleAnsi(); }},  // its text follows the mode
    {'B', &MenuLevels::buzz_back, "(B)uzz Back          ", [](bool) { chat::BuzzBackRequest(); }},
    {'C', &MenuLevels::change_dir, "(C)hange Directory   ", [](bool) { files::ChangeDirectory(); }},
    {'D', &MenuLevels::download, "(D)ownload a File    ", [](bool) { transfers::DownloadCommand(); }},
    {'E', &MenuLevels::echo_door, "(E)cho Mail          ",
     [](bool) {
       terminal::ClearScreen();
       doors::EchoDoor();
     }},
    {'F', &MenuLevels::file_desc, "(F)ile Descriptions  ",
     [](bool) {
       terminal::ClearScreen();
       files::ListFiles();
     }},
    {'G', nullptr, "(G)oodbye log off    ", [](bool) { (void)LogoffQuestion(); }},
    {'H', &MenuLevels::help, "(H)elp with QLOAK    ", [](bool) { terminal::ShowBulletins("HELP"); }},
    {'K', &MenuLevels::known_caller, "(K)nown Caller Log   ",
     [](bool) {
       // A true result leads on to the logoff question. The answer can be dropped here, because a
       // logoff that goes through has set session_over in EndOfDay, and RunCommand looks at that
       // flag. The message system's row works the same way.
       if (callers::CallerSystem()) (void)LogoffQuestion();
     }},
    {'L', &MenuLevels::log_drive, "(L)og new Drive      ", [](bool) { files::LogNewDrive(); }},
    {'M', &MenuLevels::read_msg, "(M)essage System     ",
     [](bool) {
       if (messages::MessageSystem()) (void)LogoffQuestion();
     }},
    {'O', &MenuLevels::operator_page, "(O)perator Chat      ",
     [](bool local) { chat::PageOrChat(local); }},  // page the SysOp; locally, break in
    {'P', &MenuLevels::files, "(P)rogram Directory  ", [](bool) { files::ProgramDirectory(); }},
    {'Q', &MenuLevels::questionnaire, "(Q)uestionnaire      ", [](bool) { chat::Questionnaire(); }},
    {'S', &MenuLevels::search, "(S)earch for File    ", [](bool) { files::WildcardSearch(); }},
    {'T', nullptr, "(T)ime on System     ",
     [](bool) {
       terminal::ClearScreen();
       ShowTimeOnSystem();
     }},
    {'U', &MenuLevels::upload, "(U)pload a File      ", [](bool) { transfers::UploadCommand(); }},
    {'V', &MenuLevels::view_bull, "(V)iew Bulletins     ", [](bool) { terminal::ShowBulletins("BULLETIN"); }},
    {'X', nullptr, "(X)pert Mode         ",
     [](bool) { call::CurrentSession().caller.expert = !call::CurrentSession().caller.expert; }},
    {'Y', &MenuLevels::ansi, nullptr, [](bool) { terminal::ToggleCharset(); }},  // CP437 or UTF-8; text follows
    {'Z', &MenuLevels::zippy_dir_scan, "(Z)ippy Dir Scan     ",
     [](bool) {
       terminal::ClearScreen();
       files::SearchText();
     }},
    {'&', nullptr, "(&)-Add File Desc.   ", [](bool) { (void)files::AddProgramDescriptions(); }},
    {'*', &MenuLevels::read_log, "(*)-Read Sysop Log   ", [](bool) { ReadActivityLog(); }},
    {'+', &MenuLevels::trap_door, nullptr, [](bool) { doors::DoorMenu(); }},  // TDSTRING
};

// What `quilloak who` shows while a command runs: its menu text without the key's
// brackets ("Download a File"), an option's program.
std::string ActivityOf(char key) {
  // An option is looked up before the table, in the same order as RunCommand, so the activity
  // names the program that will really run even when a built-in command has the same key.
  if (const config::MenuOption* option = OptionFor(key)) return "Running " + support::FirstWord(option->program);
  const MenuCommand* c = FindMenuCommand(key);
  if (c == nullptr) return "Main menu";
  // This row has no text of its own, so it must be caught before the test for null below, which
  // would report it as the main menu. That test is left with 'A' and 'Y', whose text follows the
  // current mode.
  if (c->key == '+') return "Door menu";
  if (c->text == nullptr) return "Main menu";
  std::string text;
  for (const char ch : std::string_view(c->text))
    if (ch != '(' && ch != ')') text += ch;
  // Trim takes off the padding that lines up the built-in list. "(K)nown Caller Log   " ends as
  // "Known Caller Log", and "(*)-Read Sysop Log   " as "*-Read Sysop Log".
  return support::Trim(text);
}

bool AskCheck(const char* question) {
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput(question);
  // Enter is accepted beside Y and N and counts as no, since only 'Y' makes the result true.
  const char answer = terminal::GetChoice("\rYN", false);
  terminal::CallerOutputLine();
  return answer == 'Y';
}

}  // namespace

// The span refers to a constant array that lives as long as the program, so pointers to its rows
// stay valid.
std::span<const MenuCommand> MenuCommands() { return kCommands; }

void DispatchCommand(char key, bool local) {
  if (const MenuCommand* c = FindMenuCommand(key)) {
    c->run(local);
    return;
  }
  terminal::FlushCaller();
}

// One pass of the loop. The minutes are brought up to date twice: before the menu, and again after
// the command, so that the time limit is judged with the command's own time included. The activity
// text is set to the menu first and to the chosen command once the key is known.
void RunCommand() {
  call::Session& s = call::CurrentSession();
  const config::Settings& settings = config::CurrentSettings();
  UpdateMinutesUsed();
  call::SetNodeActivityText("Main menu");
  char key = MainMenu();
  // Read straight after the menu, before the command takes keys of its own that could change it.
  // The operator chat uses it to tell a local break-in from a caller's page.
  const bool local = s.last_key_local;
  call::SetNodeActivityText(ActivityOf(key));
  if (const config::MenuOption* option = OptionFor(key)) {
    doors::RunDoor(doors::ExternalCommandLine(option->program, settings, s, doors::ColourFlag(s)), true, true);
    // An option takes the place of a built-in command with the same key. No row of the table has
    // key 0, so the dispatch below then runs nothing and only flushes the caller's line.
    key = 0;
  }
  DispatchCommand(key, local);
  UpdateMinutesUsed();
  // A command may itself have ended the session or lost the caller. Both are tested first, so that
  // a finished session is not ended a second time by the time limit.
  if (terminal::Online() && !s.session_over && CommandLoopTimeUp())
    terminal::TimeLimitLogoff(terminal::TimeLimitEnd::kEndOfDay);
}

// Runs in a fixed order: welcome and minutes, new-caller screen and induction, bulletins, new
// files, new mail, then the change to START. *inducted is cleared before anything else, so the
// early returns leave it false unless the induction was completed.
void Greet(bool* inducted) {
  call::Session& s = call::CurrentSession();
  const config::Settings& settings = config::CurrentSettings();
  *inducted = false;
  const std::string first = chat::FirstName(s.caller.name);
  terminal::SetColour("BOLD", "GREEN", "BLACK");
  // The choice goes by minutes already used, not by whether the caller is known. With 12 used the
  // caller reads "Welcome back" and "12 minute(s) earlier"; with 0 even a regular caller gets the
  // plain "Welcome".
  if (s.caller.used_minutes > 0) {
    terminal::CallerOutputLine("Welcome back " + first + "!");
    terminal::CallerOutputLine();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("You were on the system " + std::to_string(s.caller.used_minutes) +
                           " minute(s) earlier");
  } else {
    terminal::CallerOutputLine("Welcome " + first + "!");
  }
  terminal::CallerOutputLine();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  if (PassesNoTimers()) {
    terminal::CallerOutput("You have an UNLIMITED amount of time available today");
  } else {
    terminal::CallerOutput("You have " + std::to_string(MinutesLeft()) + " minute(s) available today");
  }
  terminal::CallerOutputLine();
  // Either the batch runs or there is a short pause, not both.
  if (settings.batch_on) {
    doors::BatchOnOff("ON");
  } else {
    terminal::WaitTicks(27, true);
  }
  terminal::FlushCaller();
  if (!terminal::Online()) return;

  // The screen is shown by security level, or to a SysOp in debug mode. The induction inside also
  // needs new_caller, so a SysOp looking at the screen is not inducted just for seeing it.
  if ((s.sysop_rights && settings.debug) || s.caller.security == settings.new_user_security) {
    // A pause, or the form (or the bulletins) that follow clear the screen before
    // the caller has read it.
    if (terminal::ShowModeFile("NEWUSER.T01", 0)) terminal::PressEnter(true);
    if (s.new_caller && settings.auto_induction) *inducted = callers::InductCaller(s.caller);
  }
  // Cleared only here, after the screen and the induction, so the deadline stays set while a new
  // caller is still filling in the form.
  s.logon_deadline_ms = 0;  // a new caller's sign-up is over
  // The induction may have ended the session, and then no bulletins or checks may follow.
  if (s.session_over) return;
  if (config::PassesLevels(settings.menu.view_bull, s.caller.security, s.sysop_rights)) {
    terminal::ShowBulletins("BULLETIN");
  }
  terminal::ClearScreen();
  // The copy supplies the name for the lookup, and the lookup fills it with the record on file.
  // The scan below takes its date from that record and leaves the session's caller as it is.
  call::CallerRecord stored = s.caller;
  const bool stored_found = !s.caller.name.empty() && callers::FindCallerByName(stored);
  // The skip setting decides first. With it off, the check runs unasked unless ask_file_check is
  // set, and then only a Y starts it. The mail check below follows the same pattern.
  if (!settings.skip_file_check && (!settings.ask_file_check || AskCheck("Check for NEW files? ")) &&
      stored_found) {
    const call::DateWords& last = stored.last_on;
    // The scan starts from the day of the last call on record.
    files::ScanNewFiles(files::DateNumberOf(last.year, last.month, last.day));
  }
  if (!settings.skip_mail_check && (!settings.ask_mail_check || AskCheck("Check for NEW messages? "))) {
    messages::LogonMailCheck();
  }
  // Comes last, so the checks above still run in the directory the node was in. A caller who left
  // early never gets this far, and the directory stays unchanged.
  ChangeToStart();
}

}  // namespace qo::session
