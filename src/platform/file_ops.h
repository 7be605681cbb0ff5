// The file operations the system uses everywhere, by the names it spells: each
// resolves its path first (case, "\", drives) and then acts on the host file.
// Codes are 0 or an errno value (support::FileResultFromErrno shows them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"

namespace qo::platform {

// DOS attribute bits of a directory entry.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

struct FoundFile {
  std::string name;        // as it is on disk
  uint64_t size = 0;       // bytes; 0 for a directory
  LocalTime modified;      // local date and time of the last change
  uint8_t attributes = 0;  // kAttrDirectory, kAttrReadOnly
};

// True when `path` names an existing plain file (not a directory).
[[nodiscard]] bool FileExists(std::string_view path);
[[nodiscard]] bool DirectoryExists(std::string_view path);
// The host path to open or create for `path`: the existing entry in whatever case,
// else the new name as spelled; empty when the directory is missing or ambiguous.
std::string HostFileName(std::string_view path);

[[nodiscard]] int DeleteFile(std::string_view path);
// Fails with EEXIST when `to` exists in any case: a rename replaces nothing.
[[nodiscard]] int RenameFile(std::string_view from, std::string_view to);
// Creates (or truncates) the file and writes `line` and CR LF.
[[nodiscard]] int CreateFileWithLine(std::string_view path, std::string_view line,
                                     FileAccess access = FileAccess::kShared);
// Writes `bytes` beside `path` and renames the copy over it: whoever reads the file
// finds it whole, old or new.
[[nodiscard]] int ReplaceWholeFile(std::string_view path, std::string_view bytes,
                                   FileAccess access = FileAccess::kShared);
[[nodiscard]] int WriteWholeFile(std::string_view path, std::string_view bytes,
                                 FileAccess access = FileAccess::kShared);
// Appends to the file, creating it when missing.
[[nodiscard]] int AppendToFile(std::string_view path, std::string_view bytes,
                               FileAccess access = FileAccess::kShared);
[[nodiscard]] int ReadWholeFile(std::string_view path, std::string* content);

// A plain file opened for reading piece by piece (display files of any size).
// OpenReadable resolves the name once; a directory gives EISDIR, a missing file
// ENOENT. ReadPiece gives up to `max` bytes from `offset` (empty at the end).
struct ReadableFile {
  std::string host_path;
  uint64_t size = 0;
};
[[nodiscard]] int OpenReadable(std::string_view path, ReadableFile* file);
[[nodiscard]] int ReadPiece(const ReadableFile& file, uint64_t offset, size_t max, std::string* piece);

// Directory search as DOS does it: the last component of `search` is a DOS
// pattern ("*.ZIP", "NODE?.FLG", an exact name), the rest the directory
// ("F:\GAMES\*.*"; no directory part means the current one). Plain files are
// always found, directories only when `attributes` has kAttrDirectory. Entries
// whose names are not DOS names are never found. `found` is sorted by name,
// ignoring case. No match is 0 with `found` empty; a missing directory is ENOENT.
[[nodiscard]] int FindFiles(std::string_view search, uint8_t attributes, std::vector<FoundFile>* found);

// Free bytes on the filesystem holding `path`, or on drive `letter`'s directory.
[[nodiscard]] int FreeSpace(std::string_view path, uint64_t* bytes);
[[nodiscard]] int DriveFreeSpace(char letter, uint64_t* bytes);

}  // namespace qo::platform
