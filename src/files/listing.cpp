// ListDirectory and the commands over it: ListFiles, ScanNewFiles, SearchText and
// SearchDirectory, with FormatDescriptionLine, StopKeyPressed and MarkFiles.
#include "files/listing.h"

#include <vector>

#include "config/settings.h"
#include "files/description_lines.h"
#include "files/directories.h"
#include "files/file_caller.h"
#include "platform/comm.h"
#include "platform/dos_names.h"
#include "platform/file_ops.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/listing_keys.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::files {
namespace {

using terminal::CallerOutput;
using terminal::CallerOutputLine;
using terminal::ColourSequence;
using terminal::SetColour;

// PageCheck asks once the counter exceeds this. ListDirectory starts at 6 for the heading, so its
// first prompt comes after 15 shown lines, when the counter reaches 21.
constexpr int kPromptAfter = 20;
constexpr int kDrainTicks = 1092;
constexpr char kMiddleDot = '\xFA';

// What one directory's listing keeps from line to line.
struct DirectoryPass {
  // Set by PageCheck; it ends the reading loop, suppresses the final mark prompt and becomes the
  // false result of the listing.
  bool stopped = false;
  // Becomes true with the first entry shown and stays so; before that the prompts do not offer
  // (M)ark.
  bool markable = false;
  // Used when only new files are listed: it tells whether the undated lines that follow belong to
  // an entry that was shown.
  bool in_shown_entry = false;
  // Lets one separator through after a shown entry; showing the next entry clears it.
  bool separator_shown = false;
  // The NameKey of the last entry shown, by which ShowEntry recognises further lines of the same
  // file.
  std::string previous_name;
};

// Bytes of a description file that would upset the caller's screen: control codes
// become blanks, and a line is cut to what fits a row, so the page count holds.
std::string Printable(std::string_view line) {
  std::string out(line.substr(0, kLineWidth));
  for (char& c : out) {
    // Plain char may be signed, and CP437 characters from 128 up would then count as less than 32
    // and be blanked.
    const auto u = static_cast<uint8_t>(c);
    if (u < 32 || u == 127) c = ' ';
  }
  return out;
}

std::string BlankHeader(std::string_view line) {
  std::string out(line);
  const size_t from = IsSysopOnly(line) ? 1 : 0;
  // The length is limited to what the line holds, but 33 blanks always go in, so a line shorter
  // than the header still comes out 33 wide and is coloured as a continuation.
  out.replace(from, std::min(kHeaderWidth, out.size() - from), std::string(kHeaderWidth, ' '));
  return out;
}

// Description lines of both listings go out through here, which keeps the page counter right.
// Printing one directly would delay the page prompt.
void ShowLine(std::string_view line) {
  CallerOutput(FormatDescriptionLine(line) + "\r\n");
  ++Caller().line_counter;
}

// The limit is read afresh at every prompt, so (M)ark disappears as soon as the list is full.
bool Markable(const DirectoryPass& pass) {
  return pass.markable && static_cast<int>(Caller().marked_files.size()) < kMaxMarkedFiles;
}

// The page prompt and the stop key between lines; true when the caller stopped.
bool PageCheck(DirectoryPass& pass) {
  // Runs after every line read, shown or not, so the stop key also works while a long run of lines
  // is being passed over.
  call::Session& s = Caller();
  if (s.line_counter > kPromptAfter) {
    if (s.page_pause) {
      SetColour("RESET", "WHITE", "BLACK");
      // Settled once, so the prompt text and the keys it accepts agree.
      const bool mark = Markable(pass);
      const char key = terminal::PromptKey(
          mark ? "-press (M)ark, (S)top, or <ENTER>" : "-press (S)top, or <ENTER>", mark ? "MS\r" : "S\r");
      // The assignment is intended: it records the stop and returns true in one step. A caller who
      // has left counts as having stopped.
      if (key == 'S' || key == 's' || !terminal::Online()) return pass.stopped = true;
      if (key == 'M' || key == 'm') MarkFiles();
    }
    // Without page pause the counter is reset and the listing simply runs on.
    s.line_counter = 0;
  }
  if (StopKeyPressed()) pass.stopped = true;
  return pass.stopped;
}

// Offers marking for the entries shown since the last page prompt, which would otherwise scroll by
// without a chance to mark them.
void FinalMarkPrompt(const DirectoryPass& pass) {
  if (pass.stopped || !Markable(pass) || !terminal::Online()) return;
  SetColour("RESET", "WHITE", "BLACK");
  const char key = terminal::PromptKey("-press (M)ark or <ENTER>", "M\r");
  if (key == 'M' || key == 'm') MarkFiles();
}

// The entry line is shown: a new name may be marked, the same name continues it.
void ShowEntry(DirectoryPass& pass, std::string_view line) {
  // DescribeFile writes the full header on every line of a description. Of three lines for
  // GAME.ZIP the first is shown whole and the other two with a blank header, so the text stands in
  // one column beneath it.
  const std::string key = NameKey(line);
  if (key != pass.previous_name) {
    pass.markable = true;
    pass.previous_name = key;
    ShowLine(line);
  } else {
    ShowLine(BlankHeader(line));
  }
}

// `number` 0 means that the directory is not in the table, and the bracketed number is left out.
void WriteHeading(std::string_view dir, int number) {
  SetColour("BOLD", "MAGENTA", "BLACK");
  CallerOutputLine();
  CallerOutputLine(std::string(kLineWidth, NaplpsScreen() ? '-' : kDoubleLine));
  CallerOutputLine();
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("Files found in the ");
  if (number > 0) {
    SetColour("BOLD", "CYAN", "BLACK");
    CallerOutput("[" + std::to_string(number) + "] ");
  }
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("\"");
  SetColour("BOLD", "WHITE", "BLACK");
  CallerOutput(DirectoryDisplayName(dir));
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutputLine("\" Directory");
  SetColour("BOLD", "YELLOW", "BLACK");
  CallerOutputLine();
}

// Only the line is converted, so the text SearchDirectory looks for must already be in upper case.
std::string UpperLine(std::string line) {
  for (char& c : line) c = support::UpperChar(c);
  return line;
}

bool SkippedForCaller(std::string_view line) { return IsSysopOnly(line) && !Caller().sysop_rights; }

std::string PathOfEntry(int number) { return EntryDirectory(number); }

void PressP() {
  SetColour("RESET", "MAGENTA", "BLACK");
  CallerOutputLine("Press (P) to Pause, (S) to Stop");
}

}  // namespace

