// Flag file lines, the other-node searches and the running node's hold on its flag.
#include "call/flag_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "harness/temp_dir.h"
#include "platform/positioned_file.h"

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

namespace qo::call {
namespace {

// A running node holds its NODEn.FLG: a second node of the same number is refused
// and cannot delete it; the flag of a node that died (nobody holds it) is taken over.
TEST(NodeFlag, HeldByTheRunningNodeTakenOverWhenItsNodeIsGone) {
  test::TempDir dir;
  const std::string path = dir.Join("NODE3.FLG");
  std::unique_ptr<platform::PositionedFile> running;  // the first node, another process
  dir.Write("NODE3.FLG", NodeFlagLine('3') + "\r\n");
  ASSERT_EQ(platform::CurrentPositionedFiles().Open(path, platform::OpenMode::kReadWrite, &running), 0);
  ASSERT_EQ(running->Lock(true), 0);

  EXPECT_FALSE(HoldNodeFlag(dir.path(), '3'));
  DeleteNodeFlag(dir.path(), '3');  // the second node's exit
  EXPECT_TRUE(dir.Exists("NODE3.FLG"));

  running.reset();  // the first node was killed: its file stays, its lock is gone
  EXPECT_TRUE(HoldNodeFlag(dir.path(), '3'));
  EXPECT_EQ(dir.Read("NODE3.FLG"), NodeFlagLine('3') + "\r\n");
  std::unique_ptr<platform::PositionedFile> second;
  ASSERT_EQ(platform::CurrentPositionedFiles().Open(path, platform::OpenMode::kReadWrite, &second), 0);
  EXPECT_EQ(second->Lock(true), EAGAIN);  // held for this run now
  second.reset();
  DeleteNodeFlag(dir.path(), '3');
  EXPECT_FALSE(dir.Exists("NODE3.FLG"));

  EXPECT_TRUE(HoldNodeFlag(dir.path(), '4'));  // no flag yet: made and held
  EXPECT_EQ(dir.Read("NODE4.FLG"), NodeFlagLine('4') + "\r\n");
  DeleteNodeFlag(dir.path(), '4');
}

}  // namespace
}  // namespace qo::call
