// Finding files by their descriptions: the file listing (main menu F) over
// ListDirectory, the new-file scan after logon, the text search (Z), the colouring
// of description lines, and marking files for a later download.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::files {

inline constexpr int kMaxMarkedFiles = 10;

// One listing command: all files or only those described since the previous call,
// and what the directories listed so far found.
struct ListingRun {
  bool new_files = false;
  int32_t previous_call_date = 0;  // YYMMDD; entries of this day or later are new
  bool anything_found = false;
};

// YYMMDD of the caller's last-on date as stored before this call.
int32_t PreviousCallDate();

// Shows the description file `file` of directory `dir` (table entry `number`, 0
// for none) with its heading, page prompts and the chance to mark files. True
// unless the caller stopped; a file that cannot be read shows nothing.
bool ListDirectory(std::string_view dir, std::string_view file, int number, ListingRun& run);
// Main menu F.
void ListFiles();
// After logon: the files described since `previous_call_date` in every directory
// the caller may use, four to a line.
void ScanNewFiles(int32_t previous_call_date);
// "[n]", two fill characters and the file name of a name field, padded to 20.
std::string FormatScanItem(std::string_view field, int number, bool seven_bit);
// Main menu Z.
void SearchText();
// The lines of directory `dir`'s description file that hold `text`; false when
// the caller stopped.
bool SearchDirectory(std::string_view dir, std::string_view text, int number);
// A description line with the colours of its columns in front (nothing added for
// plain-text callers or an empty line).
std::string FormatDescriptionLine(std::string_view raw);
// True when a key is waiting and it is S (pending output is then discarded); any
// other waiting key is read and dropped.
[[nodiscard]] bool StopKeyPressed();
// Asks for file names to mark until ENTER or ten are marked.
void MarkFiles();

}  // namespace qo::files
