// The keyed record service against SQLite and LMDB on the same 100,000 caller-sized
// records (312 bytes, six keys): adds (one lock session / one transaction per
// record), random finds by name (one call / one read transaction each), a walk
// over the name key (a call / a read transaction per record), and a full rebuild of
// the indexes. Run: bench_keyed_store [records] [directory]; prints one table.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/keyed_store.h"

namespace {

using qo::store::FileSet;
using qo::store::KeyDefinition;
using Clock = std::chrono::steady_clock;

// Makes one set of caller records in memory and puts it through three stores in turn, timing adds,
// finds by name, walks in name order and an index rebuild. MakeCallers and StoreKeysInRecord
// prepare the data, then RunService, RunSqlite and RunLmdb each fill a Figures from the same
// callers and the same probe list. Each run checks how many records its walk saw, so a short walk
// fails instead of looking fast. The key texts must be stored in the records before the first run,
// because the service's rebuild reads them back from there.
constexpr int32_t kRecordLength = 312;
// Length and whether duplicates are allowed, for keys 1 to 6. Only the name key is unique. The
// generated texts stay within these lengths: a name key takes 14 of its 25 characters and a date
// 14 of 20.
const KeyDefinition kKeys[] = {{25, false}, {20, true}, {18, true}, {10, true}, {10, true}, {10, true}};
const char* const kStates[] = {"TEXAS", "OHIO", "MAINE", "IOWA", "UTAH", "IDAHO", "NEVADA", "OREGON"};

struct Caller {
  std::vector<uint8_t> record;
  std::string keys[6];
};

// Padding on the left makes text order agree with number order for values that are not negative: "
// 9" sorts before "        10", while plain "9" would sort after "10".
std::string Right10(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d", value);
  return text;
}

// The caller record with name at 35, state at 125, counts at 265.., last-on at 283;
// key texts as the caller store builds them.
std::vector<Caller> MakeCallers(int count) {
  // A fixed seed gives a build the same callers on every run, so its figures can be compared.
  std::mt19937 engine(1992);
  auto rng = [&engine] { return static_cast<unsigned>(engine()); };
  std::vector<Caller> callers(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Caller& c = callers[static_cast<size_t>(i)];
    c.record.assign(kRecordLength, ' ');
    std::fill(c.record.begin(), c.record.begin() + 4, 0);
    char first[16], last[16];
    std::snprintf(first, sizeof first, "F%06u", rng() % 1000000);
    // At the default count 7919 shares no factor with 100,000, so the remainders are all different
    // yet out of order, and the adds do not arrive sorted by name. For i = 13 the product 102,947
    // leaves 2,947, giving L002947.
    std::snprintf(last, sizeof last, "L%06d", (i * 7919) % count);  // unique
    const std::string name = std::string(first) + " " + last;
    // The name is stored as a length byte followed by its text, the form KeyFromRecord reads back.
    c.record[35] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), c.record.begin() + 36);
    c.keys[0] = std::string(last) + first;
    char date[32];
    // Fields of fixed width, largest unit first, make text order the same as time order; days stop
    // at 28 so that the date exists in every month.
    std::snprintf(date, sizeof date, "%04u%02u%02u%02u%02u%02u", 1990 + rng() % 10, 1 + rng() % 12,
                  1 + rng() % 28, rng() % 24, rng() % 60, rng() % 60);
    c.keys[1] = date;
    c.keys[2] = kStates[rng() % 8];
    c.keys[3] = Right10(static_cast<int>(rng() % 50));
    c.keys[4] = Right10(static_cast<int>(rng() % 200));
    c.keys[5] = Right10(static_cast<int>(rng() % 1000));
  }
  return callers;
}

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Adds and finds are rates per second, while the other three are elapsed seconds; main turns the
// walks into rates when it prints.
struct Figures {
  double adds = 0, finds = 0, walk_s = 0, walk_locked_s = 0, rebuild_s = 0;
};

// Key texts live in the record's spare bytes for the rebuild's key builder.
void StoreKeysInRecord(Caller& c) {
  size_t at = 160;
  for (int k = 1; k < 6; ++k) {
    c.record[at] = static_cast<uint8_t>(c.keys[k].size());
    std::copy(c.keys[k].begin(), c.keys[k].end(), c.record.begin() + static_cast<std::ptrdiff_t>(at + 1));
    at += 1 + static_cast<size_t>(kKeys[k].length);
  }
}

