// WildcardSearch walks each drive's tree from its root; ProgramDirectory lists the
// current directory four to a line. Neither follows a symbolic link into another
// directory, and the host's own pseudo filesystems are never walked.
#include "files/file_search.h"

#include <string>
#include <vector>

#include "config/settings.h"
#include "files/directories.h"
#include "files/file_caller.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "support/log.h"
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
using terminal::SetColour;

// Three items with a blank after them and a fourth without one fill 3 * 20 + 19 = 79 columns.
constexpr size_t kItemWidth = 19;
// Bounds the recursion of WalkDirectory. The root has depth 0; a directory at depth 32 is still
// searched, but nothing below it is entered.
constexpr int kMaxDepth = 32;

// Directories of the host that hold no files for callers and never end.
bool PseudoFilesystem(const std::string& host_dir) {
  // Compares whole paths, which is enough: a directory refused here is not entered, so nothing
  // beneath it is reached.
  return host_dir == "/proc" || host_dir == "/sys" || host_dir == "/dev" || host_dir == "/run";
}

// The root needs its own case, because "//proc" would not equal the "/proc" that PseudoFilesystem
// looks for.
std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// One object is passed by reference through the whole recursion, so a stop noticed deep in the
// tree ends every level above it and the remaining drives too.
struct Walk {
  // Empty when the typed text is no DOS name or pattern; WildcardSearch then visits no drive.
  std::string wildcard;
  bool stopped = false;
};

// A directory with an area name is shown by that name instead of its path. Otherwise the DOS path
// is put together from its parts: C, "\GAMES" and GAME.ZIP give "C:\GAMES\GAME.ZIP", and the empty
// `below_root` of a root gives "C:\GAME.ZIP".
void WriteFound(char letter, const std::string& host_dir, const std::string& below_root, const std::string& name) {
  if (HasAreaName(host_dir)) {
    SetColour("RESET", "CYAN", "BLACK");
    CallerOutput("File Area = ");
    SetColour("BOLD", "CYAN", "BLACK");
    CallerOutput(DirectoryDisplayName(host_dir));
    SetColour("RESET", "CYAN", "BLACK");
    CallerOutput(",  File Name = ");
    SetColour("BOLD", "CYAN", "BLACK");
    CallerOutputLine(name);
  } else {
    SetColour("RESET", "YELLOW", "BLACK");
    CallerOutputLine(std::string(1, letter) + ":" + below_root + "\\" + name);
  }
}

// Searches a directory twice: with the wildcard for the files to show, then with "*.*" for
// subdirectories, whose names need not match the wildcard. A directory's own files therefore come
// before those of its subdirectories.
void WalkDirectory(Walk& walk, char letter, const std::string& host_dir, const std::string& below_root,
                   int depth) {
  const call::Session& s = Caller();
  std::vector<platform::FoundFile> found;
  // A failed search only means no files to show here; the subdirectories are still visited.
  if (platform::FindFiles(Join(host_dir, walk.wildcard), platform::kAttrDirectory, &found) == 0) {
    // Hiding a directory suppresses its file names but not the walk below it, since a subdirectory
    // has a test of its own.
    const bool hidden = DirectoryHidden(host_dir, s.caller.security, s.sysop_rights);
    for (const platform::FoundFile& f : found) {
      if (!terminal::Online() || walk.stopped) return;
      if ((f.attributes & platform::kAttrDirectory) == 0 && !hidden)
        WriteFound(letter, host_dir, below_root, f.name);
      if (terminal::CheckStopPause(false)) walk.stopped = true;
    }
  }
  if (depth >= kMaxDepth) return;
  // The vector is used again for the second search, so the results of the first must be gone.
  found.clear();
  if (platform::FindFiles(Join(host_dir, "*.*"), platform::kAttrDirectory, &found) != 0) return;
  for (const platform::FoundFile& f : found) {
    if (!terminal::Online() || walk.stopped) return;
    // Following "." or ".." would lead back into the same tree; the test leaves out other names
    // with a leading dot too.
    if ((f.attributes & platform::kAttrDirectory) == 0 || f.name.empty() || f.name[0] == '.') continue;
    const std::string sub = Join(host_dir, f.name);
    // A link can point back to a directory above and make the walk go round, or lead out of the
    // drive's tree.
    if (platform::CurrentFiles().IsSymbolicLink(sub) || PseudoFilesystem(sub)) continue;
    // The host path and the DOS path grow side by side, one for searching and the other for
    // display.
    WalkDirectory(walk, letter, sub, below_root + "\\" + f.name, depth + 1);
    if (terminal::CheckStopPause(false)) walk.stopped = true;
  }
}

}  // namespace

