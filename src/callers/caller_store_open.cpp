// Opening and closing the two databases: the keyed service start, each file set
// opened (created when missing, re-indexed when its index is unusable, waited for
// while another node holds it) and the orderly close.
#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "callers/caller_store.h"
#include "callers/store_reports.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "store/byte_fields.h"
#include "support/log.h"
#include "support/path_names.h"
#include "terminal/output.h"

namespace qo::callers {
namespace {

store::FileSet* caller_set = nullptr;
store::FileSet* message_set = nullptr;

constexpr int64_t kMemoryAllowance = 1073741824;
constexpr int kEmsPages = 32;
constexpr int64_t kOpenWaitMs = 10'000;  // how long a file set held elsewhere is waited for

// Message keys: number right-aligned in 10 at offset 4, created date at offset 119.
constexpr std::array<store::KeyDefinition, kMessageKeyCount> kMessageKeys = {{{10, false}, {15, false}}};
constexpr size_t kMessageNumberAt = 4;
constexpr size_t kMessageCreatedAt = 119;

std::array<store::KeyDefinition, call::kCallerKeyCount> CallerKeyDefinitions() {
  std::array<store::KeyDefinition, call::kCallerKeyCount> keys{};
  for (int i = 0; i < call::kCallerKeyCount; ++i)
    keys[static_cast<size_t>(i)] = {call::kCallerKeys[static_cast<size_t>(i)].length,
                                    call::kCallerKeys[static_cast<size_t>(i)].duplicates};
  return keys;
}

void RandomPause() {
  static std::minstd_rand generator(static_cast<unsigned>(platform::CurrentClock().NowMs()));
  std::uniform_int_distribution<int> ms(1, 30);
  platform::WaitUntil(0, platform::CurrentClock().NowMs() + ms(generator));
}

// The rebuild's progress on the local screen, each report over the last.
void ShowRebuildProgressHere(int key_number, int32_t read, int32_t written) {
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return;
  const int x = console->WhereX();
  const int y = console->WhereY();
  console->Write(fmt::format("Working on key --> {}   records read --> {:>6}   written --> {:>6}\r\n", key_number,
                             read, written));
  console->GotoXY(x, y);
}

struct FileSetKind {
  std::string path;
  int32_t record_length;
  std::span<const store::KeyDefinition> keys;
  store::KeyBuilder key_builder;
  const char* word;  // "caller" or "message"
};

// The file set as the host names it (DATAPATH is upper-cased as read): the file a
// host failure was on, else the data file found without regard to case.
std::string ShownPath(const FileSetKind& kind) {
  if (store::IsamError() == store::kIsamHostError && !store::IsamHostPath().empty()) return store::IsamHostPath();
  return store::SetFilePath(kind.path, "DAT");
}

store::FileSet* OpenOneFileSet(const FileSetKind& kind, bool network) {
  store::FileSet* set = store::OpenFileSet(kind.path, network);
  // Another node in the middle of a write is waited out, for up to kOpenWaitMs:
  // while many nodes write, the set is locked most of the time and a count of a few
  // dozen tries ran out, so a node refused to start on a busy board. On a new board
  // the nodes starting together all find no set and all try to make it; a try that
  // meets another's lock is made again, until one of them has made the set (theirs
  // is kept), else every node could give up with the set still missing.
  const int64_t deadline = platform::CurrentClock().NowMs() + kOpenWaitMs;
  bool said_creating = false, said_reindexing = false;
  for (;;) {
    if (!set && store::IsamError() == store::kIsamNoDataFile) {
      if (!said_creating) {
        terminal::ConsoleOutputLine();
        terminal::ConsoleOutputLine(fmt::format("Please wait - creating {} database...", kind.word));
        said_creating = true;
      }
      if (store::CreateFileSet(kind.path, kind.record_length, kind.keys, true))
        set = store::OpenFileSet(kind.path, network);
    }
    if (!set && store::IsamError() == store::kIsamIndexUnusable) {
      if (!said_reindexing) {
        terminal::ConsoleOutputLine();
        terminal::ConsoleOutputLine(fmt::format("Please wait - reindexing {} database...", kind.word));
        said_reindexing = true;
      }
      if (store::RebuildFileSet(kind.path, kind.record_length, kind.keys, kind.key_builder, ShowRebuildProgress))
        set = store::OpenFileSet(kind.path, network);
    }
    if (set || store::IsamError() != store::kIsamInUse || platform::CurrentClock().NowMs() >= deadline) break;
    RandomPause();
    set = store::OpenFileSet(kind.path, network);
  }
  if (!set) {
    std::vector<std::string> lines = {"*** Error Opening " + ShownPath(kind) + " ***",
                                      "*** IsamError: " + CodeText10(store::IsamError()) + " ***"};
    if (store::IsamError() == store::kIsamHostError) lines.push_back("*** " + HostFailureText() + " ***");
    // Logged first: when DATAPATH itself is the trouble the log cannot be opened
    // either, and its complaint would wipe these lines off the screen.
    for (const std::string& line : lines) support::LogLine(line);
    platform::Console* console = platform::CurrentHost().console;
    if (console) console->Clear();
    // A notice: a node without a terminal (under a service manager) says it on
    // standard error too.
    for (const std::string& line : lines)
      if (console) console->Notice(line + "\r\n");
  }
  return set;
}

// The network type the service was started with; OpenCallerFileSet re-opens with it.
config::NetType started_net_type = config::NetType::kNone;

bool Network() { return started_net_type != config::NetType::kNone; }

FileSetKind CallerKind() {
  static const auto keys = CallerKeyDefinitions();
  return {call::CallerFileSetPath(config::CurrentSettings().data_path),
          static_cast<int32_t>(call::kCallerRecordSize), keys, CallerKeyFromBytes, "caller"};
}

FileSetKind MessageKind() {
  return {MessageFileSetPath(config::CurrentSettings().data_path), kMessageRecordSize, kMessageKeys,
          MessageKeyText, "message"};
}

}  // namespace

void ShowRebuildProgress(int key_number, int32_t read, int32_t written) {
  ShowRebuildProgressHere(key_number, read, written);
}

std::string MessageFileSetPath(std::string_view datapath) { return support::PathName(datapath, kMessageFileName); }

std::string MessageKeyText(std::span<const uint8_t> record, int key_number) {
  if (record.size() < kMessageCreatedAt + 12) return {};
  if (key_number == 1) return call::CountKeyText(store::GetI32(record.data() + kMessageNumberAt));
  if (key_number == 2) {
    const uint8_t* at = record.data() + kMessageCreatedAt;
    return call::DateKeyText({store::GetU16(at), store::GetU16(at + 2), store::GetU16(at + 4),
                              store::GetU16(at + 6), store::GetU16(at + 8), store::GetU16(at + 10)});
  }
  return {};
}

store::FileSet* CallerFileSet() { return caller_set; }
store::FileSet* MessageFileSet() { return message_set; }

bool OpenDatabases(config::NetType net_type, bool open_files) {
  const bool ems = config::CurrentSettings().swap_to_ems;
  const int32_t pages = store::InitManager(static_cast<int>(net_type), kMemoryAllowance, ems ? kEmsPages : 0);
  if (!store::IsamOK()) {
    InitFailureReport(store::IsamError(), pages);
    return false;
  }
  started_net_type = net_type;
  store::SetShareRetry(12, 4);
  if (!open_files) return true;
  if (!OpenCallerFileSet()) {
    CloseDatabases();
    return false;
  }
  if (!OpenMessageFileSet()) {
    CloseDatabases();
    return false;
  }
  return true;
}

bool OpenCallerFileSet() {
  caller_set = OpenOneFileSet(CallerKind(), Network());
  return caller_set != nullptr;
}

bool RecoverCallerFileSet() {
  if (caller_set) (void)store::CloseFileSet(caller_set);
  caller_set = nullptr;
  if (!OpenCallerFileSet()) return false;
  support::LogLine("*** The caller database was opened again ***");
  return true;
}

std::string HostFailureText() { return HostFailureText(store::IsamDOSError()); }

std::string HostFailureText(int err) {
  if (err == ENOSPC) return "disk full (errno " + std::to_string(err) + ")";
  std::string words = std::strerror(err);
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words + " (errno " + std::to_string(err) + ")";
}

bool OpenMessageFileSet() {
  message_set = OpenOneFileSet(MessageKind(), Network());
  return message_set != nullptr;
}

void CloseDatabases() {
  (void)store::FlushAll();
  (void)store::CloseAll();
  store::ExitManager();
  store::SetShareRetry(3, 1);
  caller_set = nullptr;
  message_set = nullptr;
}

}  // namespace qo::callers
