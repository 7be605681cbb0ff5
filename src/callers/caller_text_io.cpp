// The caller text form on files and printers: opening and writing targets, the
// whole database in name order, and the import and export of text files through
// the caller store.
#include <algorithm>

#include "call/session_state.h"
#include "callers/caller_store.h"
#include "callers/caller_system.h"
#include "callers/caller_text.h"
#include "callers/store_reports.h"
#include "config/settings.h"
#include "platform/file_ops.h"
#include "platform/printer.h"
#include "store/keyed_store.h"
#include "support/log.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/input.h"

namespace qo::callers {
namespace {

constexpr size_t kFlushAt = 64 * 1024;  // file text is written in pieces this big
constexpr size_t kKeptLineBytes = 255;  // of a line only the first 80 count
constexpr size_t kReadPiece = 64 * 1024;

// Calls `on_line` with each line of the file (without its LF), of which only the
// first kKeptLineBytes are kept. False when the file cannot be read.
bool ForEachLine(const std::string& path, const std::function<void(std::string_view)>& on_line) {
  platform::ReadableFile file;
  if (platform::OpenReadable(path, &file) != 0) return false;
  std::string line;
  bool line_cut = false;
  uint64_t offset = 0;
  std::string piece;
  for (;;) {
    if (platform::ReadPiece(file, offset, kReadPiece, &piece) != 0) break;
    if (piece.empty()) break;
    offset += piece.size();
    size_t at = 0;
    while (at < piece.size()) {
      const size_t lf = piece.find('\n', at);
      const size_t end = lf == std::string::npos ? piece.size() : lf;
      if (!line_cut) {
        const size_t room = kKeptLineBytes - line.size();
        line.append(piece, at, std::min(room, end - at));
        line_cut = line.size() >= kKeptLineBytes;
      }
      if (lf == std::string::npos) break;
      on_line(line);
      line.clear();
      line_cut = false;
      at = lf + 1;
    }
  }
  if (!line.empty()) on_line(line);
  return true;
}

// One imported block into the store (the lock is held).
void StoreBlock(call::CallerRecord& record, ImportResult& result) {
  // A caller without a name cannot be found or keyed; storing it would leave a
  // record outside the name index.
  if (support::Trim(record.name).empty()) return;
  record.changed = DateWordsNow();
  call::Session& s = call::CurrentSession();
  const std::string key = call::NameKeyOf(record.name);
  int32_t reference = 0;
  (void)UsrClearKey(1);
  if (!UsrFindKey(1, &reference, key)) {
    reference = UsrAddRec(record);
    if (reference > 0) {
      (void)AddCallerKeys(record, reference);
      ++result.added;
    }
    return;
  }
  if (!s.new_caller && record.name == s.caller.name) {
    CallerSystemServices& services = CurrentCallerSystemServices();
    if (services.update_used_minutes) services.update_used_minutes();
    const int16_t used_minutes = s.caller.used_minutes;
    s.caller = record;
    if (SaveCurrentCaller(s.caller, used_minutes, false)) ++result.replaced;
    return;
  }
  // The keys follow whichever record ends up in the slot, so the index always
  // matches the data even when a write fails.
  call::CallerRecord stored;
  if (!UsrGetRec(reference, stored)) return;
  DeleteCallerKeys(stored, reference);
  if (UsrPutRec(reference, record)) {
    ++result.replaced;
    (void)AddCallerKeys(record, reference);
  } else {
    (void)AddCallerKeys(stored, reference);
  }
}

}  // namespace

bool OpenTextTarget(TextTarget& target, bool append) {
  target.pending.clear();
  target.failed_writes = 0;
  if (target.file_path.empty()) return platform::PrinterWrite(target.lpt, "");
  const platform::FileAccess access = platform::FileAccess::kOwnerOnly;
  if (append) return platform::AppendToFile(target.file_path, "", access) == 0;
  return platform::WriteWholeFile(target.file_path, "", access) == 0;
}

namespace {
void WritePending(TextTarget& target) {
  if (target.pending.empty()) return;
  const bool ok = target.file_path.empty() ? platform::PrinterWrite(target.lpt, target.pending)
                                           : platform::AppendToFile(target.file_path, target.pending,
                                                                    platform::FileAccess::kOwnerOnly) == 0;
  if (!ok) ++target.failed_writes;
  target.pending.clear();
}
}  // namespace

void WriteCallerText(TextTarget& target, const call::CallerRecord& record, int32_t reference) {
  target.pending += CallerTextBlock(record, reference);
  // A printer gets each block as it comes; a file in larger pieces.
  if (target.file_path.empty() || target.pending.size() >= kFlushAt) WritePending(target);
}

bool CloseTextTarget(TextTarget& target) {
  WritePending(target);
  return target.failed_writes == 0;
}

std::string WriteAllCallers(TextTarget& target, int* written) {
  *written = 0;
  int32_t reference = 0;
  std::string key;  // from the first key: names may begin with digits or punctuation
  if (!UsrClearKey(1)) return "UF17";
  if (!UsrSearchKey(1, &reference, &key)) {
    // No key at all is an empty listing, not a failure.
    return store::ErrorClass() == 1 ? "" : "UF17";
  }
  for (;;) {
    call::CallerRecord record;
    if (!UsrGetRec(reference, record)) return "UF18";
    if (record.status == 0) {
      WriteCallerText(target, record, reference);
      ++*written;
    }
    if (!UsrNextKey(1, &reference, &key)) return store::ErrorClass() == 2 ? "UF19" : "";
  }
}

ImportResult ImportCallerText(const std::string& path, const std::string& shown_name) {
  ImportResult result;
  platform::ReadableFile probe;
  if (platform::OpenReadable(path, &probe) != 0) {
    support::LogLine("*** " + shown_name + " not found - Asc2Usrs() ABORTED! ***");
    return result;
  }
  if (!UsrLock()) {
    if (terminal::Online()) BusyReport("UF0");
    return result;
  }
  const config::Settings& settings = config::CurrentSettings();
  CallerTextReader reader;
  reader.fresh = call::NewCallerRecord(settings.new_user_security, settings.new_user_time_limit);
  const CallerBlockSink store = [&result](call::CallerRecord& record) { StoreBlock(record, result); };
  result.read = ForEachLine(path, [&](std::string_view line) { FeedCallerTextLine(reader, line, store); });
  FinishCallerText(reader, store);
  UsrFlushAndUnlock();
  return result;
}

bool Asc2Usrs(const std::string& file_name) {
  return ImportCallerText(support::DataPathName(file_name), file_name).read;
}

int ExportCallerText(const std::string& path) {
  TextTarget target;
  target.file_path = path;
  if (!OpenTextTarget(target, false)) return -1;
  int written = 0;
  const std::string failed = WriteAllCallers(target, &written);
  const bool closed = CloseTextTarget(target);
  return failed.empty() && closed ? written : -1;
}

}  // namespace qo::callers
