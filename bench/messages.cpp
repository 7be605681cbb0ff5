// The message store against SQLite on 10,000 messages: entering each through the
// store's own numbering step (one lock session per message, as a caller's save is)
// and reading them all forward by key 1, decoded; SQLite stores the same records
// with two indexes (number and date), synchronous off and one transaction per
// message that also takes the next number, and reads them back in number order.
// The walk is timed as the readers run it (a lock a call) and under one shared lock.
// Run: bench_messages [messages] [directory]; prints one table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "callers/caller_store.h"
#include "config/settings.h"
#include "messages/message_record.h"
#include "messages/message_store.h"
#include "platform/console.h"
#include "platform/host.h"
#include "store/keyed_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using qo::messages::MessageRecord;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Message i: ten lines of text, created i seconds after a fixed moment.
MessageRecord MakeMessage(int i) {
  // The number is left unset here. StoreNewMessage hands it out in RunStore, and RunSqlite works
  // it out itself before encoding the record.
  MessageRecord r;
  r.to = i % 5 ? "ALL" : "MARY JONES";
  r.from = "JOHN SMITH";
  r.subject = "MESSAGE " + std::to_string(i);
  r.conference = static_cast<int16_t>(1 + i % 3);
  r.received = "NO";
  const int s = i;
  // The time fields split i into hours, minutes and seconds, so i = 3661 gives 2020-01-01
  // 01:01:01. A new day moves month and day together: i = 86400 gives 2 February. No pair repeats
  // within the 30 days that make up a year here, so each message gets its own stamp, as the unique
  // by_date index in RunSqlite needs.
  r.created = {static_cast<uint16_t>(2020 + s / 2592000), static_cast<uint16_t>(1 + s / 86400 % 30 % 12),
               static_cast<uint16_t>(1 + s / 86400 % 28), static_cast<uint16_t>(s / 3600 % 24),
               static_cast<uint16_t>(s / 60 % 60), static_cast<uint16_t>(s % 60)};
  r.line_count = 10;
  for (int l = 0; l < 10; ++l)
    r.lines[static_cast<size_t>(l)] = "Line " + std::to_string(l) + " of a message that says something worth reading.";
  return r;
}

// Rates per second, not times, so the ratios printed by main are above 1 where the store is
// faster.
struct Figures {
  double adds = 0;
  double reads = 0;
  double reads_held = 0;  // the same walk under one shared lock
};

bool RunStore(const std::string& dir, int count, Figures& f) {
  using namespace qo::messages;
  qo::config::Settings& settings = qo::config::CurrentSettings();
  settings.data_path = dir;
  settings.msg_recs = 32767;
  if (!qo::callers::OpenDatabases(qo::config::NetType::kNone, true)) return false;
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    MessageRecord r = MakeMessage(i);
    // Numbering has to start at 1 and leave no gaps: i = 0 must come back as 1. The run therefore
    // needs a directory that holds no messages yet.
    if (StoreNewMessage(r) != i + 1) {
      std::fprintf(stderr, "message %d not stored\n", i + 1);
      return false;
    }
  }
  f.adds = count / Seconds(start);
  // Goes back to the start of the key, then takes one reference at a time and reads its record.
  // MsgNextKey returning false simply ends the loop, so the comparison of seen with count is what
  // tells a full walk from one that stopped early.
  auto walk = [&](double* rate) {
    const auto from = Clock::now();
    int seen = 0;
    int32_t reference = 0;
    std::string key;
    if (!MsgClearKey(kNumberKey)) return false;
    while (MsgNextKey(kNumberKey, &reference, &key)) {
      MessageRecord r;
      if (!MsgGetRec(reference, r)) return false;
      benchmark::DoNotOptimize(r.number);
      ++seen;
    }
    *rate = seen / Seconds(from);
    return seen == count;
  };
  if (!walk(&f.reads)) return false;
  qo::store::FileSet* set = qo::callers::MessageFileSet();
  // The conditions run left to right, so the lock is held before the walk starts and given back
  // after it. This second walk reads records that the first has just read.
  if (!qo::store::LockFileSetShared(set) || !walk(&f.reads_held) || !qo::store::UnlockFileSetShared(set)) return false;
  qo::callers::CloseDatabases();
  return true;
}