// In YYMMDD form dates of one century compare as plain numbers: 950312 is later than 950228.
int32_t PreviousCallDate() {
  const auto& last = Caller().caller.last_on;
  return DateNumberOf(last.year, last.month, last.day);
}

// The order of the tests matters: separators come first, then lines with a blank header, then
// entries, and whatever is left is white. The line is cleaned and cut before that, so the colour
// sequences are neither blanked nor counted in its width.
std::string FormatDescriptionLine(std::string_view raw) {
  std::string line = Printable(raw);
  if (Caller().terminal_mode == call::kModePlain || line.empty()) return line;
  auto naplps_safe = [&] {
    if (!NaplpsScreen()) return;
    for (char& c : line) {
      const auto u = static_cast<uint8_t>(c);
      if (c != '\r' && (u < 32 || u > 126)) c = '-';
    }
  };
  if (IsSeparatorLine(line)) {
    naplps_safe();
    return ColourSequence("RESET", "WHITE", "BLACK") + line;
  }
  // A double rule only has its characters changed here; its colour comes from the tests that
  // follow.
  if (line.size() >= 10 && line.substr(0, 10).find_first_not_of(kDoubleLine) == std::string::npos) naplps_safe();
  // Continuation lines from BlankHeader arrive here and get the cyan of the description column,
  // matching the text above them.
  if (line.size() >= kHeaderWidth && line.substr(0, kHeaderWidth).find_first_not_of(' ') == std::string::npos) {
    return ColourSequence("RESET", "CYAN", "BLACK") + line;
  }
  if (IsEntryLine(line) && !IsSysopOnly(line)) {
    // An entry line is recognised from 29 characters on, while substr throws when it starts past
    // the end, so a missing column gives an empty part.
    auto part = [&](size_t from, size_t to) {
      return from < line.size() ? line.substr(from, to - from) : std::string();
    };
    // The cuts follow the header DescribeFile writes: the name in columns 1 to 12, the size up to
    // column 23, the date and its blanks up to 33, then the text.
    return ColourSequence("RESET", "GREEN", "BLACK") + part(0, 12) + ColourSequence("RESET", "RED", "BLACK") +
           part(12, 23) + ColourSequence("RESET", "MAGENTA", "BLACK") + part(23, 33) +
           ColourSequence("RESET", "CYAN", "BLACK") + part(33, kLineWidth);
  }
  return ColourSequence("RESET", "WHITE", "BLACK") + line;
}

