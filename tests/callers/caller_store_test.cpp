// Caller store over a real keyed file set: open and create, find/add/save with every
// key checked, the write guard, the mass updates, and the busy-retry rule against a
// second process that holds the file-set lock.
#include <cstdio>

#include <fmt/format.h>

#include "callers/busy_retry.h"
#include "callers/caller_rebuild.h"
#include "callers/caller_show.h"
#include "callers/store_reports.h"
#include "lock_holder.h"
#include "platform/host.h"
#include "platform/positioned_file.h"
#include "store_fixture.h"

namespace qo::callers::testing {
namespace {

// Runs the caller store against real files and judges it by return values, by the text on screen,
// line and log, and by reading records back. A typical test opens the store, adds callers, keeps
// their references, acts, and lets CheckCallerDatabase compare the keys with the records. Changes
// made in several steps go between UsrLock and UsrFlushAndUnlock. The busy tests let a second
// process hold the set, and they queue the answers before the call, because the call itself asks
// this question and waits.
constexpr const char* kQuestion = "The file is temporarily busy.  Try again? ";

using StoreOps = StoreTest;

TEST_F(StoreOps, OpenCreatesBothFileSets) {
  OpenStore();
  EXPECT_NE(Screen().find("Please wait - creating caller database..."), std::string::npos);
  EXPECT_NE(Screen().find("Please wait - creating message database..."), std::string::npos);
  EXPECT_TRUE(dir().Exists("USRSFIL.DAT"));
  EXPECT_TRUE(dir().Exists("MAILFIL.DAT"));
  // Record lengths and key counts describe the files on disk, so a change to a record's layout or
  // its keys shows up here.
  EXPECT_EQ(store::RecordLength(MessageFileSet()), 2170);
  EXPECT_EQ(store::KeyCount(MessageFileSet()), 2);
  EXPECT_EQ(store::RecordLength(CallerFileSet()), 312);
  EXPECT_EQ(store::KeyCount(CallerFileSet()), 6);
  CloseDatabases();
  EXPECT_EQ(CallerFileSet(), nullptr);

  // Clears the first open's messages, which would otherwise satisfy the search for "Please wait"
  // below.
  h_.console().Clear();
  OpenStore();  // a second open creates nothing
  EXPECT_EQ(Screen().find("Please wait"), std::string::npos);
}

TEST_F(StoreOps, OpenFailureIsReportedAndLeavesNothingOpen) {
  const std::string missing = dir().Join("no-such-dir");
  // The path is changed after the fixture's setup and before any open, so the caller set is the
  // first thing to fail.
  config::CurrentSettings().data_path = missing;
  EXPECT_FALSE(OpenDatabases(config::NetType::kNone, true));
  EXPECT_NE(Screen().find("*** Error Opening " + missing + "/USRSFIL.DIA ***"), std::string::npos) << Screen();
  EXPECT_NE(Screen().find("*** IsamError:      10140 ***"), std::string::npos);
  EXPECT_NE(Screen().find("*** no such file or directory (errno 2) ***"), std::string::npos);
  EXPECT_EQ(CallerFileSet(), nullptr);
  // The message set must not stay open on its own when the caller set fails.
  EXPECT_EQ(MessageFileSet(), nullptr);
}

// A caller file the node's user may not write: the file and the reason, on the
// local screen and in the log.
TEST_F(StoreOps, AFileThatCannotBeOpenedIsNamedWithTheReason) {
  OpenStore();
  CloseDatabases();
  platform::FaultyPositionedFiles faulty(platform::CurrentPositionedFiles());
  platform::InstallPositionedFiles(&faulty);
  // Only opens of the data file fail. The ISAM code is the same 10140 as for a missing directory,
  // so the errno line is what tells the two causes apart.
  faulty.FailOpens("USRSFIL.DAT", EACCES);
  EXPECT_FALSE(OpenDatabases(config::NetType::kNone, true));
  // Removes the pointer to the local object before it goes out of scope. The check above is an
  // EXPECT, because an ASSERT would return early and skip this line.
  platform::InstallPositionedFiles(nullptr);
  for (const std::string& line : {"*** Error Opening " + dir().Join("USRSFIL.DAT") + " ***",
                                  std::string("*** IsamError:      10140 ***"),
                                  std::string("*** permission denied (errno 13) ***")}) {
    EXPECT_NE(Screen().find(line), std::string::npos) << line << "\n" << Screen();
    EXPECT_NE(Log().find(line), std::string::npos) << line << "\n" << Log();
  }
  EXPECT_EQ(CallerFileSet(), nullptr);
}

TEST_F(StoreOps, OpenWaitsWhileAnotherNodeHoldsTheSetThenReports) {
  OpenStore();
  CloseDatabases();
  LockHolder holder(call::CallerFileSetPath(DataPath()));
  ASSERT_TRUE(holder.locked());
  const int64_t start = h_.NowMs();
  EXPECT_FALSE(OpenDatabases(config::NetType::kNone, true));
  EXPECT_GE(h_.NowMs() - start, 10'000);  // waited for ten seconds, and only then the report
  // The upper bound catches a second full wait, for example one for each file set, which would
  // come to 20,000 ms.
  EXPECT_LT(h_.NowMs() - start, 10'100);
  EXPECT_NE(Screen().find("*** IsamError:      10355 ***"), std::string::npos) << Screen();
  // With the holder gone the same open succeeds, so the failure above left nothing behind that
  // blocks the set.
  holder.Release();
  OpenStore();

  // A node that lets go within the wait: the open goes through, nothing reported.
  CloseDatabases();
  h_.console().Clear();
  LockHolder writer(call::CallerFileSetPath(DataPath()));
  ASSERT_TRUE(writer.locked());
  h_.Then([] {});  // released at the open's first pause: the nine seconds count from there
  // Nine seconds lies inside the ten-second wait, so the open must still be trying when the lock
  // is released.
  h_.After(9'000).Then([&] { writer.Release(); });
  const int64_t again = h_.NowMs();
  EXPECT_TRUE(OpenDatabases(config::NetType::kNone, true));
  // The lower bound proves that the open really waited and did not get past the other process's
  // lock.
  EXPECT_GE(h_.NowMs() - again, 9'000);
  EXPECT_EQ(Screen().find("IsamError"), std::string::npos) << Screen();
}

TEST_F(StoreOps, UnusableIndexIsRebuiltAtOpen) {
  OpenStore();
  AddCaller("JOHN SMITH");
  AddCaller("MARY JONES");
  CloseDatabases();
  // Removes the index while the set is closed. The data file alone has to be enough to restore the
  // keys.
  ASSERT_EQ(std::remove(dir().Join("USRSFIL.IX").c_str()), 0);
  OpenStore();
  EXPECT_NE(Screen().find("Please wait - reindexing caller database..."), std::string::npos);
  call::CallerRecord wanted;
  wanted.name = "MARY JONES";
  EXPECT_TRUE(FindCallerByName(wanted));
  bool clean = false;
  // The lookup above tries one name only; this compares all the keys with the records.
  const std::string report = CheckCallerDatabase(DataPath(), &clean);
  EXPECT_TRUE(clean) << report;
}

TEST_F(StoreOps, FindAddSaveRoundTripKeepsEveryKey) {
  OpenStore();
  // Mary is added first, so John is not the first record and a lookup that merely returns the
  // first one fails.
  const int32_t mary = AddCaller("MARY JONES");
  const int32_t john = AddCaller("JOHN SMITH");

  call::CallerRecord current;
  current.name = "  JOHN SMITH ";  // blanks around are not part of the key
  int32_t found_at = 0;
  // The name in the record is the search input; on success the whole record is overwritten with
  // the stored one, including the name without its blanks.
  ASSERT_TRUE(FindCallerByName(current, &found_at));
  EXPECT_EQ(found_at, john);
  EXPECT_EQ(current.name, "JOHN SMITH");
  EXPECT_EQ(current.password, "PW2");
  call::CallerRecord nobody;
  nobody.name = "NOBODY HERE";
  EXPECT_FALSE(FindCallerByName(nobody));

  // Fixes the time that the save stamps into the record, so the date key's text can be written out
  // below.
  clock().SetLocal({2027, 3, 4, 5, 6, 7, 0, 4});
  current.uploads = 7;
  current.downloads = 12;
  current.logons = 3;
  current.state = "TEXAS";
  ASSERT_TRUE(SaveCurrentCaller(current, 25, true));
  // The save updates the caller's copy as well as the file: both stamps take the clock's time, and
  // the 25 passed in becomes the used minutes.
  EXPECT_EQ(current.last_on, (call::DateWords{2027, 3, 4, 5, 6, 7}));
  EXPECT_EQ(current.changed, current.last_on);
  EXPECT_EQ(current.used_minutes, 25);
  // The save takes the lock itself, so it must also give it back; a lock left held would keep
  // other nodes out.
  EXPECT_FALSE(store::IsLockedByMe(CallerFileSet()));

  call::CallerRecord stored;
  ASSERT_TRUE(UsrGetRec(john, stored));
  // Compares whole records, so a field changed only in memory or only on disk is caught.
  EXPECT_EQ(stored, current);

  // Each key finds the saved record under its new text, and the old texts are gone.
  struct KeyCase {
    int key;
    std::string text;
    int32_t want;  // 0: not found
  };
  // Key 1 is last name then first name. The date 2027-3-4 5:06:07 becomes "20270304050607". Counts
  // are right-aligned in ten columns, so 7 is nine blanks and a 7, and text order equals number
  // order. The row that wants 0 catches a save that adds the new key but leaves the old one.
  const KeyCase keys[] = {
      {1, "SMITHJOHN", john},         {2, "20270304050607", john}, {2, "000000000000", mary},
      {3, "TEXAS", john},             {3, "OREGON", mary},          {4, "         7", john},
      {4, "         2", 0},           {5, "        12", john},      {6, "         3", john},
  };
  for (const KeyCase& k : keys) {
    int32_t reference = 0;
    const bool found = UsrFindKey(k.key, &reference, k.text);
    EXPECT_EQ(found ? reference : 0, k.want) << "key " << k.key << " \"" << k.text << "\"";
  }

  bool clean = false;
  const std::string report = CheckCallerDatabase(DataPath(), &clean);
  EXPECT_TRUE(clean) << report;
  EXPECT_NE(report.find("2 records in use"), std::string::npos) << report;
  // Each record has one entry in each key, so two records give two entries.
  EXPECT_NE(report.find("key 6: 2 entries"), std::string::npos) << report;
}

TEST_F(StoreOps, SaveWithoutAStoredRecordWritesNothing) {
  OpenStore();
  const int32_t mary = AddCaller("MARY JONES");
  // The record is built in memory and never added. The save gets no reference, so it has no slot
  // to write this record to.
  call::CallerRecord stranger = call::NewCallerRecord(0, 60);
  stranger.name = "NOT STORED";
  EXPECT_FALSE(SaveCurrentCaller(stranger, 1, true));
  EXPECT_NE(Log().find("SaveCurrentCaller() Failed - Please notify Sysop!"), std::string::npos);
  EXPECT_EQ(UsrUsedRecs(), 1);
  call::CallerRecord still;
  // Mary's is the only slot in use, so a save that wrote to a wrong place would show here.
  ASSERT_TRUE(UsrGetRec(mary, still));
  EXPECT_EQ(still.name, "MARY JONES");
  EXPECT_TRUE(CheckCallerDatabase(DataPath()).ends_with("OK\n"));
}

TEST_F(StoreOps, WriteGuardRefusesWritesWithoutTheLock) {
  // Set before the open, so the store works in network mode from the start.
  config::CurrentSettings().net_type = config::NetType::kNovell;
  OpenStore();
  const int32_t john = AddCaller("JOHN SMITH");  // under the lock: passes the guard
  call::CallerRecord r;
  ASSERT_TRUE(UsrGetRec(john, r));

  r.logons = 99;
  EXPECT_FALSE(UsrPutRec(john, r));
  // The failure value differs by call: UsrAddRec returns reference 0, the put and the delete
  // return false.
  EXPECT_EQ(UsrAddRec(r), 0);
  EXPECT_FALSE(UsrDeleteRec(john));
  // The key calls return how many keys failed, so 0 is success and 6 means that all six were
  // refused.
  EXPECT_EQ(DeleteCallerKeys(r, john), 6);
  const std::string log = Log();
  for (const char* text : {"UsrPutRec() Failed - Please notify Sysop!", "UsrAddRec() Failed - Please notify Sysop!",
                           "UsrDeleteRec() Failed - Please notify Sysop!",
                           "DeleteusrKey() failed - please notify the SysOp!", "!!! IsamError: ", "--> MaxAvail = "})
    EXPECT_NE(log.find(text), std::string::npos) << text;
  EXPECT_EQ(AddCallerKeys(r, john), 6);
  EXPECT_NE(Log().find("UsrAddKey() Failed - Please notify Sysop!"), std::string::npos);
  EXPECT_NE(Log().find("*** Error "), std::string::npos);

  call::CallerRecord unchanged;
  ASSERT_TRUE(UsrGetRec(john, unchanged));
  // The copy in memory holds 99 logons; 0 on disk shows that the refused put wrote nothing.
  EXPECT_EQ(unchanged.logons, 0);
  EXPECT_TRUE(CheckCallerDatabase(DataPath()).ends_with("OK\n"));

  // The save takes the lock itself and goes through.
  EXPECT_TRUE(SaveCurrentCaller(r, 3, true));
  // The copy still carried 99 logons, so finding 99 on disk now proves that the save reached the
  // file.
  ASSERT_TRUE(UsrGetRec(john, unchanged));
  EXPECT_EQ(unchanged.logons, 99);
}

TEST_F(StoreOps, WithDebugTheFailureIsShownAndWaitsForEnter) {
  config::CurrentSettings().net_type = config::NetType::kNovell;
  config::CurrentSettings().debug = true;
  OpenStore();
  const int32_t john = AddCaller("JOHN SMITH");
  call::CallerRecord r;
  ASSERT_TRUE(UsrGetRec(john, r));
  // Queued before the failing put, because the put itself waits for ENTER before it returns.
  Answer("Press ENTER to continue", "\r");
  EXPECT_FALSE(UsrPutRec(john, r));
  EXPECT_NE(Sent().find("\r\nUsrPutRec() Failed - Please notify Sysop!\r\nIsamError: "), std::string::npos) << Sent();
  EXPECT_NE(Sent().find("\a\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(AllAnswered());

  // The busy report is logged too with DEBUG.
  Answer("Press ENTER to continue", "\r");
  // The code passed in names the place that gave up and appears in the message, so a report can be
  // traced to its call.
  BusyReport("UF1");
  EXPECT_NE(Log().find("The file is busy (UF1) - operation aborted!"), std::string::npos);
}

TEST_F(StoreOps, KeyFailureNamesKeyTextAndCaller) {
  OpenStore();
  const int32_t john = AddCaller("JOHN SMITH");
  call::CallerRecord twin;
  ASSERT_TRUE(UsrGetRec(john, twin));
  ASSERT_TRUE(UsrLock());
  // The second record goes in although the name is taken: uniqueness is enforced by the keys, not
  // by the record itself.
  const int32_t second = UsrAddRec(twin);
  // Key 1 allows no duplicates; the other five still go in.
  EXPECT_EQ(AddCallerKeys(twin, second), 1);
  UsrFlushAndUnlock();
  // The log line carries the error code, the key number, the key text, the file and the caller,
  // enough to find the clash without the data.
  EXPECT_NE(Log().find("*** Error 10230 Idx(1) Adding \"SMITHJOHN\" to USRSFIL for JOHN SMITH ***"),
            std::string::npos)
      << Log();
}

TEST_F(StoreOps, SetLastReadForAllSkipsFreedSlots) {
  OpenStore();
  const int32_t a = AddCaller("ANN ABLE");
  const int32_t b = AddCaller("BOB BAKER");
  // Cal comes after the slot that is freed below, so the walk has to pass the gap to reach him.
  const int32_t c = AddCaller("CAL COOK");
  call::CallerRecord gone;
  ASSERT_TRUE(UsrGetRec(b, gone));
  ASSERT_TRUE(UsrLock());
  // The keys go first, while the record's contents are at hand, because the key texts are built
  // from them. The lock covers both steps, so no other node sees one without the other.
  EXPECT_EQ(DeleteCallerKeys(gone, b), 0);
  ASSERT_TRUE(UsrDeleteRec(b));
  UsrFlushAndUnlock();

  clock().SetLocal({2027, 1, 2, 3, 4, 5, 0, 6});
  call::CallerRecord current;
  // The record in memory is updated along with the file; otherwise its next save would write the
  // old number back.
  EXPECT_TRUE(SetLastReadForAll(77, &current));
  EXPECT_EQ(current.last_msg_read, 77);
  for (int32_t reference : {a, c}) {
    call::CallerRecord r;
    ASSERT_TRUE(UsrGetRec(reference, r));
    EXPECT_EQ(r.last_msg_read, 77);
    EXPECT_EQ(r.changed, (call::DateWords{2027, 1, 2, 3, 4, 5}));
  }
  // A walk that wrote into the freed slot could bring it back into use, so the count must still be
  // 2.
  EXPECT_EQ(UsrUsedRecs(), 2);
  EXPECT_TRUE(CheckCallerDatabase(DataPath()).ends_with("OK\n"));
}

TEST_F(StoreOps, DeleteCallersBySecurityMarksOldCallersOfTheListedLevels) {
  OpenStore();
  // Six months back from this date gives the cut-off 2026-06-18 12:00:00. Ann was last on before
  // it and Ben after it, and Cat is old enough but has another level.
  clock().SetLocal({2026, 12, 18, 12, 0, 0, 0, 5});
  const int32_t old5 = AddCaller("ANN OLD", 5, {2026, 1, 1, 0, 0, 0});
  const int32_t recent5 = AddCaller("BEN RECENT", 5, {2026, 11, 30, 0, 0, 0});
  const int32_t old10 = AddCaller("CAT OLD", 10, {2026, 1, 1, 0, 0, 0});
  // Added without a date, so this caller was never on and counts as older than any cut-off.
  const int32_t never5 = AddCaller("DAN NEVER", 5);
  // Name key "0X" sorts before "A": the walk starts at the first key all the same.
  const int32_t before_a = AddCaller("X 0", 5, {2020, 1, 1, 0, 0, 0});

  // Reads the record from the file on each call, so it sees the marks and not an earlier copy.
  auto deleted = [&](int32_t reference) {
    call::CallerRecord r;
    EXPECT_TRUE(UsrGetRec(reference, r));
    return r.deleted;
  };
  // Three match: Ann, Dan and the one whose key sorts first.
  EXPECT_EQ(DeleteCallersBySecurity(6, config::SingleLevel(5)), 3);
  EXPECT_TRUE(deleted(old5));
  EXPECT_TRUE(deleted(never5));
  EXPECT_TRUE(deleted(before_a));
  EXPECT_FALSE(deleted(recent5));
  EXPECT_FALSE(deleted(old10));

  config::SecurityList both;
  both.count = 2;
  // The levels are not in ascending order, so the list must work without being sorted.
  both.levels[0] = 10;
  both.levels[1] = 5;
  // The result counts the callers that match, not the new marks: three of the five were marked by
  // the call before.
  EXPECT_EQ(DeleteCallersBySecurity(0, both), 5);  // any age
  EXPECT_TRUE(deleted(recent5));
  EXPECT_TRUE(deleted(old10));
  EXPECT_EQ(UsrUsedRecs(), 5);  // marked, not freed
}

TEST(SecurityCutOff, MonthsBorrowWholeYears) {
  struct Case {
    platform::LocalTime today;
    int months;
    const char* want;
  };
  // Day and time pass through unchanged. March less 6 months is -3, and adding 12 gives month 9 of
  // 2025. March less 27 is -24; two years bring it to 0, which is no month, so a third year is
  // borrowed and the result is month 12 of 2023.
  const Case cases[] = {
      {{2026, 12, 18, 9, 30, 5, 0, 5}, 6, "20260618093005"},
      {{2026, 3, 18, 9, 30, 5, 0, 3}, 6, "20250918093005"},
      {{2026, 3, 1, 0, 0, 0, 0, 0}, 3, "20251201000000"},
      {{2026, 3, 1, 0, 0, 0, 0, 0}, 27, "20231201000000"},
      {{2026, 3, 1, 0, 0, 0, 0, 0}, 0, "20260301000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(SecurityCutOffKey(c.today, c.months), c.want) << c.months;
}

// ---- Busy retry against another process -------------------------------------------

class BusyStore : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    OpenStore();
    // The caller has to be stored before a test starts a holder, since adding needs the lock.
    AddCaller("JOHN SMITH");
    current_.name = "JOHN SMITH";
    ASSERT_TRUE(FindCallerByName(current_));
    store::SetShareRetry(0, 0);  // every refused lock reaches the retry rule at once
  }
  // Loaded from the file, so its name has a stored record and a failing save can only be due to
  // the lock.
  call::CallerRecord current_;
};

TEST_F(BusyStore, AsksAfter75RetriesAndGivesTheBusyReportOnN) {
  LockHolder holder(call::CallerFileSetPath(DataPath()));
  ASSERT_TRUE(holder.locked());
  Answer(kQuestion, "N");
  Answer("Press ENTER to continue", "\r");
  EXPECT_FALSE(SaveCurrentCaller(current_, 5, true));
  // With the limit of 75 this is 77 tries.
  EXPECT_EQ(LastRetriedCallTries(), 1 + kRetryLimit + 1);  // first try, 75 on its own, one asked
  EXPECT_EQ(Count(Sent(), kQuestion), 1u);
  EXPECT_NE(Sent().find("The file is busy (UF5) - operation aborted!\r\n\r\n"), std::string::npos) << Sent();
  // Both the question and the ENTER prompt after the busy report must have been reached.
  EXPECT_TRUE(AllAnswered());

  holder.Release();  // the other node is done: the same save goes through
  EXPECT_TRUE(SaveCurrentCaller(current_, 5, true));
}

TEST_F(BusyStore, YesTriesAgainAndAsksAgain) {
  LockHolder holder(call::CallerFileSetPath(DataPath()));
  ASSERT_TRUE(holder.locked());
  Answer(kQuestion, "Y");
  Answer(kQuestion, "N");
  Answer("Press ENTER to continue", "\r");
  EXPECT_FALSE(SaveCurrentCaller(current_, 5, true));
  // 78 tries, one more than with a single question: each question put to the caller accounts for
  // one try.
  EXPECT_EQ(LastRetriedCallTries(), 1 + kRetryLimit + 2);
  EXPECT_EQ(Count(Sent(), kQuestion), 2u);
}

TEST_F(BusyStore, WithoutACallerGivesUpAfter75More) {
  // Without a carrier nobody can answer, so the retry rule must end by itself.
  h_.line().DropCarrier();
  LockHolder holder(call::CallerFileSetPath(DataPath()));
  ASSERT_TRUE(holder.locked());
  EXPECT_FALSE(SaveCurrentCaller(current_, 5, true));
  // Two rounds of one try and 75 retries, 2 * 76 = 152, where the second round takes the place of
  // the question.
  EXPECT_EQ(LastRetriedCallTries(), 2 * (1 + kRetryLimit));
  EXPECT_EQ(Count(Screen(), kQuestion), 0u);
  EXPECT_NE(Screen().find("The file is busy (UF5) - operation aborted!"), std::string::npos);
}

TEST_F(BusyStore, SetLastReadGivesUpWithItsBusyReport) {
  // While another node writes, even the file length cannot be read: UF6.
  h_.line().DropCarrier();
  LockHolder holder(call::CallerFileSetPath(DataPath()));
  ASSERT_TRUE(holder.locked());
  // A null pointer is allowed here: there is then no record in memory to bring up to date.
  EXPECT_FALSE(SetLastReadForAll(5, nullptr));
  EXPECT_NE(Screen().find("The file is busy (UF6) - operation aborted!"), std::string::npos) << Screen();
  holder.Release();
  // Reads the record again only after the release, because the lookup needs the file as well.
  ASSERT_TRUE(FindCallerByName(current_));
  EXPECT_EQ(current_.last_msg_read, 0);
}

// Another node walking the file (a shared hold): the file length still reads, the
// lock for the writes does not.
TEST_F(BusyStore, SetLastReadThatCannotLockGivesUF7) {
  h_.line().DropCarrier();
  // The second argument asks for a shared hold, which lets others read but refuses the lock for
  // writing.
  LockHolder walker(call::CallerFileSetPath(DataPath()), true);
  ASSERT_TRUE(walker.locked());
  EXPECT_FALSE(SetLastReadForAll(5, &current_));
  // The count belongs to the last call that was retried, here the lock for the writes.
  EXPECT_EQ(LastRetriedCallTries(), 2 * (1 + kRetryLimit));
  EXPECT_NE(Screen().find("The file is busy (UF7) - operation aborted!"), std::string::npos) << Screen();
  // No UF6 means that reading the length got through, so the failure is the lock's alone.
  EXPECT_EQ(Screen().find("UF6"), std::string::npos);
  walker.Release();
  ASSERT_TRUE(FindCallerByName(current_));
  EXPECT_EQ(current_.last_msg_read, 0);
}

TEST_F(BusyStore, DeleteByRecordNumberThatCannotMarkGivesUF3) {
  call::CurrentSession().sysop_rights = true;
  // Added before the shared hold begins, since the hold would refuse the lock for adding.
  const int32_t bob = AddCaller("BOB BAKER");
  LockHolder walker(call::CallerFileSetPath(DataPath()), true);
  ASSERT_TRUE(walker.locked());
  // The record can be read and shown under the shared hold, so the dialogue gets as far as the
  // delete question; only the mark needs the lock.
  Answer("Enter Record Number: ", std::to_string(bob) + "\r");
  Answer("Delete this record? ", "Y");
  Answer(kQuestion, "N");
  Answer("Press ENTER to continue", "\r");
  EXPECT_FALSE(DeleteCallerByRecordNumber());
  EXPECT_TRUE(AllAnswered());
  // The announcement is sent before the mark is attempted, so it appears even though the delete
  // then fails.
  EXPECT_NE(Sent().find("Deleting Record Number " + std::to_string(bob)), std::string::npos);
  EXPECT_NE(Sent().find("The file is busy (UF3) - operation aborted!\r\n\r\n"), std::string::npos) << Sent();
  walker.Release();
  call::CallerRecord r;
  ASSERT_TRUE(UsrGetRec(bob, r));
  EXPECT_FALSE(r.deleted);
}

}  // namespace
}  // namespace qo::callers::testing

namespace qo::callers::testing {
namespace {

using InitReport = StoreTest;

// The record manager could not start: what the SysOp reads, what the log keeps.
TEST_F(InitReport, ShowsTheMemoryAndTheCodeAndLogsIt) {
  struct Case {
    int code;
    bool pages_line;
  };
  // Only the out-of-memory code brings the line about index pages; the host error must leave it
  // out.
  for (const Case c : {Case{store::kIsamNoMemory, true}, Case{store::kIsamHostError, false}}) {
    SCOPED_TRACE(c.code);
    InitFailureReport(c.code, 12);
    const std::string screen = Screen();
    EXPECT_NE(screen.find("Error Initializing Btree!"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Available memory is "), std::string::npos) << screen;
    EXPECT_NE(screen.find(" bytes"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Available Index Pages is 12 bytes") != std::string::npos, c.pages_line) << screen;
    // Codes are right-aligned in ten columns, so a five-digit code is preceded by five blanks.
    const std::string code = fmt::format("{:>10}", c.code);
    EXPECT_NE(screen.find("IsamError: " + code), std::string::npos) << screen;
    EXPECT_NE(Log().find("!!! IsamError: " + code + " !!!\r\n"), std::string::npos) << Log();
    // Clears the screen for the next pass, whose check that the pages line is absent would
    // otherwise find this pass's text. The log may keep growing, because its check looks for the
    // code itself.
    platform::CurrentHost().console->Clear();
  }
}

}  // namespace
}  // namespace qo::callers::testing
