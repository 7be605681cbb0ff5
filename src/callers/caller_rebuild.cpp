// RebuildCallerIndexes and CheckCallerDatabase: both hand the keyed service the
// caller key builder, so every key is rebuilt or verified from the record itself.
#include "callers/caller_rebuild.h"

#include <fmt/format.h>

#include "call/flag_files.h"
#include "call/maintenance_guard.h"
#include "callers/caller_store.h"
#include "callers/store_reports.h"
#include "config/settings.h"
#include "support/log.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::callers {
namespace {

// Rebuilds the caller indexes for the SysOp and checks them offline, with one key builder serving
// both. The rebuild goes through question, guard, flag file, close, rebuild, re-open and flag
// removal, in that order, so the flag covers the whole time the file set is closed. Definitions
// supplies key lengths and duplicate rules in key order. The check works from a path instead of
// the open handle and returns its findings as text.
std::array<store::KeyDefinition, call::kCallerKeyCount> Definitions() {
  std::array<store::KeyDefinition, call::kCallerKeyCount> keys{};
  for (size_t i = 0; i < keys.size(); ++i)
    keys[i] = {call::kCallerKeys[i].length, call::kCallerKeys[i].duplicates};
  return keys;
}

// Does not return, so the lines after a call to it run only on success. The databases are closed
// first, while the program can still do it in an orderly way.
[[noreturn]] void FatalEnd() {
  CloseDatabases();
  call::FlagRemovingExit(0);
}

}  // namespace

bool RebuildCallerIndexes(bool ask) {
  if (ask) {
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("Do you wish to Rebuild the User Database indexes? ");
    if (terminal::AskYesNo() != 'Y' || !terminal::Online()) return false;
  }
  if (!call::MaintenanceGuard()) return false;

  const config::Settings& s = config::CurrentSettings();
  const char node_char = config::NodeChar(s);
  // Made only after the guard has passed, so a declined or refused rebuild leaves no flag behind.
  call::CreateFlagFile(s.data_path, call::ReindexFlagName(node_char), call::ReindexFlagLine(node_char));
  // USRSFIL.SAV is left alone: the service keeps an interrupted rebuild's data there
  // and takes the rebuild up again from it.
  (void)store::CloseFileSet(CallerFileSet());

  const std::string path = call::CallerFileSetPath(s.data_path);
  const auto keys = Definitions();
  if (!store::RebuildFileSet(path, static_cast<int32_t>(call::kCallerRecordSize), keys, CallerKeyFromBytes,
                             ShowRebuildProgress)) {
    // Taken before FatalEnd closes the databases, since later calls of the service could replace
    // the error code.
    const std::string code = CodeText10(store::IsamError());
    terminal::SetColour("BOLD", "RED", "BLACK");
    terminal::CallerOutput("Error rebuilding user database!");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput("IsamError: " + code);
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput(terminal::kLineEnd);
    support::LogLine("!!! IsamError: " + code + " !!!");
    terminal::PressEnter(true);
    FatalEnd();
  }
  if (!OpenCallerFileSet()) FatalEnd();
  // Waits for the re-open: removed earlier, the flag would be gone while the caller file set was
  // still closed.
  call::DeleteFlagFile(s.data_path, call::ReindexFlagName(node_char));
  return true;
}

std::string CheckCallerDatabase(std::string_view datapath, bool* clean) {
  const std::string path = call::CallerFileSetPath(datapath);
  const store::CheckReport report = store::CheckFileSet(path, CallerKeyFromBytes);
  std::string text = fmt::format("{}: ", path);
  if (!report.usable) {
    text += "cannot be read\n";
  } else {
    text += fmt::format("{} records in use, {} free slots\n", report.records_in_use, report.free_slots);
    // Keys are numbered from 1, so the count at index 0 prints as "key 1".
    for (size_t i = 0; i < report.keys_per_index.size(); ++i)
      text += fmt::format("  key {}: {} entries\n", i + 1, report.keys_per_index[i]);
  }
  // Stands outside the branches above, so an unreadable file set lists its problems too.
  for (const std::string& problem : report.problems) text += "  " + problem + "\n";
  if (report.Clean()) text += "OK\n";
  if (clean) *clean = report.Clean();
  return text;
}

}  // namespace qo::callers