bool StopKeyPressed() {
  // Looks before reading, so a listing without a key press is not held up waiting for one.
  if (!terminal::InputWaiting()) return false;
  const uint8_t key = terminal::StandardInputChar();
  // On the local keyboard a 0 announces an extended key. The rest of it is taken as well, so that
  // it is not read as a typed letter next time.
  if (key == 0 && Caller().last_key_local) {
    terminal::TakeExtendedKey();
    return false;
  }
  if (key == 'S' || key == 's') {
    platform::FlushOutput();
    return true;
  }
  // Another key is used up without effect.
  return false;
}

// Asks until an empty name is entered, the list is full or the caller leaves. A name that is not
// found uses up no number and is asked for again.
void MarkFiles() {
  call::Session& s = Caller();
  while (terminal::Online() && static_cast<int>(s.marked_files.size()) < kMaxMarkedFiles) {
    const size_t next = s.marked_files.size() + 1;
    SetColour("RESET", "WHITE", "BLACK");
    // The blanks even out the digits: "(9)  " and "(10) " are both five columns wide.
    CallerOutput("(" + std::to_string(next) + (next < 10 ? ")  " : ") ") + "Enter filename to mark: ");
    const std::string name = terminal::InputField(13, terminal::Echo::kCaller, true);
    if (name.empty()) return;
    bool found = false;
    if (name.find_first_of("*?") != std::string::npos) {
      // A pattern is checked for its form only; whether any file matches it is not looked up here.
      found = platform::IsDosFileName(name, true);
    } else if (platform::IsDosFileName(name)) {
      // The current directory is tried first, then the table entries the caller passes, until one
      // holds the file.
      found = platform::FileExists(name);
      const auto& table = config::CurrentSettings().directories;
      for (int i = 0; i < table.count && !found; ++i) {
        if (EntryPassed(table[i])) found = platform::FileExists(support::PathName(PathOfEntry(i + 1), name));
      }
    }
    if (found) {
      // Only the name is kept, not the directory it was found in, and it is cut to the 12
      // characters of a DOS name.
      s.marked_files.push_back(name.substr(0, 12));
    } else {
      SetColour("RESET", "RED", "BLACK");
      CallerOutputLine("* Cannot Find File *");
    }
  }
}

// Returns false only when the caller stopped. A directory without a readable description file
// counts as done, so the caller of this goes on to the next one.
bool ListDirectory(std::string_view dir, std::string_view file, int number, ListingRun& run) {
  DescriptionReader reader;
  if (!reader.Open(file)) return true;
  call::Session& s = Caller();
  // Set rather than added to, so every directory starts a new page count with its heading already
  // in it.
  s.line_counter = 6;
  WriteHeading(dir, number);
  const std::string upload = ConfiguredDirectory(config::CurrentSettings().upload_dir);
  if (!config::CurrentSettings().upload_dir.empty() && upload == dir) {
    // Matches the three line ends the notice below sends, so the first page prompt comes three
    // description lines earlier.
    s.line_counter += 3;
    SetColour("RESET", "CYAN", "BLACK");
    CallerOutputLine("These programs are expected to be public domain");
    CallerOutput("and are untested.");
    SetColour("RESET", "RED", "BLACK");
    CallerOutput("    Download at your own risk!");
    CallerOutputLine();
    CallerOutputLine();
  }
  DirectoryPass pass;
  std::string line;
  while (terminal::Online() && !pass.stopped && reader.Next(&line)) {
    platform::DrainOutput(kDrainTicks);
    // A SysOp-only line is passed over before its date is looked at, so it neither counts as new
    // nor changes the state of the pass.
    if (!SkippedForCaller(line)) {
      const int32_t date = DateNumber(line);
      if (run.new_files) {
        // A line without a date continues the entry above it, so it is shown exactly when that
        // entry was.
        if (date < 0 && pass.in_shown_entry) {
          if (!IsSeparatorLine(line)) {
            ShowLine(line);
          } else if (!pass.separator_shown) {
            pass.separator_shown = true;
            ShowLine(line);
          }
        } else if (date < 0 || date < run.previous_call_date) {
          pass.in_shown_entry = false;
        } else {
          pass.in_shown_entry = true;
          // Kept in the run, not in the pass, because ListFiles asks about all directories
          // together.
          run.anything_found = true;
          pass.separator_shown = false;
          ShowEntry(pass, line);
        }
      } else if (IsEntryLine(line)) {
        ShowEntry(pass, line);
      } else {
        ShowLine(line);
      }
    }
    if (PageCheck(pass)) break;
  }
  FinalMarkPrompt(pass);
  return !pass.stopped;
}

