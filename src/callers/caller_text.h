// The caller text form: one block of tag lines per caller ("BEGIN-CALLER-n" ...
// "END-CALLER"), written by the print and list operations and read back by the
// import, which adds new callers and replaces known ones. The reader is a pure
// line-by-line machine so any bytes can be fed to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "call/caller_record.h"

namespace qo::callers {

// The block of `record` (found at `reference`), every line ended by CR LF, the
// empty line after "END-CALLER" included. The changed date and the deleted flag are
// not part of it.
std::string CallerTextBlock(const call::CallerRecord& record, int32_t reference);

// Where a block goes: a file (created anew or appended to, owner-only since it
// holds passwords) or a printer device. A failed write is counted, never stops.
struct TextTarget {
  std::string file_path;  // set for a file
  int lpt = 0;            // 1 or 2 for a printer (file_path empty)
  int failed_writes = 0;
  std::string pending;  // file text not yet written
};
// Opens the target: a file is created anew (`append` false) or made when missing;
// a printer must take an empty write. False when it cannot be opened.
[[nodiscard]] bool OpenTextTarget(TextTarget& target, bool append);
// Writes one block at the end of the target (a file's text is written in pieces).
void WriteCallerText(TextTarget& target, const call::CallerRecord& record, int32_t reference);
// Writes what is still held; true when no write failed.
bool CloseTextTarget(TextTarget& target);
// Every caller in use, in name order from the first name key, to an open target.
// Empty when the end of the key was reached, else the busy code of the step that
// failed: "UF17" the first search, "UF18" a record unreadable, "UF19" a next key
// busy. `written` counts the blocks.
std::string WriteAllCallers(TextTarget& target, int* written);

// The reader: feed it the lines of a file one by one; every finished block is handed
// to `on_block` with the work and data phones already defaulted to the home phone.
struct CallerTextReader {
  call::CallerRecord fresh;  // what each block starts from (a new caller record)
  bool in_block = false;
  call::CallerRecord current;
};
using CallerBlockSink = std::function<void(call::CallerRecord& record)>;
// `raw_line` is a line as read, without its LF (any bytes, any length).
void FeedCallerTextLine(CallerTextReader& reader, std::string_view raw_line, const CallerBlockSink& on_block);
// The end of the file: a block still open is finished.
void FinishCallerText(CallerTextReader& reader, const CallerBlockSink& on_block);
// The tag and the value of one upper-cased, trimmed line; false for a line
// without "[".
bool SplitTagLine(std::string_view line, std::string* tag, std::string* value);
// A number value of the text form: longer than `digits` characters, or exactly
// that long and sorting above `highest` as text, gives `fallback`; otherwise the
// number it spells (leading blanks skipped), 0 when it is not a number.
int64_t TextFormNumber(std::string_view value, size_t digits, std::string_view highest, int64_t fallback);

// The interface file's import: the file `file_name` in DATAPATH, read block by
// block under the caller file set's lock. False (with the log line "*** " name
// " not found - Asc2Usrs() ABORTED! ***") when it does not open, or when the lock
// cannot be had (busy report UF0 while the caller is connected).
bool Asc2Usrs(const std::string& file_name);
// The same for a host path as given; Asc2Usrs names the file in DATAPATH.
struct ImportResult {
  bool read = false;  // the file was opened and read
  int added = 0;
  int replaced = 0;
};
ImportResult ImportCallerText(const std::string& path, const std::string& shown_name);

// Every caller in name order into a new owner-only text file at `path`. The number
// of records written, -1 when the file or the database cannot be read.
int ExportCallerText(const std::string& path);

}  // namespace qo::callers
