// The everyday file operations over the installed files service and drive map.
#include "platform/file_ops.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/path_resolve.h"

namespace qo::platform {

namespace {

// The host path for an operation that needs an existing entry, or the errno.
int Existing(std::string_view path, std::string* host) {
  // A name that could be created but does not exist yet is an error here, unlike in Creatable. On
  // failure the output path is left untouched.
  const ResolvedPath resolved = ResolvePath(path);
  if (resolved.result != Resolution::kFound) return ResolutionError(resolved.result);
  *host = resolved.host_path;
  return 0;
}

// The host path for an operation that may create the entry, or the errno.
int Creatable(std::string_view path, std::string* host) {
  const ResolvedPath resolved = ResolvePath(path);
  // Accepts a new name as well as an existing entry.
  if (resolved.result != Resolution::kFound && resolved.result != Resolution::kNewName) {
    return ResolutionError(resolved.result);
  }
  *host = resolved.host_path;
  return 0;
}

// The common path of CreateFileWithLine, WriteWholeFile and AppendToFile, which differ only in the
// bytes and the mode they pass.
int WriteResolved(std::string_view path, std::string_view bytes, WriteMode mode, FileAccess access) {
  std::string host;
  if (int err = Creatable(path, &host)) return err;
  FileInfo info;
  // A failing Stat is no error at this point, since a new name has nothing to stat; only an
  // existing directory stops the write.
  if (CurrentFiles().Stat(host, &info) == 0 && info.is_directory) return EISDIR;
  return CurrentFiles().Write(host, bytes, mode, access);
}

LocalTime LocalFromSeconds(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  LocalTime out;
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  // tm_sec may be 60 in a leap second; the cap keeps seconds within 0 to 59.
  out.second = std::min(tm.tm_sec, 59);
  out.hundredths = 0;
  out.weekday = tm.tm_wday;
  return out;
}

std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

}  // namespace

bool FileExists(std::string_view path) {
  std::string host;
  FileInfo info;
  return Existing(path, &host) == 0 && CurrentFiles().Stat(host, &info) == 0 && !info.is_directory;
}

bool DirectoryExists(std::string_view path) {
  std::string host;
  FileInfo info;
  return Existing(path, &host) == 0 && CurrentFiles().Stat(host, &info) == 0 && info.is_directory;
}

std::string HostFileName(std::string_view path) {
  std::string host;
  // The reason for a failure is lost here: callers see just an empty string and must test for it
  // before opening anything.
  return Creatable(path, &host) == 0 ? host : std::string();
}

int DeleteFile(std::string_view path) {
  std::string host;
  if (int err = Existing(path, &host)) return err;
  return CurrentFiles().Remove(host);
}

int RenameFile(std::string_view from, std::string_view to) {
  std::string host_from, host_to;
  if (int err = Existing(from, &host_from)) return err;
  const ResolvedPath target = ResolvePath(to);
  // The target is resolved by the same rules as the source, but here finding an entry is the
  // failure and kNewName the one result that lets the rename go on.
  if (target.result == Resolution::kFound) return EEXIST;
  if (target.result != Resolution::kNewName) return ResolutionError(target.result);
  return CurrentFiles().Rename(host_from, target.host_path);
}

int CreateFileWithLine(std::string_view path, std::string_view line, FileAccess access) {
  std::string bytes(line);
  bytes += "\r\n";
  return WriteResolved(path, bytes, WriteMode::kTruncate, access);
}

int WriteWholeFile(std::string_view path, std::string_view bytes, FileAccess access) {
  return WriteResolved(path, bytes, WriteMode::kTruncate, access);
}

int ReplaceWholeFile(std::string_view path, std::string_view bytes, FileAccess access) {
  std::string host;
  if (int err = Creatable(path, &host)) return err;
  // The copy lies in the same directory as its target, because a rename cannot cross filesystems.
  // The full content is written before the target is touched, so a failed write leaves the old
  // file as it was.
  const std::string copy = host + ".new";
  if (int err = CurrentFiles().Write(copy, bytes, WriteMode::kTruncate, access)) return err;
  // If the swap fails the copy is removed, and the caller gets the error of the swap, not that of
  // the cleanup.
  if (int err = CurrentFiles().ReplaceFile(copy, host)) {
    (void)CurrentFiles().Remove(copy);
    return err;
  }
  return 0;
}

int AppendToFile(std::string_view path, std::string_view bytes, FileAccess access) {
  return WriteResolved(path, bytes, WriteMode::kAppend, access);
}

int ReadWholeFile(std::string_view path, std::string* content) {
  // Cleared before the path is resolved, so a name that cannot be found does not leave earlier
  // content in the caller's string.
  content->clear();
  std::string host;
  if (int err = Existing(path, &host)) return err;
  return CurrentFiles().Read(host, content);
}

int OpenReadable(std::string_view path, ReadableFile* file) {
  *file = ReadableFile{};
  std::string host;
  if (int err = Existing(path, &host)) return err;
  FileInfo info;
  if (int err = CurrentFiles().Stat(host, &info)) return err;
  if (info.is_directory) return EISDIR;
  file->host_path = std::move(host);
  // The size is the one at this moment; it is not updated if the file grows or shrinks between
  // pieces.
  file->size = info.size;
  return 0;
}

int ReadPiece(const ReadableFile& file, uint64_t offset, size_t max, std::string* piece) {
  // Uses the host path stored by OpenReadable, so the name is not resolved again for each piece.
  // No descriptor is kept open between calls.
  return CurrentFiles().ReadPart(file.host_path, offset, max, piece);
}

int FindFiles(std::string_view search, uint8_t attributes, std::vector<FoundFile>* found) {
  found->clear();
  std::string slashed(search);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // "X:*.ZIP" searches drive X's directory.
  size_t split = slashed.rfind('/');
  // With no slash, the colon serves as the split point: "F:*.ZIP" gives directory "F:" and pattern
  // "*.ZIP".
  if (split == std::string::npos && slashed.size() >= 2 && slashed[1] == ':') split = 1;
  const std::string dir = split == std::string::npos ? "." : slashed.substr(0, split + 1);
  const std::string pattern = split == std::string::npos ? slashed : slashed.substr(split + 1);

  std::string host_dir;
  if (int err = Existing(dir, &host_dir)) return err;
  Files& files = CurrentFiles();
  std::vector<std::string> names;
  if (int err = files.List(host_dir, &names)) return err;
  for (const std::string& name : names) {
    // This also drops entries whose names break the 8.3 rules, whatever the pattern, and spares
    // them the Stat below.
    if (!DosMatch(pattern, name)) continue;
    FileInfo info;
    // An entry that cannot be examined, for instance one deleted since the listing, is left out
    // rather than failing the whole search.
    if (files.Stat(host_dir + (host_dir.back() == '/' ? "" : "/") + name, &info) != 0) continue;
    if (!info.is_directory && !info.is_regular) continue;  // devices, sockets, pipes
    if (info.is_directory && (attributes & kAttrDirectory) == 0) continue;
    FoundFile f;
    f.name = name;
    f.size = info.is_directory ? 0 : info.size;
    f.modified = LocalFromSeconds(info.modified);
    // Only the directory and read-only bits are ever set; the hidden, system and archive bits stay
    // clear.
    f.attributes = static_cast<uint8_t>((info.is_directory ? kAttrDirectory : 0) |
                                        (info.read_only ? kAttrReadOnly : 0));
    found->push_back(std::move(f));
  }
  // The listing comes in no particular order. Names equal but for case, such as "README" and
  // "readme", can both exist on Linux; the exact spelling then decides, so the result does not
  // vary from one search to the next.
  std::sort(found->begin(), found->end(), [](const FoundFile& a, const FoundFile& b) {
    const std::string ua = UpperName(a.name), ub = UpperName(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return 0;
}

int FreeSpace(std::string_view path, uint64_t* bytes) {
  std::string host;
  if (int err = Existing(path, &host)) return err;
  return CurrentFiles().FreeSpace(host, bytes);
}

int DriveFreeSpace(char letter, uint64_t* bytes) {
  const auto dir = DriveDirectory(CurrentDriveMap(), letter);
  // An unmapped letter is reported as ENODEV, which tells it apart from a mapped directory that is
  // missing.
  if (!dir) return ENODEV;
  return FreeSpace(*dir, bytes);
}

}  // namespace qo::platform
