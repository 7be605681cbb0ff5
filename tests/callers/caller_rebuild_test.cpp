// Re-indexing the caller file set: the REINDEX flag, the maintenance guard, the
// progress display, and the keys rebuilt from the records.
#include "callers/caller_rebuild.h"

#include "call/flag_files.h"
#include "lock_holder.h"
#include "store_fixture.h"

namespace qo::callers::testing {
namespace {

using Rebuild = StoreTest;

TEST_F(Rebuild, RebuildsEveryKeyAndRemovesItsFlag) {
  OpenStore();
  AddCaller("ANN ABLE");
  const int32_t bob = AddCaller("BOB BAKER");
  AddCaller("CAL COOK");
  call::CallerRecord gone;
  ASSERT_TRUE(UsrGetRec(bob, gone));
  ASSERT_TRUE(UsrLock());
  EXPECT_EQ(DeleteCallerKeys(gone, bob), 0);
  ASSERT_TRUE(UsrDeleteRec(bob));
  UsrFlushAndUnlock();

  EXPECT_TRUE(RebuildCallerIndexes(false));
  EXPECT_FALSE(dir().Exists("REINDEX1.FLG"));
  EXPECT_NE(Screen().find("Working on key --> "), std::string::npos);
  EXPECT_NE(Screen().find("   records read --> "), std::string::npos);
  ASSERT_NE(CallerFileSet(), nullptr);
  EXPECT_EQ(UsrUsedRecs(), 2);
  call::CallerRecord cal;
  cal.name = "CAL COOK";
  EXPECT_TRUE(FindCallerByName(cal));
  bool clean = false;
  const std::string report = CheckCallerDatabase(DataPath(), &clean);
  EXPECT_TRUE(clean) << report;
}

TEST_F(Rebuild, AskedAndDeclinedChangesNothing) {
  OpenStore();
  AddCaller("ANN ABLE");
  store::FileSet* before = CallerFileSet();
  Answer("Do you wish to Rebuild the User Database indexes? ", "N");
  EXPECT_FALSE(RebuildCallerIndexes(true));
  EXPECT_EQ(CallerFileSet(), before);
  EXPECT_EQ(Screen().find("Working on key"), std::string::npos);
}

TEST_F(Rebuild, GuardRefusesWhileAnotherNodeRuns) {
  config::CurrentSettings().net_type = config::NetType::kNovell;
  OpenStore();
  call::CreateFlagFile(DataPath(), call::NodeFlagName('2'), call::NodeFlagLine('2'));
  call::CreateFlagFile(DataPath(), call::NodeFlagName('1'), call::NodeFlagLine('1'));  // our own: not counted
  Answer("Press ENTER to continue", "\r");
  EXPECT_FALSE(RebuildCallerIndexes(false));
  EXPECT_NE(Sent().find("\r\nNODE2 is running - operation aborted!\r\n\r\n"), std::string::npos) << Sent();
  EXPECT_FALSE(dir().Exists("REINDEX1.FLG"));
  EXPECT_EQ(Screen().find("Working on key"), std::string::npos);

  // Without a NETTYPE the guard does not look.
  config::CurrentSettings().net_type = config::NetType::kNone;
  EXPECT_TRUE(RebuildCallerIndexes(false));
}

TEST_F(Rebuild, GuardNamesANodeThatIsReindexing) {
  config::CurrentSettings().net_type = config::NetType::kNovell;
  OpenStore();
  call::CreateFlagFile(DataPath(), call::ReindexFlagName('3'), call::ReindexFlagLine('3'));
  Answer("Press ENTER to continue", "\r");
  EXPECT_FALSE(RebuildCallerIndexes(false));
  EXPECT_NE(Sent().find("NODE3 is reindexing - operation aborted!\r\n\r\n"), std::string::npos) << Sent();
}

TEST_F(Rebuild, CheckReportsDamage) {
  OpenStore();
  AddCaller("ANN ABLE");
  CloseDatabases();
  // The record's name changes behind the index's back: key 1 no longer matches.
  std::string data = dir().Read("USRSFIL.DAT");
  const size_t at = data.find("ANN ABLE");
  ASSERT_NE(at, std::string::npos);
  data[at] = 'Z';
  dir().Write("USRSFIL.DAT", data);
  bool clean = true;
  const std::string report = CheckCallerDatabase(DataPath(), &clean);
  EXPECT_FALSE(clean);
  EXPECT_FALSE(report.ends_with("OK\n")) << report;
}

// A record without its name key: the key lost by hand, or a second record of one
// name (as two nodes adding a name at once left it). The key's count is short of
// the records in use, and the check names the record.
TEST_F(Rebuild, CheckReportsARecordMissingFromTheNameKey) {
  OpenStore();
  const int32_t ann = AddCaller("ANN ABLE");
  AddCaller("BOB BAKER");
  ASSERT_TRUE(UsrLock());
  ASSERT_TRUE(UsrDeleteKey(1, ann, "ABLEANN"));
  UsrFlushAndUnlock();
  bool clean = true;
  std::string report = CheckCallerDatabase(DataPath(), &clean);
  EXPECT_FALSE(clean);
  EXPECT_NE(report.find("key 1: 1 entries"), std::string::npos) << report;
  EXPECT_NE(report.find("key 1 holds fewer entries than records in use (1 entries, 2 records)"), std::string::npos)
      << report;
  EXPECT_NE(report.find("key 1: record 1 has no item (its key is \"ABLEANN\")"), std::string::npos) << report;

  ASSERT_TRUE(UsrLock());
  ASSERT_TRUE(UsrAddKey(1, ann, "ABLEANN"));
  call::CallerRecord twin = call::NewCallerRecord(10, 60);
  twin.name = "BOB BAKER";
  const int32_t second = UsrAddRec(twin);
  ASSERT_GT(second, 0);
  for (int key = 2; key <= call::kCallerKeyCount; ++key) ASSERT_TRUE(UsrAddKey(key, second, call::CallerKeyText(twin, key)));
  UsrFlushAndUnlock();
  report = CheckCallerDatabase(DataPath(), &clean);
  EXPECT_FALSE(clean);
  EXPECT_NE(report.find("3 records in use"), std::string::npos) << report;
  EXPECT_NE(report.find("key 1 holds fewer entries than records in use (2 entries, 3 records)"), std::string::npos)
      << report;
  EXPECT_NE(report.find("key 1: record 3 has no item: its key \"BAKERBOB\" is filed for record 2 alone"),
            std::string::npos)
      << report;
}

TEST_F(Rebuild, AFailedRebuildEndsTheProgramWithoutItsFlags) {
  OpenStore();
  AddCaller("ANN ABLE");
  call::CreateFlagFile(DataPath(), call::NodeFlagName('1'), call::NodeFlagLine('1'));
  // Another process holding the set makes the rebuild fail.
  LockHolder holder(call::CallerFileSetPath(DataPath()));
  ASSERT_TRUE(holder.locked());
  Answer("Press ENTER to continue", "\r");
  EXPECT_EXIT(RebuildCallerIndexes(false), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(dir().Exists("NODE1.FLG"));
  EXPECT_FALSE(dir().Exists("REINDEX1.FLG"));
  EXPECT_NE(Log().find("!!! IsamError: "), std::string::npos) << Log();
  holder.Release();
  call::CallerRecord ann;
  ann.name = "ANN ABLE";
  EXPECT_TRUE(FindCallerByName(ann));  // the data survived
}

}  // namespace
}  // namespace qo::callers::testing