bool Sql(sqlite3* db, const char* statement) {
  char* error = nullptr;
  if (sqlite3_exec(db, statement, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s: %s\n", statement, error ? error : "?");
  // sqlite3_exec allocates the message and leaves it to the caller to free; freeing a null pointer
  // does nothing.
  sqlite3_free(error);
  return false;
}

bool RunSqlite(const std::string& dir, int count, Figures& f) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/messages.db").c_str(), &db) != SQLITE_OK) return false;
  // The tables must exist before the statements below are prepared. CREATE TABLE has no IF NOT
  // EXISTS, so a messages.db left in the directory by an earlier run makes this fail.
  if (!Sql(db, "PRAGMA synchronous=OFF") ||
      !Sql(db, "CREATE TABLE messages(id INTEGER PRIMARY KEY, number INTEGER, created TEXT, rec BLOB)") ||
      !Sql(db, "CREATE UNIQUE INDEX by_number ON messages(number)") ||
      !Sql(db, "CREATE UNIQUE INDEX by_date ON messages(created)"))
    return false;
  sqlite3_stmt *insert = nullptr, *last = nullptr, *walk = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO messages(number, created, rec) VALUES(?,?,?)", -1, &insert, nullptr);
  // MAX over an empty table is NULL; IFNULL turns it into 0, so the first message gets number 1.
  sqlite3_prepare_v2(db, "SELECT IFNULL(MAX(number), 0) FROM messages", -1, &last, nullptr);
  sqlite3_prepare_v2(db, "SELECT number, rec FROM messages ORDER BY number", -1, &walk, nullptr);
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    MessageRecord r = MakeMessage(i);
    // IMMEDIATE takes the write lock before MAX is read, so no other writer can take the same
    // number between the read and the insert.
    if (!Sql(db, "BEGIN IMMEDIATE")) return false;
    // The word "max" is not a valid statement, so Sql prints an error naming this step and returns
    // false. The insert below reports its failure the same way.
    if (sqlite3_step(last) != SQLITE_ROW) return Sql(db, "max");
    r.number = sqlite3_column_int(last, 0) + 1;
    sqlite3_reset(last);
    const qo::messages::MessageBytes bytes = qo::messages::EncodeMessageRecord(r);
    const std::string date = qo::messages::MessageKey(r, qo::messages::kDateKey);
    sqlite3_bind_int(insert, 1, r.number);
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so date and bytes must stay
    // alive and unchanged until the insert has been stepped.
    sqlite3_bind_text(insert, 2, date.data(), static_cast<int>(date.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) return Sql(db, "insert");
    sqlite3_reset(insert);
    if (!Sql(db, "COMMIT")) return false;
  }
  f.adds = count / Seconds(start);
  start = Clock::now();
  int seen = 0;
  while (sqlite3_step(walk) == SQLITE_ROW) {
    // The blob belongs to the statement and lasts only until the next step, so it is decoded
    // within this pass.
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(walk, 1));
    MessageRecord r;
    (void)qo::messages::DecodeMessageRecord(std::span<const uint8_t>(blob, sqlite3_column_bytes(walk, 1)), r);
    benchmark::DoNotOptimize(r.number);
    ++seen;
  }
  // There is one SQLite walk, a single SELECT, and its rate stands in both read rows of the table.
  f.reads = f.reads_held = seen / Seconds(start);
  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has any.
  for (sqlite3_stmt* s : {insert, last, walk}) sqlite3_finalize(s);
  sqlite3_close(db);
  return seen == count;
}

}  // namespace

int main(int argc, char** argv) {
  // Counts below 100 are raised to 100, and so is text that is not a number, which atoi reads as
  // 0.
  const int count = argc > 1 ? std::max(100, std::atoi(argv[1])) : 10000;
  std::string dir = argc > 2 ? argv[2] : "";
  bool own_dir = false;
  if (dir.empty()) {
    char pattern[] = "/tmp/qo_bench_messages_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
    own_dir = true;
  }
  std::unique_ptr<qo::platform::Console> console = qo::platform::OpenHeadlessConsole();
  qo::platform::CurrentHost().console = console.get();
  Figures store, sqlite;
  const bool ok = RunStore(dir, count, store) && RunSqlite(dir, count, sqlite);
  // Only a directory made here is removed, and before ok is tested, so a failed run cleans up too.
  if (own_dir) std::filesystem::remove_all(dir);
  if (!ok) return 1;
  std::printf("%d messages (2170 bytes, two keys)\n", count);
  std::printf("%-40s %14s %14s %8s\n", "", "message store", "SQLite", "ratio");
  std::printf("%-40s %14.0f %14.0f %8.2f\n", "entered per second (a lock each)", store.adds, sqlite.adds,
              store.adds / sqlite.adds);
  std::printf("%-40s %14.0f %14.0f %8.2f\n", "read forward by key 1 per second", store.reads, sqlite.reads,
              store.reads / sqlite.reads);
  std::printf("%-40s %14.0f %14.0f %8.2f\n", "  the same under one shared lock", store.reads_held, sqlite.reads_held,
              store.reads_held / sqlite.reads_held);
  return 0;
}
