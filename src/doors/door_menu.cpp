// DoorMenu and its built-in door list.
#include "doors/door_menu.h"

#include <algorithm>

#include "call/time_limit.h"
#include "doors/command_line.h"
#include "doors/door_services.h"
#include "doors/run_door.h"
#include "support/log.h"
#include "support/text.h"
#include "terminal/call_endings.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::doors {

namespace {

constexpr int kDoorsPerPage = 18;

bool GraphicsTerminal(int mode) { return mode == call::kModeNaplps || mode == call::kModeRip; }

// The door menu files the caller passes strictly, the first one shown ending the
// step; a letter typed while it shows is the choice. True when one was shown.
bool ShowDoorMenuFile(const config::Settings& settings, const call::Session& session, const std::string& allowed,
                      char* typed) {
  DoorServices& services = CurrentDoorServices();
  if (!services.show_terminal_file) return false;
  for (const config::MenuFile& entry : settings.door_menu) {
    if (!config::PassesLevelsStrict(entry.levels, session.caller.security, settings.match_level)) continue;
    char key = 0;
    if (services.show_terminal_file(entry.file, allowed, &key)) {
      if (key != 0 && key != '\r' && allowed.find(support::UpperChar(key)) != std::string::npos)
        *typed = support::UpperChar(key);
      return true;
    }
  }
  return false;
}

// The prompt and the choice; CR or 0 when the caller leaves.
char ChooseDoor(const config::Settings& settings, const call::Session& session, const std::string& allowed,
                char typed) {
  const bool graphics = GraphicsTerminal(session.terminal_mode);
  if (!graphics || session.caller.expert) {
    terminal::CallerOutputLine();
    if (typed) terminal::CallerOutputLine();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("Enter letter or ENTER to exit: ");
    if (typed) {
      terminal::SetColour("RESET", "WHITE", "BLACK");
      terminal::CallerOutput(typed);
      terminal::CallerOutputLine();
      return typed;
    }
    return terminal::GetChoice(allowed, true);
  }
  const char choice = typed ? typed : terminal::GetChoice(allowed, false);
  terminal::SendString(session.terminal_mode == call::kModeNaplps ? "\x1b%@" : "!|*\r\n", 1, 0);
  terminal::WaitTicks(settings.naplps_delay, false);
  return choice;
}

void TimeLimitTest(const config::Settings& settings, const call::Session& session) {
  if (const auto& update = CurrentDoorServices().update_used_minutes) update();
  if (call::TimeLimitReached(settings, session)) terminal::TimeLimitLogoff(terminal::TimeLimitEnd::kEndOfDay);
}

}  // namespace

std::string AllowedDoorLetters(const config::Settings& settings, const call::Session& session) {
  std::string letters = "\r";
  for (int i = 0; i < settings.trap_doors.count; ++i) {
    if (config::PassesLevels(settings.trap_doors[i].levels, session.caller.security, session.sysop_rights,
                             settings.match_level))
      letters += static_cast<char>('A' + i);
  }
  return letters;
}

void ShowDoorList(const config::Settings& settings, const std::string& allowed) {
  terminal::SetColour("BOLD", "CYAN", "BLACK");
  terminal::CallerOutputLine("      Available Doors                  Descriptions");
  terminal::CallerOutputLine("      ---------------                  ------------");
  terminal::CallerOutputLine();
  int listed = 0;
  for (char letter : allowed) {
    if (letter == '\r') continue;
    const config::TrapDoor& door = settings.trap_doors[letter - 'A'];
    terminal::SetColour("BOLD", "GREEN", "BLACK");
    terminal::CallerOutput(std::string("  ") + letter);
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput(" - ");
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutput(door.name + "  ");
    if (!door.description.empty()) {
      const int dashes = std::max(0, 28 - static_cast<int>(door.name.size()));
      terminal::CallerOutput(std::string(static_cast<size_t>(dashes), '-') + ">  " + door.description);
    }
    terminal::CallerOutputLine();
    if (++listed % kDoorsPerPage == 0) terminal::PausePrompt("-pause-");
  }
}

std::string DoorCommandName(const config::Settings& settings) {
  // The main menu's own entry, so the log names the doors as callers see them.
  return support::Trim(config::TrapDoorMenuText(settings).substr(4));
}

void DoorMenu() {
  while (terminal::Online()) {
    const config::Settings& settings = config::CurrentSettings();
    call::Session& session = call::CurrentSession();
    std::string command = ExternalCommandLine("TRAPDOOR", settings, session, ColourFlag(session));
    const std::string allowed = AllowedDoorLetters(settings, session);
    // The menu file, unless the caller is an expert; a key typed while it shows is
    // the choice.
    char typed = 0;
    bool menu_shown = false;
    if (!session.caller.expert && settings.door_menu.count > 0)
      menu_shown = ShowDoorMenuFile(settings, session, allowed, &typed);
    if (!menu_shown) terminal::ClearScreen();
    // The built-in list where no menu file was shown or the caller is an expert.
    const bool doors_exist = settings.trap_doors.count > 0;
    if (!typed && (session.caller.expert || !menu_shown) && doors_exist) ShowDoorList(settings, allowed);
    if (!doors_exist) return;
    const char choice = ChooseDoor(settings, session, allowed, typed);
    if (choice == '\r' || choice == 0 || !terminal::Online()) return;
    if (allowed.find(choice) == std::string::npos) continue;
    command[7] = choice;  // the door's program: TRAPDOOA for door A, and so on
    if (session.terminal_mode == call::kModePlain) terminal::CallerOutputLine();
    support::LogLine("  Entering " + DoorCommandName(settings) + " --> " + settings.trap_doors[choice - 'A'].name);
    terminal::ClearScreen();
    RunDoor(command, true, true);
    if (CurrentDoorServices().process_interface_file) CurrentDoorServices().process_interface_file();
    terminal::FlushCaller();
    // The time the door took may end the call.
    TimeLimitTest(settings, session);
    if (session.session_over) return;
  }
}

}  // namespace qo::doors