// Must give the same text that was passed to AddKey, or the rebuilt indexes would differ from the
// first ones. Keys count from 1 here, as in the service.
std::string KeyFromRecord(std::span<const uint8_t> record, int key) {
  if (key == 1) {  // name: last name, then first name
    const std::string name(reinterpret_cast<const char*>(record.data()) + 36, record[35]);
    const size_t blank = name.find(' ');
    // "F000123 L002947" becomes "L002947F000123", with the blank dropped, just as MakeCallers
    // joins the two parts.
    return blank == std::string::npos ? name : name.substr(blank + 1) + name.substr(0, blank);
  }
  size_t at = 160;
  // Skips the slots before the wanted one: key 2 skips none and reads at 160, key 4 skips 21 and
  // 19 bytes and reads at 200.
  for (int k = 1; k < key - 1; ++k) at += 1 + static_cast<size_t>(kKeys[k].length);
  return std::string(reinterpret_cast<const char*>(record.data()) + at + 1, record[at]);
}

// Returns false so that a caller can report and leave in one statement. It reads the service's
// error number, so it should come before any further call to the service.
bool Fail(const char* what) {
  std::fprintf(stderr, "%s failed: IsamError %d\n", what, qo::store::IsamError());
  return false;
}

bool RunService(const std::string& dir, const std::vector<Caller>& callers,
                const std::vector<int>& probes, Figures& f) {
  using namespace qo::store;
  const std::string base = dir + "/USRSFIL";
  if (!CreateFileSet(base, kRecordLength, kKeys)) return Fail("CreateFileSet");
  FileSet* set = OpenFileSet(base, false);
  if (!set) return Fail("OpenFileSet");
  auto start = Clock::now();
  for (const Caller& c : callers) {
    if (!LockFileSet(set)) return Fail("LockFileSet");
    // The record goes in first because its number is what the six keys refer to; 0 means it was
    // not added.
    const int32_t ref = AddRecord(set, c.record);
    if (ref == 0) return Fail("AddRecord");
    for (int k = 0; k < 6; ++k)
      if (!AddKey(set, k + 1, ref, c.keys[k])) return Fail("AddKey");
    if (!UnlockFileSet(set)) return Fail("UnlockFileSet");
  }
  f.adds = static_cast<double>(callers.size()) / Seconds(start);

  std::vector<uint8_t> buffer(kRecordLength);
  start = Clock::now();
  for (int i : probes) {
    int32_t ref = 0;
    if (!FindKey(set, 1, &ref, callers[static_cast<size_t>(i)].keys[0])) return Fail("FindKey");
    if (!GetRecord(set, ref, buffer)) return Fail("GetRecord");
    benchmark::DoNotOptimize(buffer.data());
  }
  f.finds = static_cast<double>(probes.size()) / Seconds(start);

  // ClearKey puts the walk back at the front of the name key; without it the second walk would
  // carry on where the first one ended.
  auto walk = [&](double& seconds) {
    const auto from = Clock::now();
    ClearKey(set, 1);
    int32_t ref = 0;
    std::string text;
    size_t seen = 0;
    while (NextKey(set, 1, &ref, &text)) {
      if (!GetRecord(set, ref, buffer)) return Fail("GetRecord");
      ++seen;
    }
    seconds = Seconds(from);
    return seen == callers.size() || Fail("walk");
  };
  if (!walk(f.walk_s)) return false;
  // The same walk again, now with one shared lock held around all its calls, to show what locking
  // on each call costs.
  if (!LockFileSetShared(set) || !walk(f.walk_locked_s) || !UnlockFileSetShared(set))
    return Fail("walk under a shared lock");
  if (!CloseFileSet(set)) return Fail("CloseFileSet");

  start = Clock::now();
  // The set is closed before its indexes are rebuilt, and the reopening that checks the record
  // count falls outside the timed part.
  if (!RebuildFileSet(base, kRecordLength, kKeys, KeyFromRecord, nullptr)) return Fail("Rebuild");
  f.rebuild_s = Seconds(start);
  set = OpenFileSet(base, false);
  if (!set || UsedRecords(set) != static_cast<int32_t>(callers.size())) return Fail("reopen");
  CloseFileSet(set);
  return true;
}

