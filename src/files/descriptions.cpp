// DescribeFile with its line input and wrap, WriteDescription in both modes, and
// the "&" command.
#include "files/descriptions.h"

#include <string>

#include "config/settings.h"
#include "files/description_lines.h"
#include "files/directories.h"
#include "files/file_caller.h"
#include "platform/clock.h"
#include "platform/dos_names.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "support/numbers.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::files {
namespace {

using terminal::CallerOutput;
using terminal::CallerOutputLine;
using terminal::SetColour;

// Bounds what one line hands to the next: with 35 characters carried, the following input still
// has 46 - 35 = 11 columns to type in.
constexpr size_t kMaxCarried = 35;
// The header takes 13 + 8 + 2 + 8 + 2 = 33 columns and the text at most 46, so a normal line has
// 79 characters. The cut matters only when a field runs wider than its column.
constexpr size_t kMaxStoredLine = 80;
// Bounds the memory a copy takes, whatever the size of the description file.
constexpr size_t kCopyPiece = 64 * 1024;

// Reads characters until CR or until `max` are held. Backspace (and DEL) takes the
// last one back, ESC all of them. Control codes are never stored: a line feed or a
// NUL would break the description file's lines. Untrimmed; empty when the caller left.
std::string DescriptionInputRaw(size_t max) {
  // The loop also ends without CR once `max` characters are held. That is how a full line comes
  // back to DescribeFile and gets wrapped while the caller keeps typing.
  std::string held;
  while (terminal::Online() && held.size() < max) {
    bool extended = false;
    const uint8_t key = terminal::WaitPromptKey(&extended);
    // The wait can also end because the caller left; the key is then no input, and the half-typed
    // line is dropped.
    if (!terminal::Online()) return {};
    // A key that arrives as extended has no character of its own to store or echo.
    if (extended) continue;
    if (key == 13) break;
    if (key == 8 || key == 127) {
      if (!held.empty()) {
        held.pop_back();
        CallerOutput("\b \b");
      }
      continue;
    }
    if (key == 27) {
      // The screen is taken back first, because the number of characters to erase is the length
      // that clear() resets.
      for (size_t i = 0; i < held.size(); ++i) CallerOutput("\b \b");
      held.clear();
      continue;
    }
    if (key < 32) continue;
    held.push_back(static_cast<char>(key));
    CallerOutput(static_cast<char>(key));
  }
  return held;
}

// Copies the whole of `from` to the end of `to`, piece by piece.
bool AppendFileTo(const std::string& from, const std::string& to) {
  // The offset moves by what was really read, so short reads are fine, and an empty piece means
  // the end of the file. A failure on the way leaves `to` with part of the copy.
  platform::ReadableFile file;
  if (platform::OpenReadable(from, &file) != 0) return false;
  for (uint64_t offset = 0;;) {
    std::string piece;
    if (platform::ReadPiece(file, offset, kCopyPiece, &piece) != 0) return false;
    if (piece.empty()) return true;
    if (platform::AppendToFile(to, piece) != 0) return false;
    offset += piece.size();
  }
}

}  // namespace

// Works on the trimmed line, so a full line that ended in a blank has 45 characters and is not
// wrapped. With 46 characters and the last blank at index 40, the line keeps 40 characters, the 5
// after the blank are returned and `erase` is 5.
std::string WrapDescriptionLine(std::string& line, size_t* erase) {
  *erase = 0;
  if (line.size() < kDescriptionWidth) return {};
  const size_t blank = line.rfind(' ');
  // Without a blank there is no place to cut. Cutting at index 0 would leave an empty line, which
  // DescribeFile takes as the end of the description.
  if (blank == std::string::npos || blank == 0 || blank + 1 == line.size()) return {};
  std::string word = line.substr(blank + 1);
  line.erase(blank);
  if (word.size() > kMaxCarried) word.resize(kMaxCarried);
  *erase = word.size();
  return word;
}

// Both results end in ".BBS"; WriteDescription relies on that when it forms the name of its
// temporary file.
std::string WriterDescriptionFile() {
  const config::Settings& s = config::CurrentSettings();
  const std::string dir = CurrentDirectory();
  if (s.net_type != config::NetType::kNone) {
    return support::PathName(dir, std::string("UPLOADS") + config::NodeChar(s) + ".BBS");
  }
  return DescriptionFileName(dir);
}