// Works on the typed text alone, before any disk is searched. Without PROTECT entries nothing is
// refused.
bool WildcardRefused(std::string_view typed) {
  const auto& table = config::CurrentSettings().protected_files;
  if (table.count == 0) return false;
  const std::string wildcard = support::Trim(typed);
  if (wildcard == "*.*") return true;
  const size_t dot = wildcard.find('.');
  // Taken after the first dot, so "GAME.EXE" gives "EXE", which an entry "*.EXE" matches from its
  // third character on. The comparison is exact, including case.
  const std::string extension = dot == std::string::npos ? std::string() : wildcard.substr(dot + 1);
  for (const config::ProtectedFile& p : table) {
    if (!p.path.empty() && p.path[0] == '*') {
      // The length test protects substr(2), which throws on a one-character entry. An extension
      // entry refuses regardless of the caller's levels; only entries for names look at them.
      if (p.path.size() >= 2 && p.path.substr(2) == extension) return true;
    } else if (platform::DosMatch(p.path, wildcard) && !Passes(p.levels)) {
      return true;
    }
  }
  return false;
}

void WildcardSearch() {
  terminal::ClearScreen();
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("Enter wildcard for Search: ");
  SetColour("RESET", "WHITE", "BLACK");
  const std::string wildcard = terminal::InputField(13, terminal::Echo::kCaller, true);
  if (wildcard.empty()) return;
  if (WildcardRefused(wildcard)) {
    SetColour("BOLD", "RED", "BLACK");
    CallerOutputLine();
    CallerOutputLine("* Protected File *");
    CallerOutputLine();
    terminal::PressEnter(true);
    return;
  }
  CallerOutputLine();
  SetColour("RESET", "MAGENTA", "BLACK");
  CallerOutputLine("Press (P) to Pause, (S) to Stop");
  CallerOutputLine();
  SetColour("RESET", "YELLOW", "BLACK");

  // The search changes the current directory of the whole process, and other commands work
  // relative to it, so it has to be put back at the end.
  const std::string way_back = CurrentDirectory();
  const platform::DriveMap& map = platform::CurrentDriveMap();
  // Serves as an ordered set of drive letters. With the caller on C and passed entries on D, C and
  // D, it becomes "CD", and each drive is walked once.
  std::string drives;
  if (const auto current = platform::DriveHolding(map, way_back)) drives += *current;
  for (const config::DirectoryArea& area : config::CurrentSettings().directories) {
    if (!EntryPassed(area)) continue;
    const auto letter = platform::DriveHolding(map, ConfiguredDirectory(area.path));
    // An entry whose directory lies on no mapped drive adds nothing to the search.
    if (letter && drives.find(*letter) == std::string::npos) drives += *letter;
  }
  // Only names a directory search can take: a DOS name or pattern, no path.
  Walk walk{platform::IsDosFileName(wildcard, true) ? wildcard : std::string(), false};
  for (char letter : drives) {
    if (walk.wildcard.empty() || walk.stopped || !terminal::Online()) break;
    const auto root = platform::DriveDirectory(map, letter);
    // A drive whose root cannot be entered is passed over, and the search goes on with the next
    // one.
    if (!root || platform::CurrentFiles().ChangeDirectory(*root) != 0) continue;
    // HostDirectory gives the root in the folded form that the area names and PROTECT entries are
    // compared with further down the tree.
    WalkDirectory(walk, letter, HostDirectory(*root), "", 0);
  }
  (void)platform::CurrentFiles().ChangeDirectory(way_back);
  CallerOutputLine();
  terminal::PressEnter(true);
  support::LogLine("  Searched - " + wildcard);
}

