// The main menu: the built-in commands with their gates, the OPTION programs, the
// menu files of MAINMENU or the built-in list, "Command: " and the key, with the
// local "O" and the SysOp function keys taken while it waits.
#pragma once

#include <span>
#include <string>

#include "config/settings.h"

namespace qo::session {

// A built-in command: its key, the MENU list that gates it (nullptr: everybody),
// its text in the built-in list (nullptr: none) and what it does (`local`: the key
// came from the local keyboard).
struct MenuCommand {
  char key;
  config::SecurityList config::MenuLevels::*levels;
  const char* text;
  void (*run)(bool local);
};

// The built-in commands in listing order (A to Z, then "&", "*", "+"), one row
// each; the table lives with the commands' handlers (command_loop.cpp).
std::span<const MenuCommand> MenuCommands();
const MenuCommand* FindMenuCommand(char key);

// The keys the caller may press now: CR, G, T, X, the gated built-in commands and
// the keys of the OPTION entries whose list the caller passes.
std::string ValidMenuKeys();

// The first OPTION entry with `key` whose list the caller passes, or nullptr (always
// for G, which logs off).
const config::MenuOption* OptionFor(char key);

// Shows the menu and reads a key; returns it in upper case ('\r' for ENTER), or 0
// when F1 was pressed or the caller is gone without a key.
char MainMenu();

}  // namespace qo::session