void DescribeFile(std::string_view typed) {
  const config::Settings& settings = config::CurrentSettings();
  // A DOS name with its dot has at most 8 + 1 + 3 = 12 characters, while the "&" prompt accepts
  // 13.
  const std::string name(typed.substr(0, 12));
  platform::FileInfo info;
  // Only a valid DOS file name is turned into a host name and looked up, so a typed path ends as
  // not found, like a missing file or a directory.
  const std::string host = platform::IsDosFileName(name) ? platform::HostFileName(name) : std::string();
  if (host.empty() || platform::CurrentFiles().Stat(host, &info) != 0 || !info.is_regular) {
    SetColour("BOLD", "RED", "BLACK");
    CallerOutputLine("* " + name + " Not Found *");
    terminal::PressEnter(true);
    return;
  }
  PendingDescription pending;
  // An empty file is entered with size 1.
  pending.size_text = support::NumberText(info.size == 0 ? 1 : static_cast<int64_t>(info.size), 8);
  const std::string field = NameField(name, settings.ac_files);
  const platform::LocalTime now = platform::CurrentClock().Local();
  pending.date_text = DateText(now.year, now.month, now.day);

  SetColour("RESET", "GREEN", "BLACK");
  CallerOutputLine("Describe " + name + " (begin with / if for SysOp only)");
  CallerOutputLine("Enter a blank line to end your description.");
  CallerOutputLine("|----+---1+0---+---2+0---+---3+0---+---4+0---+-|");
  CallerOutput(" ");
  SetColour("RESET", "WHITE", "BLACK");

  std::string line = support::Trim(DescriptionInputRaw(kDescriptionWidth));
  // Enter alone, a single letter or a lone "/" gives up here, before anything is stored.
  if (line.size() < 2) {
    CallerOutputLine();
    return;
  }
  // The mark takes the column that otherwise holds the blank after the name. The field is 13 wide
  // either way, and the date stays in the columns DateNumber reads.
  if (line[0] == '/' || line[0] == '\\') {
    line.erase(0, 1);
    pending.name_field = "*" + field;
  } else {
    pending.name_field = field + " ";
  }
  size_t erase = 0;
  std::string carried = WrapDescriptionLine(line, &erase);
  for (size_t i = 0; i < erase; ++i) CallerOutput("\b \b");
  CallerOutputLine();
  // An empty line ends the description, whether the caller pressed Enter on it or it was cleared
  // below after a lost call.
  while (terminal::Online() && !line.empty() && pending.lines.size() < kMaxDescriptionLines) {
    // A slash at the start of a later line is dropped as well, but the SysOp mark was settled by
    // the first line and stays the same for the whole description.
    if (line[0] == '/' || line[0] == '\\') line.erase(0, 1);
    std::string finished = pending.name_field + pending.size_text + "  " + pending.date_text + "  " + line;
    if (finished.size() > kMaxStoredLine) finished.resize(kMaxStoredLine);
    pending.lines.push_back(finished);
    // Leaves before another input line is drawn for text that could not be stored.
    if (pending.lines.size() == kMaxDescriptionLines) break;
    // The carried word opens the new screen line and counts against its width: after a word of 6
    // characters, 40 more can be typed.
    CallerOutput(" " + carried);
    const std::string typed_next = DescriptionInputRaw(kDescriptionWidth - carried.size());
    line = support::Trim(carried + typed_next);
    // Text from a broken call must not be stored as a finished line; clearing it also ends the
    // loop.
    if (!terminal::Online()) line.clear();
    carried = WrapDescriptionLine(line, &erase);
    for (size_t i = 0; i < erase; ++i) CallerOutput("\b \b");
    CallerOutputLine();
  }
  // Lines finished before the caller left are discarded here, so the description file is written
  // completely or not at all.
  if (!terminal::Online()) return;
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutputLine("Saving Information");
  CallerOutputLine();
  (void)WriteDescription(pending);
}

// In reverse mode the new text goes into a temporary file, the old content is copied behind it,
// and only then is the old file deleted and the temporary one renamed. A failure before the delete
// leaves the old file as it was.
bool WriteDescription(const PendingDescription& pending) {
  const config::Settings& settings = config::CurrentSettings();
  const std::string file = WriterDescriptionFile();
  std::string text;
  for (const std::string& line : pending.lines) text += line + "\r\n";
  if (!settings.rev_msg_file) {
    if (settings.separators) text += SeparatorLine() + "\r\n";
    return platform::AppendToFile(file, text) == 0;
  }
  // Here a line always follows the new text, a separator or a blank one, to divide it from the
  // older entries; append mode adds nothing when separators are off.
  text += settings.separators ? SeparatorLine() + "\r\n" : std::string("\r\n");
  std::string temp = file;
  // Replaces the three letters of the extension, as in "GAMES.BBS" to "GAMES.$$$", so the file
  // stays in the same directory for the rename.
  temp.replace(temp.size() - 3, 3, "$$$");
  if (platform::WriteWholeFile(temp, text) != 0) return false;
  // For a directory's first description there is nothing to copy or delete, and the temporary file
  // simply takes the name.
  if (platform::FileExists(file)) {
    if (!AppendFileTo(file, temp)) return false;
    if (platform::DeleteFile(file) != 0) return false;
  }
  return platform::RenameFile(temp, file) == 0;
}

bool AddProgramDescriptions() {
  terminal::ClearScreen();
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutputLine("Add Program Descriptions");
  CallerOutput("Enter a filename to add: ");
  SetColour("RESET", "WHITE", "BLACK");
  const std::string name = terminal::InputField(13, terminal::Echo::kCaller, true);
  CallerOutputLine();
  if (name.empty()) return false;
  DescribeFile(name);
  // True tells that a name was entered, even if DescribeFile did not find the file or the caller
  // gave up.
  return true;
}

}  // namespace qo::files
