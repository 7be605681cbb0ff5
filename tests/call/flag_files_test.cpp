// Flag file lines and the other-node searches.
#include "call/flag_files.h"

#include <gtest/gtest.h>

#include "harness/temp_dir.h"

namespace qo::call {
namespace {

TEST(FlagFiles, LinesAreExact) {
  EXPECT_EQ(NodeFlagLine('1'), "NODE1 should be running.  If it is not, kill this file!");
  EXPECT_EQ(ReindexFlagLine('2'), "NODE2 should be reindexing.  If it is not, kill this file!");
  EXPECT_EQ(CompressFlagLine('3'), "NODE3 should be compressing.  If it is not, kill this file!");
  EXPECT_EQ(EventFlagLine('1', "(Friday) 12/18/2026"),
            "(Friday) 12/18/2026 -- EVENT1 has already run.  If it hasn't, kill this file!");
}

TEST(FlagFiles, CreateWritesOneLineAndDeleteIgnoresMissing) {
  test::TempDir dir;
  CreateFlagFile(dir.path(), NodeFlagName('1'), NodeFlagLine('1'));
  EXPECT_EQ(dir.Read("NODE1.FLG"), "NODE1 should be running.  If it is not, kill this file!\r\n");
  DeleteFlagFile(dir.path(), NodeFlagName('1'));
  DeleteFlagFile(dir.path(), NodeFlagName('1'));
  EXPECT_FALSE(dir.Exists("NODE1.FLG"));
  EXPECT_EQ(FlagPath("/srv/bbs", "NODE1.FLG"), "/srv/bbs/NODE1.FLG");
  EXPECT_EQ(FlagPath("/srv/bbs/", "NODE1.FLG"), "/srv/bbs/NODE1.FLG");
}

TEST(FlagFiles, SearchesSkipOwnNodeAndNameTheOther) {
  test::TempDir dir;
  dir.Write("NODE1.FLG", "x");
  EXPECT_FALSE(OtherNodeRunning(dir.path(), '1'));
  dir.Write("node2.flg", "x");
  EXPECT_EQ(OtherNodeRunning(dir.path(), '1').value_or(""), "NODE2");
  dir.Write("REINDEX1.FLG", "x");
  EXPECT_FALSE(OtherNodeReindexing(dir.path(), '1'));
  EXPECT_EQ(OtherNodeReindexing(dir.path(), '2').value_or(""), "NODE1");
  dir.Write("COMPRES3.FLG", "x");
  EXPECT_EQ(OtherNodeCompressing(dir.path(), '1').value_or(""), "NODE3");
  EXPECT_EQ(OtherNodesRunningList(dir.path(), '1'), "NODE2               ");
}

// Nodes 10 to 35 are A to Z: their flags keep 8.3 names, the "?" searches find
// them, and a node's own flag is its own whatever the case on disk.
TEST(FlagFiles, LetteredNodesAreFoundAndKnowTheirOwn) {
  test::TempDir dir;
  CreateFlagFile(dir.path(), NodeFlagName('A'), NodeFlagLine('A'));
  EXPECT_EQ(dir.Read("NODEA.FLG"), "NODEA should be running.  If it is not, kill this file!\r\n");
  dir.Write("nodew.flg", "x");
  dir.Write("REINDEXZ.FLG", "x");
  EXPECT_EQ(OtherNodeRunning(dir.path(), 'W').value_or(""), "NODEA");
  EXPECT_EQ(OtherNodesRunningList(dir.path(), 'W'), "NODEA               ");
  EXPECT_EQ(OtherNodesRunningList(dir.path(), '1'), "NODEA               NODEW               ");
  EXPECT_EQ(OtherNodeReindexing(dir.path(), 'A').value_or(""), "NODEZ");
  EXPECT_FALSE(OtherNodeReindexing(dir.path(), 'Z'));
}

}  // namespace
}  // namespace qo::call
