// ChangeDirectory, EnterDirectory and LogNewDrive. Every refusal goes back to the
// directory the command started in.
#include "files/change_directory.h"

#include <string>

#include "config/settings.h"
#include "files/directories.h"
#include "files/file_caller.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "support/log.h"
#include "support/numbers.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::files {
namespace {

using terminal::CallerOutput;
using terminal::CallerOutputLine;
using terminal::SetColour;

// Moves the session's current directory at the caller's request and puts it back when a check
// fails. ChangeDirectory shows a menu or the table, reads an answer and has ChosenEntry sort it
// into a table entry, a number out of range or a typed directory; EnterDirectory then makes the
// move. The move comes before the password and protection checks because they look at the
// directory actually reached, so each refusal must return to the one noted at the start.
// LogNewDrive checks first and moves last, so it needs no way back.
constexpr size_t kAnswerMax = 25;
constexpr int kListPause = 18;
// Keys a CHANGEMENU screen stops for; the key starts the answer.
constexpr std::string_view kMenuStopKeys = "\r0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\\/:._-!#$%&'()@^{}~";

void GoBack(const std::string& way_back) { (void)platform::CurrentFiles().ChangeDirectory(way_back); }

// The first CHANGEMENU screen the caller passes (strictly); its stop key, or 0.
bool ShowChangeMenu(char* kept) {
  const config::Settings& settings = config::CurrentSettings();
  for (const config::MenuFile& entry : settings.change_menu) {
    if (!config::PassesLevelsStrict(entry.levels, Caller().caller.security)) continue;
    const terminal::TerminalFileResult shown = terminal::ShowTerminalFile(entry.file, kMenuStopKeys);
    *kept = shown.key;
    return true;
  }
  // With no screen passed, *kept stays as it was set before the call, so the prompt starts with no
  // key.
  return false;
}

void ShowTableList() {
  const auto& table = config::CurrentSettings().directories;
  SetColour("RESET", "CYAN", "BLACK");
  CallerOutput("Current Directory is ");
  SetColour("BOLD", "CYAN", "BLACK");
  CallerOutputLine(DirectoryDisplayName(CurrentDirectory()));
  if (table.count == 0) return;
  SetColour("BOLD", "CYAN", "BLACK");
  CallerOutputLine("        Directories                     Descriptions");
  CallerOutputLine("        -----------                     ------------");
  int listed = 0;
  for (int i = 0; i < table.count && terminal::Online(); ++i) {
    const config::DirectoryArea& area = table[i];
    if (!EntryPassed(area)) continue;
    // The number is the entry's place in the table, not in the list shown, because ChosenEntry
    // counts the same way. With entry 2 hidden the caller sees 1 and 3, and 3 still picks the
    // third entry.
    const int number = i + 1;
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutput(number < 10 ? "  [" : " [");
    SetColour("BOLD", "GREEN", "BLACK");
    CallerOutput(std::to_string(number));
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutput("] - ");
    SetColour("RESET", "CYAN", "BLACK");
    const std::string name = DirectoryDisplayName(ConfiguredDirectory(area.path));
    std::string text = name + " ";
    if (!area.description.empty()) {
      // Dashes fill the name out to 28 characters so the descriptions line up: a name of 8 gets 20
      // dashes, one of 28 or more gets none and only the arrow follows.
      text += std::string(name.size() < 28 ? 28 - name.size() : 0, '-') + ">  " + area.description;
    }
    CallerOutputLine(text);
    // Counts the entries shown, not those passed over, so the pause comes after 18 printed
    // entries.
    if (++listed % kListPause == 0) (void)terminal::PausePrompt("-pause-");
  }
}

// The entry with this Name, or the entry of this number; 0 when the answer is
// neither, -1 for a number outside the table (the screen comes again).
int ChosenEntry(const std::string& answer) {
  const auto& table = config::CurrentSettings().directories;
  for (int i = 0; i < table.count; ++i) {
    // Names are tried before numbers, so an area whose Name is "7" wins over the seventh entry.
    // Entries without a Name are skipped.
    const std::string& name = table[i].area_name;
    if (!name.empty() && name == answer) return i + 1;
  }
  if (answer.empty() || answer.size() > 5 || answer.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int16_t number = support::TextToInt(answer);
  if (number < 0) return 0;  // above 32767: a typed directory
  if (number == 0 || number > table.count) return -1;
  return number;
}

bool Refused(const std::string& way_back, std::string_view message) {
  GoBack(way_back);
  Refusal(message, 1);
  return false;
}

}  // namespace

void Refusal(std::string_view message, int line_ends_after) {
  SetColour("BOLD", "RED", "BLACK");
  CallerOutput(message);
  // One line end closes the message itself, the rest are blank lines: a value of 1 gives two line
  // ends.
  for (int i = 0; i < line_ends_after + 1; ++i) CallerOutputLine();
  terminal::PressEnter(true);
}

void ChangeDirectory() {
  const config::Settings& settings = config::CurrentSettings();
  while (terminal::Online()) {
    call::Session& s = Caller();
    char kept = 0;
    const bool menus = !s.caller.expert && settings.change_menu.count > 0;
    if (menus) {
      (void)ShowChangeMenu(&kept);
    } else {
      terminal::ClearScreen();
      ShowTableList();
    }
    if (kept == 0 && !menus) {
      // the built-in list stands above
    }
    std::string answer;
    const bool graphics = GraphicsScreen() && !s.caller.expert;
    if (graphics) {
      // On a graphics screen one key is the whole answer, so only a one-character Name or the
      // entries 1 to 9 can be chosen there.
      answer = std::string(1, static_cast<char>(terminal::WaitKey()));
    } else {
      CallerOutputLine();
      if (kept != 0) CallerOutputLine();
      SetColour("RESET", "GREEN", "BLACK");
      CallerOutput("Enter number, directory, or ENTER to exit: ");
      SetColour("RESET", "WHITE", "BLACK");
      // The key that stopped the menu screen is handed on as the start of the line, so the caller
      // need not type it again.
      answer = terminal::InputLine(static_cast<int>(kAnswerMax), static_cast<uint8_t>(kept));
    }
    answer = support::UpperText(answer).substr(0, kAnswerMax);
    if (graphics && s.display_mode == call::kModeNaplps) {
      terminal::SendString("\x1b%@", 0, 0);
      terminal::WaitTicks(settings.naplps_delay, false);
    } else if (graphics) {
      terminal::SendString("!|*\r\n", 0, 0);
      terminal::WaitTicks(settings.pip_delay, false);
    }
    if (s.terminal_mode == call::kModePlain) CallerOutputLine();
    // A graphics answer is never empty, since it holds the one key pressed; ENTER arrives there as
    // "\r" and leaves just as an empty line does.
    if (answer.empty() || answer == "\r" || answer[0] == '\0') return;
    const int entry = ChosenEntry(answer);
    if (entry < 0) continue;
    if (entry == 0) {
      (void)EnterDirectory(answer, false);
      return;
    }
    const config::DirectoryArea& area = settings.directories[entry - 1];
    // The number of a hidden entry brings the screen back without a message, just as a number
    // outside the table does.
    if (!EntryPassed(area)) continue;
    (void)EnterDirectory(area.path, true);
    return;
  }
}

bool EnterDirectory(std::string_view target, bool via_table) {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = Caller();
  CallerOutputLine();
  // Must be taken before the move below, as every refusal returns here.
  const std::string way_back = CurrentDirectory();
  const std::string host = via_table ? ConfiguredDirectory(target) : HostDirectory(target);
  if (host.empty() || platform::CurrentFiles().ChangeDirectory(host) != 0) {
    SetColour("BOLD", "RED", "BLACK");
    if (via_table) {
      CallerOutputLine();
      CallerOutputLine("* Bad Directory - please tell " + settings.sysop + " *");
    } else {
      CallerOutputLine("* Bad Directory *");
      CallerOutputLine();
    }
    terminal::PressEnter(true);
    GoBack(way_back);
    return false;
  }
  // Read back after the move, so a relative path or ".." is judged by where it led and not by how
  // it was typed.
  const std::string full = CurrentDirectory();
  // A typed path stays on the board's drives (the SysOp's too): ".." above a
  // drive's root leads nowhere a caller can be shown.
  if (!via_table && s.sysop_rights && !OnADrive(full)) return Refused(way_back, "* Bad Directory *");
  // SysOp rights end the checks here: no password, drive or protection test follows.
  if (s.sysop_rights) return true;

  bool asked = false;
  bool failed = false;
  std::string answer;
  // A directory may have several passwords. The caller is asked once and the answer is tried
  // against each: with passwords ONE and TWO, the answer TWO fails the first, sets failed, then
  // matches the second and is let in. Only when none matches does the loop end with failed set.
  for (const config::DirectoryPassword& pw : settings.dir_passwords) {
    if (ConfiguredDirectory(pw.directory) != full) continue;
    if (!asked) {
      asked = true;
      SetColour("RESET", "GREEN", "BLACK");
      CallerOutput("Enter Directory Password: ");
      answer = terminal::InputField(8, terminal::Echo::kHidden, true);
    }
    if (answer == support::UpperText(pw.password)) {
      support::LogLine("  * Changed to Protected Dir - " + std::string(target) + " *");
      return true;
    }
    failed = true;
  }
  if (failed) {
    GoBack(way_back);
    SetColour("BOLD", "RED", "BLACK");
    CallerOutputLine();
    CallerOutputLine("* Access DENIED! *\a");
    support::LogLine("  * Failed to change to Protected Dir - " + std::string(target) + " *");
    CallerOutputLine();
    terminal::PressEnter(true);
    return false;
  }
  // ChangeDirectory has already put a table entry through EntryPassed, so the tests below are for
  // typed directories only.
  if (via_table) return true;
  if (target.find(':') != std::string_view::npos) {
    // A typed drive must be the one the caller was already on; when the old directory lies on no
    // known drive, a path with a colon is refused too.
    const auto back_drive = platform::DriveHolding(platform::CurrentDriveMap(), way_back);
    if (!back_drive || support::UpperChar(target[0]) != *back_drive) {
      return Refused(way_back, "* Use (L) to log new drive *");
    }
  }
  if (!DirectoryAdmitted(full, s.caller.security, false)) return Refused(way_back, "* Protected Directory *");
  if (!OnADrive(full)) return Refused(way_back, "* Bad Directory *");
  return true;
}

void LogNewDrive() {
  const platform::DriveMap& map = platform::CurrentDriveMap();
  int drives = 0;
  for (size_t i = 0; i < map.directories.size(); ++i) {
    // Ends as the place of the highest drive in use, not the number of drives: with only A and D
    // mapped it is 4.
    if (!map.directories[i].empty()) drives = static_cast<int>(i) + 1;
  }
  terminal::ClearScreen();
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("Enter new Drive letter: ");
  SetColour("RESET", "WHITE", "BLACK");
  const char typed = static_cast<char>(terminal::WaitKey());
  if (typed >= 32 && typed < 127) CallerOutput(typed);
  const char letter = support::UpperChar(typed);
  CallerOutputLine();
  CallerOutputLine();
  if (letter < 'A' || letter > 'Z') return;
  const call::Session& s = Caller();
  std::string_view message;
  // Letters past the last drive are refused here, with A and D mapped E being 5 against 4. A gap
  // such as B gets past this test and is caught by the probe unless it is protected.
  if (letter - 'A' + 1 > drives) {
    message = "* Missing Drive *";
  } else if (!DriveAllowed(letter, s.caller.security, s.sysop_rights)) {
    message = "* Protected Drive *";
  } else {
    // The probe: the drive's directory must be there to be entered.
    const auto root = platform::DriveDirectory(map, letter);
    // The move is the last of the three tests, so when an earlier one fails the current directory
    // has not changed.
    if (root && platform::DirectoryExists(*root) && platform::CurrentFiles().ChangeDirectory(*root) == 0) return;
    message = "* Missing Drive *";
  }
  Refusal(message, 1);
}

}  // namespace qo::files