bool Sql(sqlite3* db, const char* statement) {
  char* error = nullptr;
  if (sqlite3_exec(db, statement, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s: %s\n", statement, error ? error : "?");
  sqlite3_free(error);
  return false;
}

bool RunSqlite(const std::string& dir, const std::vector<Caller>& callers,
               const std::vector<int>& probes, Figures& f) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/callers.db").c_str(), &db) != SQLITE_OK) return false;
  // With synchronous off a commit does not wait for the disk. The indexes exist before the first
  // insert, so each add pays for updating all six.
  if (!Sql(db, "PRAGMA synchronous=OFF") ||
      !Sql(db, "CREATE TABLE callers(id INTEGER PRIMARY KEY, rec BLOB, k1 TEXT, k2 TEXT, "
               "k3 TEXT, k4 TEXT, k5 TEXT, k6 TEXT)") ||
      !Sql(db, "CREATE UNIQUE INDEX i1 ON callers(k1)") || !Sql(db, "CREATE INDEX i2 ON callers(k2)") ||
      !Sql(db, "CREATE INDEX i3 ON callers(k3)") || !Sql(db, "CREATE INDEX i4 ON callers(k4)") ||
      !Sql(db, "CREATE INDEX i5 ON callers(k5)") || !Sql(db, "CREATE INDEX i6 ON callers(k6)"))
    return false;
  // Prepared once, so that parsing the SQL stays out of the timed loops; each statement is reset
  // after use so it can be stepped again.
  sqlite3_stmt *insert = nullptr, *begin = nullptr, *commit = nullptr, *find = nullptr, *walk = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO callers(rec,k1,k2,k3,k4,k5,k6) VALUES(?,?,?,?,?,?,?)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  sqlite3_prepare_v2(db, "SELECT rec FROM callers WHERE k1=?", -1, &find, nullptr);
  sqlite3_prepare_v2(db, "SELECT rec FROM callers ORDER BY k1", -1, &walk, nullptr);
  auto start = Clock::now();
  for (const Caller& c : callers) {
    sqlite3_step(begin);
    sqlite3_reset(begin);
    // SQLITE_STATIC means that SQLite keeps the pointer and makes no copy; this holds because
    // callers outlives the statement. The record is parameter 1, so key k is bound at k + 2.
    sqlite3_bind_blob(insert, 1, c.record.data(), kRecordLength, SQLITE_STATIC);
    for (int k = 0; k < 6; ++k)
      sqlite3_bind_text(insert, k + 2, c.keys[k].data(), static_cast<int>(c.keys[k].size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) return Sql(db, "insert");
    sqlite3_reset(insert);
    if (sqlite3_step(commit) != SQLITE_DONE) return Sql(db, "commit");
    sqlite3_reset(commit);
  }
  f.adds = static_cast<double>(callers.size()) / Seconds(start);

  start = Clock::now();
  for (int i : probes) {
    const std::string& key = callers[static_cast<size_t>(i)].keys[0];
    sqlite3_bind_text(find, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(find) != SQLITE_ROW) return Sql(db, "find");
    // The blob pointer is valid until the statement is reset, so it is used before that.
    benchmark::DoNotOptimize(sqlite3_column_blob(find, 0));
    sqlite3_reset(find);
  }
  f.finds = static_cast<double>(probes.size()) / Seconds(start);

  start = Clock::now();
  size_t seen = 0;
  while (sqlite3_step(walk) == SQLITE_ROW) {
    benchmark::DoNotOptimize(sqlite3_column_blob(walk, 0));
    ++seen;
  }
  sqlite3_reset(walk);
  // The walk is a single SELECT and so a single read transaction; there is no separate per-record
  // form, and both columns show the same time.
  f.walk_s = f.walk_locked_s = Seconds(start);
  if (seen != callers.size()) return Sql(db, "walk");

  start = Clock::now();
  if (!Sql(db, "REINDEX")) return false;
  f.rebuild_s = Seconds(start);
  // sqlite3_close refuses to close a connection that still has unfinalized statements.
  for (sqlite3_stmt* s : {insert, begin, commit, find, walk}) sqlite3_finalize(s);
  sqlite3_close(db);
  return true;
}

// LMDB: records under their number, six index databases (the five that allow
// duplicates sorted by record number), no sync, as SQLite runs without one.
bool RunLmdb(const std::string& dir, const std::vector<Caller>& callers,
             const std::vector<int>& probes, Figures& f) {
  MDB_env* env = nullptr;
  const std::string path = dir + "/lmdb";
  std::filesystem::create_directory(path);
  if (mdb_env_create(&env) != 0) return false;
  // Both limits are set before the environment is opened. Seven named databases are used, the
  // records and six indexes, so 8 is enough; the map size, 2 GiB, caps how large the data can
  // grow.
  mdb_env_set_maxdbs(env, 8);
  mdb_env_set_mapsize(env, size_t{1} << 31);
  if (mdb_env_open(env, path.c_str(), MDB_NOSYNC, 0600) != 0) return false;
  MDB_dbi records = 0, index[6] = {};
  MDB_txn* txn = nullptr;
  mdb_txn_begin(env, nullptr, 0, &txn);
  mdb_dbi_open(txn, "records", MDB_CREATE | MDB_INTEGERKEY, &records);
  for (int k = 0; k < 6; ++k) {
    const std::string name = "key" + std::to_string(k + 1);
    // The name index holds one record number per text. In the others a text can have many, kept as
    // sorted integers of equal size: with 8 states and 100,000 callers, each state has about
    // 12,500.
    mdb_dbi_open(txn, name.c_str(), MDB_CREATE | (k == 0 ? 0 : MDB_DUPSORT | MDB_DUPFIXED | MDB_INTEGERDUP), &index[k]);
  }
  mdb_txn_commit(txn);
  // MDB_val has no const form, so the cast is needed to pass constant data; the value points at
  // the caller's memory and copies nothing.
  auto value = [](const void* data, size_t size) { return MDB_val{size, const_cast<void*>(data)}; };

  auto start = Clock::now();
  uint32_t id = 0;
  for (const Caller& c : callers) {
    ++id;
    if (mdb_txn_begin(env, nullptr, 0, &txn) != 0) return false;
    MDB_val key = value(&id, sizeof id), data = value(c.record.data(), c.record.size());
    if (mdb_put(txn, records, &key, &data, 0) != 0) return false;
    for (int k = 0; k < 6; ++k) {
      MDB_val text = value(c.keys[k].data(), c.keys[k].size()), ref = value(&id, sizeof id);
      if (mdb_put(txn, index[k], &text, &ref, 0) != 0) return false;
    }
    if (mdb_txn_commit(txn) != 0) return false;
  }
  f.adds = static_cast<double>(callers.size()) / Seconds(start);

  start = Clock::now();
  for (int i : probes) {
    const std::string& name = callers[static_cast<size_t>(i)].keys[0];
    mdb_txn_begin(env, nullptr, MDB_RDONLY, &txn);
    MDB_val text = value(name.data(), name.size()), ref{}, data{};
    // Two lookups per find: the name index gives the record number, which is then the key into the
    // records.
    if (mdb_get(txn, index[0], &text, &ref) != 0 || mdb_get(txn, records, &ref, &data) != 0) return false;
    benchmark::DoNotOptimize(data.mv_data);
    // The data points into the map and is valid while the transaction lasts. Aborting a read
    // transaction just ends it, as there is nothing to undo.
    mdb_txn_abort(txn);
  }
  f.finds = static_cast<double>(probes.size()) / Seconds(start);

  // A step along the key per read transaction: from the last key seen, the next.
  auto walk = [&](bool one_transaction) {
    const auto from = Clock::now();
    std::string last;
    size_t seen = 0;
    MDB_txn* read = nullptr;
    MDB_cursor* cursor = nullptr;
    if (one_transaction) {
      mdb_txn_begin(env, nullptr, MDB_RDONLY, &read);
      mdb_cursor_open(read, index[0], &cursor);
    }
    for (;;) {
      if (!one_transaction) {
        mdb_txn_begin(env, nullptr, MDB_RDONLY, &read);
        mdb_cursor_open(read, index[0], &cursor);
      }
      MDB_val text = value(last.data(), last.size()), ref{}, data{};
      int rc = 0;
      // The first step has no last key to search for, and LMDB does not accept an empty key, so it
      // asks for the first entry.
      if (seen == 0) {
        rc = mdb_cursor_get(cursor, &text, &ref, MDB_FIRST);
      } else if (one_transaction) {
        rc = mdb_cursor_get(cursor, &text, &ref, MDB_NEXT);
      } else {
        // MDB_SET_RANGE lands on the first key not below `last`, which is `last` itself since
        // nothing is deleted, so one more step reaches the next name. Names are unique, so no
        // entry is passed over.
        rc = mdb_cursor_get(cursor, &text, &ref, MDB_SET_RANGE);
        if (rc == 0) rc = mdb_cursor_get(cursor, &text, &ref, MDB_NEXT);
      }
      if (rc == 0) rc = mdb_get(read, records, &ref, &data);
      if (rc == 0) {
        benchmark::DoNotOptimize(data.mv_data);
        // Copied because the key's memory belongs to the transaction, which may end a few lines
        // below.
        last.assign(static_cast<const char*>(text.mv_data), text.mv_size);
        ++seen;
      }
      // Closes after every step in the one mode and just at the end in the other, so each cursor
      // and transaction is released once.
      if (!one_transaction || rc != 0) {
        mdb_cursor_close(cursor);
        mdb_txn_abort(read);
      }
      if (rc != 0) break;
    }
    return std::make_pair(Seconds(from), seen);
  };
  const auto each = walk(false);
  const auto whole = walk(true);
  f.walk_s = each.first;
  f.walk_locked_s = whole.first;
  if (each.second != callers.size() || whole.second != callers.size()) return false;

  // Rebuild: the six indexes emptied and filled again from the records.
  start = Clock::now();
  mdb_txn_begin(env, nullptr, 0, &txn);
  // The last argument, 0, empties a database but keeps it and its handle, so the puts below can
  // use index[k] again.
  for (int k = 0; k < 6; ++k) mdb_drop(txn, index[k], 0);
  MDB_cursor* cursor = nullptr;
  mdb_cursor_open(txn, records, &cursor);
  MDB_val key{}, data{};
  size_t n = 0;
  for (int rc = mdb_cursor_get(cursor, &key, &data, MDB_FIRST); rc == 0;
       rc = mdb_cursor_get(cursor, &key, &data, MDB_NEXT), ++n) {
    // Record numbers were given from 1 in the order of callers, and the integer key walks them in
    // that order, so the n-th record visited belongs to callers[n]. The key texts come from
    // memory, not from the record bytes.
    const Caller& c = callers[n];
    for (int k = 0; k < 6; ++k) {
      MDB_val text = value(c.keys[k].data(), c.keys[k].size());
      if (mdb_put(txn, index[k], &text, &key, 0) != 0) return false;
    }
  }
  mdb_cursor_close(cursor);
  if (mdb_txn_commit(txn) != 0) return false;
  f.rebuild_s = Seconds(start);
  mdb_env_close(env);
  return n == callers.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
  std::string dir = argc > 2 ? argv[2] : "";
  bool own_dir = false;
  if (dir.empty()) {
    char pattern[] = "/tmp/qo_bench_keyed_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    dir = pattern;
    own_dir = true;
  }
  std::vector<Caller> callers = MakeCallers(count);
  for (Caller& c : callers) StoreKeysInRecord(c);
  std::vector<int> probes(static_cast<size_t>(count));
  // Another fixed seed; the draws may repeat a caller, and all three stores look up the same
  // sequence.
  std::mt19937 rng(5);
  for (int& p : probes) p = static_cast<int>(rng() % static_cast<unsigned>(count));

  Figures service, sqlite, lmdb;
  // The first failure stops the later runs, and no table is printed then.
  const bool ok = RunService(dir, callers, probes, service) && RunSqlite(dir, callers, probes, sqlite) &&
                  RunLmdb(dir, callers, probes, lmdb);
  // A directory named on the command line is left in place with the stores' files in it.
  if (own_dir) std::filesystem::remove_all(dir);
  if (!ok) return 1;
  const double n = static_cast<double>(count);
  std::printf("%d caller records (312 bytes, six keys)\n", count);
  std::printf("%-40s %14s %14s %14s\n", "", "keyed service", "SQLite", "LMDB");
  std::printf("%-40s %14.0f %14.0f %14.0f\n", "adds per second", service.adds, sqlite.adds, lmdb.adds);
  std::printf("%-40s %14.0f %14.0f %14.0f\n", "finds by name per second", service.finds, sqlite.finds, lmdb.finds);
  // Seconds become a rate here: 100,000 records in 0.05 s print as 2,000,000.
  std::printf("%-40s %14.0f %14.0f %14.0f\n", "walk over the name key, records/s", n / service.walk_s,
              n / sqlite.walk_s, n / lmdb.walk_s);
  std::printf("%-40s %14.0f %14.0f %14.0f\n", "  the same in one lock / transaction", n / service.walk_locked_s,
              n / sqlite.walk_locked_s, n / lmdb.walk_locked_s);
  std::printf("%-40s %14.3f %14.3f %14.3f\n", "full rebuild, seconds", service.rebuild_s, sqlite.rebuild_s,
              lmdb.rebuild_s);
  return 0;
}