void ListFiles() {
  call::Session& s = Caller();
  s.line_counter = 0;
  const std::string current = CurrentDirectory();
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("Display (");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("N");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput(")ew or (");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("A");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput(")ll files? ");
  ListingRun run;
  // Only A asks for all files; Enter, and any other result, means new ones.
  run.new_files = terminal::GetChoice("NA\r", true) != 'A';
  run.previous_call_date = PreviousCallDate();
  terminal::ClearScreen();
  PressP();
  // The current directory comes first, even if it is not in the table. If the caller stops here,
  // the question about other directories is skipped.
  if (ListDirectory(current, ListingDescriptionFile(current), LastEntryNumber(current), run)) {
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutputLine();
    CallerOutput("Search other directories also? ");
    SetColour("RESET", "WHITE", "BLACK");
    if (!terminal::Online() || terminal::AskYesNo() != 'Y') return;
    terminal::ClearScreen();
    s.line_counter = 0;
    PressP();
    const auto& table = config::CurrentSettings().directories;
    for (int i = 0; i < table.count && terminal::Online(); ++i) {
      if (!EntryPassed(table[i])) continue;
      const std::string dir = PathOfEntry(i + 1);
      // Already listed above; the table may name it once or several times.
      if (dir == current) continue;
      if (!ListDirectory(dir, ListingDescriptionFile(dir), i + 1, run)) {
        CallerOutputLine();
        terminal::PressEnter(true);
        return;
      }
    }
    // Reached only after the whole table was gone through without a stop, so the message speaks
    // for the current directory too.
    if (run.new_files && !run.anything_found) {
      CallerOutputLine();
      SetColour("RESET", "GREEN", "BLACK");
      CallerOutput("No NEW files available");
    }
  }
  CallerOutputLine();
  terminal::PressEnter(true);
}

// Turns the stored name field back into a file name: "GAME     ZIP" becomes "GAME.....ZIP", then
// "GAME.ZIP", and with number 3 the item is "[3]", two fill characters and the name, padded to 20.
std::string FormatScanItem(std::string_view field, int number, bool seven_bit) {
  std::string name(field);
  if (!name.empty() && name[0] == '*') name.erase(0, 1);
  name = support::ReplaceBlanks(support::Trim(name), '.');
  // Each round removes one dot of a pair, so a run of any length shrinks to a single dot and the
  // loop ends.
  for (size_t at; (at = name.find("..")) != std::string::npos;) name.erase(at, 1);
  const char fill = seven_bit ? '-' : kMiddleDot;
  return support::PadRight("[" + std::to_string(number) + "]" + std::string(2, fill) + name, 20);
}

void ScanNewFiles(int32_t previous_call_date) {
  call::Session& s = Caller();
  const config::Settings& settings = config::CurrentSettings();
  // Callers at the new-user level get no scan at all, nor does anyone when the table is empty.
  if (s.caller.security == settings.new_user_security || settings.directories.count == 0) return;
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutputLine("Checking NEW files...");
  CallerOutputLine();
  SetColour("RESET", "MAGENTA", "BLACK");
  CallerOutputLine("Press (S)top or (P)ause-23 Toggle");
  CallerOutputLine();
  int count = 0;
  bool stopped = false;
  // Lives outside the directory loop and holds only the last name counted. The further lines of
  // one description are thus counted once, while a name that returns after another is counted
  // again.
  std::string last_name;
  for (int i = 0; i < settings.directories.count && !stopped && terminal::Online(); ++i) {
    if (!EntryPassed(settings.directories[i])) continue;
    DescriptionReader reader;
    if (!reader.Open(DescriptionFileName(PathOfEntry(i + 1)))) continue;
    SetColour("RESET", "WHITE", "BLACK");
    std::string line;
    while (terminal::Online() && !stopped && reader.Next(&line)) {
      const int32_t date = DateNumber(line);
      if (!SkippedForCaller(line) && date >= 0 && date >= previous_call_date && NameKey(line) != last_name) {
        last_name = NameKey(line);
        ++count;
        // The first 13 characters hold the whole name field, with its "*" or the blank after it.
        const std::string item = FormatScanItem(Printable(line.substr(0, 13)), i + 1, SevenBitScreen());
        // Four items of 20 columns make a row. The fourth is trimmed, since its padding would
        // bring the row to 80 columns.
        if (count % 4 != 0) {
          CallerOutput(item);
        } else {
          std::string trimmed = item;
          while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
          CallerOutputLine(trimmed);
        }
      }
      // Checked for every line read, so the scan can be stopped during a long stretch of old
      // entries.
      if (terminal::CheckStopPause(true)) stopped = true;
    }
  }
  // A row left open needs one line end to close it and another for a blank line. After 6 items
  // that makes 2; after 8 the row is already closed and 1 is enough.
  const int line_ends = count % 4 != 0 ? 2 : 1;
  if (stopped) {
    for (int i = 0; i < line_ends; ++i) CallerOutputLine();
    SetColour("RESET", "CYAN", "BLACK");
    CallerOutputLine("New file scan aborted!");
    CallerOutputLine();
    return;
  }
  if (count > 0) {
    SetColour("RESET", "CYAN", "BLACK");
    for (int i = 0; i < line_ends; ++i) CallerOutputLine();
    CallerOutputLine("You must (C)hange Directory");
    CallerOutputLine(" to [n] before downloading");
    CallerOutputLine();
    terminal::PressEnter(true);
    terminal::ClearScreen();
  } else {
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutputLine("No NEW files available");
    CallerOutputLine();
  }
}

