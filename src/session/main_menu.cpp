// The main menu: valid keys and gates, the menu files, the built-in list and the
// key read with the SysOp's keys.
#include "session/main_menu.h"

#include <string>

#include "call/session_state.h"
#include "config/settings.h"
#include "files/directories.h"
#include "platform/comm.h"
#include "platform/files.h"
#include "session/sysop_keys.h"
#include "session/sysop_message.h"
#include "session/time_accounting.h"
#include "support/text.h"
#include "terminal/charset.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/listing_keys.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::session {
namespace {

bool Passes(const config::SecurityList& list) {
  const call::Session& s = call::CurrentSession();
  return config::PassesLevels(list, s.caller.security, s.sysop_rights);
}

bool GraphicsDisplay() {
  const int mode = call::CurrentSession().display_mode;
  return mode == call::kModeNaplps || mode == call::kModeRip;
}

bool AnsiKeyMode(int mode) {
  return mode != call::kModeBigD && mode != call::kModeBigR && mode != call::kModeBigRS &&
         mode != call::kModeNaplps && mode != call::kModeRip;
}

bool CommandAllowed(const MenuCommand& c) {
  const call::Session& s = call::CurrentSession();
  const config::Settings& settings = config::CurrentSettings();
  if (c.key == '&') return s.sysop_rights;
  if (c.levels == nullptr) return true;
  if (!Passes(settings.menu.*c.levels)) return false;
  return (c.key != 'A' && c.key != 'Y') || AnsiKeyMode(s.terminal_mode);
}

std::string AnsiEntryText(int mode) {
  switch (mode) {
    case call::kModePlain: return "(A)nsi Color - Off   ";
    case call::kModeAnsi: return "(A)nsi Color - On    ";
    case call::kModeBigD: return "(A)nsi Color - BIGD  ";
    case call::kModeBigR: return "(A)nsi Color - BIGR  ";
    case call::kModeBigRS: return "(A)nsi Color - BIGRS ";
    case call::kModeNaplps: return "(A)nsi Color NAPLPS  ";
    case call::kModeRip: return "(A)nsi Color - RIP ";
    default: return "";
  }
}

// The text the built-in list shows for a command, empty when it shows none.
std::string EntryText(const MenuCommand& c) {
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& s = call::CurrentSession();
  if (c.key == 'A') {
    // Listed in the graphics modes too, where the key does nothing.
    return Passes(settings.menu.ansi) ? AnsiEntryText(s.terminal_mode) : std::string();
  }
  if (!CommandAllowed(c)) return {};
  if (c.key == 'Y') return terminal::CharsetEntryText();
  if (c.key == '+') return config::TrapDoorMenuText(settings);
  return c.text;
}

// The current directory as callers see it: the area name of the first DIRECTORY
// entry for it, else its DOS form.
std::string DirectoryShown() {
  const std::string cwd = files::CurrentDirectory();
  if (files::HasAreaName(cwd)) return files::DirectoryDisplayName(cwd);
  return files::CallerPathName(cwd);
}

struct Listing {
  std::string valid;
  bool banner = false;   // expert mode or no menu files: the board's name first
  bool compact = false;  // expert mode or menu files: keys only
  int counter = 0;
  char key = 0;  // a key typed during the listing
};

// One entry, after looking for a key typed meanwhile. False once a key came.
bool ListEntry(Listing& l, char key, const std::string& text) {
  if ((l.key = terminal::TypeAheadKey(l.valid)) != 0) return false;
  if (l.compact) {
    terminal::CallerOutput(std::string(1, key) + " ");
  } else {
    terminal::MenuItem(l.counter, text, 3, false, true, key == '&');  // 20 columns each, 80 to a row
  }
  return true;
}

void ShowBuiltInList(Listing& l) {
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& s = call::CurrentSession();
  if (l.banner) {
    const std::string name = terminal::FilterForCaller(settings.bbs_name);
    terminal::SetColour("BOLD", "MAGENTA", "BLACK");
    terminal::CallerOutputLine(name);
    terminal::CallerOutputLine(std::string(name.size(), '-'));
    if (!settings.user_lock) {
      terminal::SetColour("BOLD", "WHITE", "BLACK");
      terminal::CallerOutput("SYStem OPerator - ");
      terminal::SetColour("BOLD", "GREEN", "BLACK");
      terminal::CallerOutputLine(settings.sysop);
    }
  }
  if (GraphicsDisplay() && !s.caller.expert) return;
  terminal::SetColour("BOLD", "CYAN", "BLACK");
  terminal::CallerOutputLine();
  std::string status = DirectoryShown() + " " + MinutesUsedText();
  if (!PassesNoTimers()) status += "-" + std::to_string(MinutesLeft());
  terminal::CallerOutputLine(status);
  terminal::SetColour("RESET", "CYAN", "BLACK");
  if (l.compact) terminal::CallerOutput("    ");

  // The letters in order (an OPTION takes a letter's place, except G's), then the
  // options with other keys, then "&", "*" and "+".
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const config::MenuOption* option = nullptr;
    if (letter != 'G') {
      for (const config::MenuOption& o : settings.options) {
        if (o.key == letter) {
          option = &o;
          break;
        }
      }
    }
    if (option != nullptr) {
      if (Passes(option->levels) && !ListEntry(l, letter, option->menu_text)) return;
      continue;
    }
    const MenuCommand* c = FindMenuCommand(letter);
    const std::string text = c ? EntryText(*c) : std::string();
    if (!text.empty() && !ListEntry(l, letter, text)) return;
  }
  for (const config::MenuOption& o : settings.options) {
    if (o.key >= 'A' && o.key <= 'Z') continue;
    if (Passes(o.levels) && !ListEntry(l, o.key, o.menu_text)) return;
  }
  for (char key : {'&', '*', '+'}) {
    const std::string text = EntryText(*FindMenuCommand(key));
    if (!text.empty() && !ListEntry(l, key, text)) return;
  }
  l.key = terminal::TypeAheadKey(l.valid);
}

