// The status record's text: what a node writes reads back whole, a newer node's extra
// keys are passed over, and text that is no record is refused.
#include "call/node_status.h"

#include <gtest/gtest.h>

#include "harness/temp_dir.h"

namespace qo::call {
namespace {

TEST(NodeStatusRecord, WrittenRecordReadsBackWhole) {
  NodeStatus s;
  s.node = 'C';
  s.pid = 4242;
  s.host = "oak";
  s.state = NodeActivity::kDoor;
  s.caller = "PAT OAKLEY";
  s.line = "telnet";
  s.rate = 38400;
  s.since = "2026-12-19 03:10:05";
  s.minutes_online = 7;
  s.minutes_left = 53;
  s.activity = "Running\nSTAY";  // a newline in a value stays on its line
  s.updated = "2026-12-19 03:17:00";
  const std::string text = FormatNodeStatus(s);
  EXPECT_EQ(text.rfind("QUILLOAK NODE STATUS 1\nnode=C\npid=4242\nhost=oak\nstate=door\n", 0), 0u) << text;
  NodeStatus back;
  ASSERT_TRUE(ParseNodeStatus(text, &back));
  EXPECT_EQ(back.node, 'C');
  EXPECT_EQ(back.pid, 4242);
  EXPECT_EQ(back.state, NodeActivity::kDoor);
  EXPECT_EQ(back.caller, "PAT OAKLEY");
  EXPECT_EQ(back.rate, 38400);
  EXPECT_EQ(back.minutes_left, 53);
  EXPECT_EQ(back.activity, "Running STAY");
  EXPECT_EQ(back.updated, s.updated);

  ASSERT_TRUE(ParseNodeStatus("QUILLOAK NODE STATUS 1\nnode=2\nstate=event\ncolour=blue\npid=x\n", &back));
  EXPECT_EQ(back.state, NodeActivity::kEvent);
  EXPECT_EQ(back.pid, 0);  // a bad number is left out
}

TEST(NodeStatusRecord, TextThatIsNoRecordIsRefused) {
  NodeStatus back;
  for (const char* text : {"", "node=1\nstate=waiting\n", "QUILLOAK NODE STATUS 1\nstate=waiting\n",
                           "QUILLOAK NODE STATUS 1\nnode=1\nstate=dancing\n",
                           "QUILLOAK NODE STATUS 1\nnode=12\nstate=waiting\n", "\x00\xff\n"}) {
    EXPECT_FALSE(ParseNodeStatus(text, &back)) << text;
  }
}

// The node's own record: written owner-only on a change, not again for the same
// state, and gone at the end.
TEST(NodeStatusRecord, NodeWritesItsRecordOnChangeAndTakesItAway) {
  test::TempDir dir;
  StartNodeStatus(dir.path(), '2');
  ASSERT_TRUE(dir.Exists("NODE2.STS"));
  SetNodeActivity(NodeActivity::kWaiting, "Waiting for a call");
  NodeStatus back;
  ASSERT_TRUE(ParseNodeStatus(dir.Read("NODE2.STS"), &back));
  EXPECT_EQ(back.activity, "Waiting for a call");
  dir.Write("NODE2.STS", "left alone");
  SetNodeActivity(NodeActivity::kWaiting, "Waiting for a call");  // no change: no write
  EXPECT_EQ(dir.Read("NODE2.STS"), "left alone");
  const SavedActivity before = BeginNodeActivity(NodeActivity::kEvent, "Daily event");
  ASSERT_TRUE(ParseNodeStatus(dir.Read("NODE2.STS"), &back));
  EXPECT_EQ(back.state, NodeActivity::kEvent);
  EndNodeActivity(before);
  ASSERT_TRUE(ParseNodeStatus(dir.Read("NODE2.STS"), &back));
  EXPECT_EQ(back.state, NodeActivity::kWaiting);
  EXPECT_EQ(back.activity, "Waiting for a call");
  EndNodeStatus();
  EXPECT_FALSE(dir.Exists("NODE2.STS"));
  SetNodeActivityText("after the end");
  EXPECT_FALSE(dir.Exists("NODE2.STS"));
}

}  // namespace
}  // namespace qo::call
