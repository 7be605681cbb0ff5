// Writing a file's description: DescribeFile asks the caller for up to nine lines
// (word wrap at 46 columns) and WriteDescription stores them in the directory's
// description file, appended or placed in front (REVMSGFILE), with separators
// (SEPARATORS), or in UPLOADSn.BBS on a network (NETTYPE). AddProgramDescriptions
// is the SysOp's main-menu "&".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qo::files {

inline constexpr int kMaxDescriptionLines = 9;

struct PendingDescription {
  std::vector<std::string> lines;  // finished lines, at most 9 of at most 80 characters
  std::string name_field;          // 13 columns: the 12-column name and a blank, or "*" and it
  std::string size_text;           // the size in 8 columns
  std::string date_text;           // MM/DD/YY
};

// The description file new descriptions of the current directory go to: UPLOADSn.BBS
// in it when NETTYPE is set, else its description file.
std::string WriterDescriptionFile();

// Asks for and stores the description of file `typed` in the current directory (a DOS
// file name; anything else is not found). Nothing is written when the first line
// has fewer than two characters or the caller leaves.
void DescribeFile(std::string_view typed);
// Stores the finished lines; false when the description file could not be written
// (in reverse mode the lines may then be left in the temporary file).
bool WriteDescription(const PendingDescription& pending);
// Main menu "&": asks for a file name and describes it; true when one was entered.
bool AddProgramDescriptions();

// The word wrap of a description line: when `line` holds 46 characters, the word
// after its last blank (at the second position or later, not at the end) is cut
// off with that blank and returned, at most 35 characters of it; `erase` tells how
// many characters to take back on the screen. Otherwise nothing is carried.
std::string WrapDescriptionLine(std::string& line, size_t* erase);

}  // namespace qo::files