// A file of 12288 bytes named GAME.ZIP uses 8 + 3 characters, so 8 fill characters make up the 19.
// A name that leaves no room gets no fill, and the item runs wider.
std::string ProgramItem(std::string_view name, bool directory, uint64_t size, bool seven_bit) {
  if (directory) return support::PadRight("[" + std::string(name) + "]", kItemWidth);
  // Rounds up, so 1025 bytes give 2K; the separate case keeps an empty file from showing as 0K.
  const uint64_t kilobytes = size <= 1024 ? 1 : (size + 1023) / 1024;
  const std::string size_text = std::to_string(kilobytes) + "K";
  const size_t used = name.size() + size_text.size();
  const size_t fill = used < kItemWidth ? kItemWidth - used : 0;
  // The CP437 dot has its high bit set, which a seven-bit line cannot carry.
  return std::string(name) + std::string(fill, seven_bit ? '.' : '\xFA') + size_text;
}

void ProgramDirectory() {
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& s = Caller();
  terminal::ClearScreen();
  const std::string current = CurrentDirectory();
  SetColour("RESET", "CYAN", "BLACK");
  CallerOutput("Current Directory is ");
  SetColour("BOLD", "CYAN", "BLACK");
  CallerOutputLine(DirectoryDisplayName(current));
  CallerOutputLine();
  // The upload directory is closed to callers who fail DEFAULTS. An unset one is ruled out first,
  // so its empty path is not resolved and compared.
  if (!settings.upload_dir.empty() && ConfiguredDirectory(settings.upload_dir) == current &&
      !Passes(settings.defaults)) {
    Refusal("* (P)rogram Directory not available here *", 1);
    return;
  }
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("Enter wildcard mask (*.*): ");
  SetColour("RESET", "WHITE", "BLACK");
  std::string mask = terminal::InputField(12, terminal::Echo::kCaller, true);
  CallerOutputLine();
  // The mask is searched relative to the current directory, so a separator or a drive letter in it
  // would list some other place.
  if (mask.find_first_of("/\\:") != std::string::npos) {
    Refusal("* Cannot specify Drive or Directory *", 1);
    return;
  }
  SetColour("RESET", "MAGENTA", "BLACK");
  CallerOutputLine("Press (P) to Pause, (S) to Stop");
  CallerOutputLine();
  SetColour("RESET", "YELLOW", "BLACK");
  if (mask.empty()) mask = "*.*";
  std::vector<platform::FoundFile> found;
  if (platform::FindFiles(mask, platform::kAttrDirectory, &found) == 0) {
    SetColour("RESET", "CYAN", "BLACK");
    int column = 0;
    for (const platform::FoundFile& f : found) {
      if (!terminal::Online()) break;
      // Leaves out names with a leading dot and those with ".BBS" anywhere in them, in either
      // case, which covers the description files.
      if (f.name.empty() || f.name[0] == '.' || support::UpperText(f.name).find(".BBS") != std::string::npos)
        continue;
      std::string item = ProgramItem(f.name, (f.attributes & platform::kAttrDirectory) != 0, f.size,
                                     SevenBitScreen());
      // Items 1 to 3 of a row are followed by a blank. The fourth loses its padding and ends the
      // line, so a full row does not run past the screen.
      if (++column < 4) {
        CallerOutput(item + " ");
      } else {
        while (!item.empty() && item.back() == ' ') item.pop_back();
        CallerOutputLine(item);
        column = 0;
      }
      if (terminal::CheckStopPause(true)) break;
    }
  }
  (void)s;
  CallerOutputLine();
  terminal::PressEnter(true);
}

}  // namespace qo::files
