// How `who` judges a node from the files it left: its process, the lock on its flag,
// the host that wrote the record, the maintenance flags; and node words of `send`.
#include "node/who.h"

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "call/flag_files.h"
#include "harness/temp_dir.h"
#include "platform/positioned_file.h"
#include "platform/shared_file.h"

namespace qo::node {
namespace {

std::string Record(char node, int64_t pid, const std::string& host, const std::string& state) {
  call::NodeStatus s;
  s.node = node;
  s.pid = pid;
  s.host = host;
  (void)call::NodeActivityFromWord(state, &s.state);
  s.activity = "Main menu";
  return call::FormatNodeStatus(s);
}

// A pid no process has: a child that has ended and been waited for.
int64_t GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST(Who, NodesAreJudgedByProcessLockAndHost) {
  test::TempDir dir;
  const std::string here = platform::OwnHostName();
  const int64_t me = getpid();
  // 1: this process, its flag held: running. 2: the process is gone. 3: a live
  // process that holds no flag (the number was given again). 4: another machine's.
  // 5: a flag nobody holds and no record. 6: running and re-indexing.
  for (char n : {'1', '2', '3', '4', '5', '6'}) dir.Write(call::NodeFlagName(n), "x\r\n");
  dir.Write("NODE1.STS", Record('1', me, here, "online"));
  dir.Write("NODE2.STS", Record('2', GonePid(), here, "online"));
  dir.Write("NODE3.STS", Record('3', me, here, "waiting"));
  dir.Write("NODE4.STS", Record('4', 1, "elsewhere", "door"));
  dir.Write("NODE6.STS", Record('6', me, here, "online"));
  dir.Write("REINDEX6.FLG", "x\r\n");
  dir.Write("COMPRES7.FLG", "x\r\n");                       // 7: a maintenance flag left alone
  dir.Write("NODE8.STS", Record('9', me, here, "online"));  // names another node: no record
  std::unique_ptr<platform::PositionedFile> held1, held6;
  ASSERT_EQ(platform::CurrentPositionedFiles().Open(dir.Join("NODE1.FLG"), platform::OpenMode::kReadWrite, &held1),
            0);
  ASSERT_EQ(held1->Lock(true), 0);
  ASSERT_EQ(platform::CurrentPositionedFiles().Open(dir.Join("NODE6.FLG"), platform::OpenMode::kReadWrite, &held6),
            0);
  ASSERT_EQ(held6->Lock(true), 0);

  const std::vector<NodeSighting> nodes = SightNodes(dir.path(), here);
  struct Want {
    char node;
    Running running;
    const char* state;
    const char* note;
  } want[] = {
      {'1', Running::kYes, "online", ""},
      {'2', Running::kNo, "stopped", " is gone"},
      {'3', Running::kNo, "stopped", " no longer holds NODE3.FLG"},
      {'4', Running::kUnknown, "door", "on elsewhere"},
      {'5', Running::kNo, "stopped", "NODE5.FLG is left over, no node holds it"},
      {'6', Running::kYes, "reindex", ""},
      {'7', Running::kNo, "stopped", "only files left over"},
      {'8', Running::kNo, "stopped", "only files left over"},
  };
  ASSERT_EQ(nodes.size(), std::size(want));
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(std::string(1, want[i].node));
    EXPECT_EQ(nodes[i].node, want[i].node);
    EXPECT_EQ(nodes[i].running, want[i].running);
    EXPECT_EQ(nodes[i].state, want[i].state);
    EXPECT_NE(nodes[i].note.find(want[i].note), std::string::npos) << nodes[i].note;
  }
  const std::string text = WhoText(nodes);
  EXPECT_NE(text.find("4    in a door"), std::string::npos) << text;
  EXPECT_NE(text.find("6    re-indexing"), std::string::npos) << text;
}

TEST(Who, NodeWords) {
  EXPECT_EQ(NodeCharFromWord("1"), '1');
  EXPECT_EQ(NodeCharFromWord("9"), '9');
  EXPECT_EQ(NodeCharFromWord("10"), 'A');
  EXPECT_EQ(NodeCharFromWord("a"), 'A');
  EXPECT_EQ(NodeCharFromWord("35"), 'Z');
  for (const char* bad : {"", "0", "36", "99", "01", "-1", "AB", "#", "1x"})
    EXPECT_EQ(NodeCharFromWord(bad), 0) << bad;
}

}  // namespace
}  // namespace qo::node