// The key read at "Command: " as typed (the echo shows it so): a local "O" at once,
// a SysOp function key handled (F1 answers no key), other keys only when valid.
// With the prompt shown, a SysOp's message that arrives is shown above it again.
char ReadMenuKey(const std::string& valid, bool prompt_shown) {
  if (!GraphicsDisplay()) terminal::SetColour("RESET", "WHITE", "BLACK");
  for (;;) {
    bool local = false;
    SetAtMenuPrompt(prompt_shown);  // a SysOp's message may come meanwhile
    const char key = static_cast<char>(terminal::WaitKey(&local));
    SetAtMenuPrompt(false);
    if (!terminal::Online()) return key;
    if (local && key == 'O') return key;
    if (local && key == 0) {
      TakeF1Press();
      terminal::TakeExtendedKey();
      if (TakeF1Press()) return 0;
      continue;
    }
    const char upper = support::UpperChar(key);
    if (upper != 0 && valid.find(upper) != std::string::npos) return key;
  }
}

}  // namespace

const MenuCommand* FindMenuCommand(char key) {
  for (const MenuCommand& c : MenuCommands()) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

const config::MenuOption* OptionFor(char key) {
  // G always logs off: the menu lists its built-in entry, so an option on G would
  // leave the caller without the way out the menu shows.
  if (key == 'G') return nullptr;
  for (const config::MenuOption& o : config::CurrentSettings().options) {
    if (o.key == key && Passes(o.levels)) return &o;
  }
  return nullptr;
}

std::string ValidMenuKeys() {
  std::string keys = "\rGTX";
  for (const MenuCommand& c : MenuCommands()) {
    if (c.key == 'G' || c.key == 'T' || c.key == 'X') continue;
    if (CommandAllowed(c)) keys += c.key;
  }
  for (const config::MenuOption& o : config::CurrentSettings().options) {
    if (Passes(o.levels) && keys.find(o.key) == std::string::npos) keys += o.key;
  }
  return keys;
}

char MainMenu() {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = call::CurrentSession();
  Listing l;
  l.valid = ValidMenuKeys();
  const bool menu_files = settings.main_menu.count > 0;
  l.compact = s.caller.expert || menu_files;
  l.banner = s.caller.expert || !menu_files;

  if (menu_files && !s.caller.expert) {
    for (const config::MenuFile& entry : settings.main_menu) {
      if (!config::PassesLevelsStrict(entry.levels, s.caller.security)) continue;
      const terminal::TerminalFileResult shown = terminal::ShowTerminalFile(entry.file, l.valid);
      if (shown.shown) {
        l.key = shown.key;
        break;
      }
    }
  } else {
    terminal::ClearScreen();
  }
  if (l.key == 0) ShowBuiltInList(l);

  const bool prompt = !GraphicsDisplay() || s.caller.expert;
  if (prompt) {
    (void)ShowSysopMessages();
    terminal::CallerOutputLine();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("Command: ");
    terminal::SetColour("RESET", "WHITE", "BLACK");
  }
  platform::DrainOutput(1092);
  char key = l.key;
  if (key != 0) {
    terminal::SetColour("RESET", "WHITE", "BLACK");
  } else {
    key = ReadMenuKey(l.valid, prompt);
  }

  if (prompt) {
    if (key != 0 && key != '\r') terminal::CallerOutput(key);
    terminal::CallerOutputLine();
  } else if (s.display_mode == call::kModeNaplps) {
    terminal::SendString("\x1b%@", 1, 0);
    terminal::WaitTicks(settings.naplps_delay, false);
    terminal::WaitSeconds(1);
  } else {
    terminal::SendString("!|*\r\n", 1, 0);
    terminal::WaitTicks(settings.pip_delay, false);
    terminal::WaitSeconds(1);
  }
  if (s.terminal_mode == call::kModePlain) terminal::ConsoleOutputLine();
  terminal::SetColour("RESET", "WHITE", "BLACK");
  return support::UpperChar(key);
}

}  // namespace qo::session