void SearchText() {
  call::Session& s = Caller();
  const config::Settings& settings = config::CurrentSettings();
  // SearchDirectory adds to this counter instead of setting it, so the search has to start from
  // zero.
  s.line_counter = 0;
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("Enter search text (no wildcards): ");
  SetColour("RESET", "WHITE", "BLACK");
  std::string text = terminal::InputField(13, terminal::Echo::kCaller, true);
  CallerOutputLine();
  if (text.empty()) return;
  const size_t dot = text.find('.');
  // Brings a typed name into the form of the name field: "GAME.ZIP" becomes "GAME     ZIP", which
  // can then be found in an entry line. Four characters such as ".ZIP" stay as typed, and with
  // ac_files the field keeps its dot, so nothing is changed.
  if (!settings.ac_files && text.size() != 4 && dot != std::string::npos && text.size() - dot - 1 == 3) {
    text = support::PadRight(text.substr(0, std::min<size_t>(dot, 9)), 9) + text.substr(dot + 1);
  }
  terminal::ClearScreen();
  PressP();
  for (int i = 0; i < settings.directories.count && terminal::Online(); ++i) {
    if (!EntryPassed(settings.directories[i])) continue;
    // False means that the caller stopped, which ends the search over the remaining directories as
    // well.
    if (!SearchDirectory(PathOfEntry(i + 1), text, i + 1)) break;
  }
  CallerOutputLine();
  terminal::PressEnter(true);
}

// Only dated lines are tested for the text. As DescribeFile dates each line it writes, such a
// description is matched line by line, and the first line that matches is shown with its full
// header.
bool SearchDirectory(std::string_view dir, std::string_view text, int number) {
  DescriptionReader reader;
  if (!reader.Open(DescriptionFileName(dir))) return true;
  call::Session& s = Caller();
  // Headings appear even for directories without a match, so they add up: after four of them the
  // counter is at least 24, unless a prompt reset it, and the page prompt is due.
  s.line_counter += 6;
  WriteHeading(dir, number);
  DirectoryPass pass;
  bool previous_matched = false;
  std::string line;
  while (terminal::Online() && !pass.stopped && reader.Next(&line)) {
    platform::DrainOutput(kDrainTicks);
    if (!SkippedForCaller(line)) {
      const int32_t date = DateNumber(line);
      // Undated lines share the fate of the dated line above them, just as in the new-files
      // listing.
      if (date < 0 && previous_matched) {
        if (!IsSeparatorLine(line)) {
          ShowLine(line);
        } else if (!pass.separator_shown) {
          pass.separator_shown = true;
          ShowLine(line);
        }
      } else if (date > 0 && UpperLine(line).find(text) != std::string::npos) {
        previous_matched = true;
        pass.separator_shown = false;
        ShowEntry(pass, line);
      } else {
        // Ends the run of the last match, so undated lines and separators after an entry without
        // the text stay hidden.
        previous_matched = false;
      }
    }
    if (PageCheck(pass)) break;
  }
  FinalMarkPrompt(pass);
  return !pass.stopped;
}

}  // namespace qo::files
