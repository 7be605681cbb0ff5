// A board of more than nine nodes: 32 node processes (1 to 9, then A to W) on one
// data directory, each signing up callers over telnet at the same time. Every
// record lands once, the databases check clean, the export names every caller,
// and no caller is ever told the files are busy.
//
// A sign-up takes its node about four seconds (the pauses the flow itself asks
// for), so the suite signs up two callers a node; bench/many_nodes.sh runs the full
// board of twenty a node (QO_CALLERS_PER_NODE=20, 640 records, about 90 s).
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/telnet_caller.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

constexpr std::string_view kNodes = "123456789ABCDEFGHIJKLMNOPQRSTUVW";
constexpr int kMostCallersPerNode = 20;

int CallersPerNode() {
  const char* text = std::getenv("QO_CALLERS_PER_NODE");
  const int n = text ? std::atoi(text) : 2;
  return n >= 1 && n <= kMostCallersPerNode ? n : 2;
}

// A caller's name of letters only: one of twenty first names and the node's own
// surname.
std::string CallerName(size_t node, int i) {
  static const char* const kFirst[kMostCallersPerNode] = {
      "ANNE", "BILL", "CORA", "DALE", "EDNA", "FRED", "GWEN", "HUGH", "IRIS", "JACK",
      "KATE", "LUKE", "MAGS", "NEIL", "OLGA", "PAUL", "RUTH", "SEAN", "TESS", "WADE"};
  std::string surname = "OAK";
  surname += static_cast<char>('A' + node / 26);
  surname += static_cast<char>('A' + node % 26);
  return std::string(kFirst[i]) + " " + surname;
}

TEST(ManyNodes, ThirtyTwoNodesSignUpCallersAtOnceAndLoseNone) {
  const int per_node = CallersPerNode();
  TempDir shared;
  std::filesystem::create_directory(shared.Join("UPLOADS"));
  shared.Write("NEWUSER.G01", "New callers: be kind\r\n");
  shared.Write("BULLETIN.G00", "Bulletins: none yet\r\n");
  std::vector<int> ports;
  std::vector<std::unique_ptr<NodeProcess>> nodes;
  for (size_t n = 0; n < kNodes.size(); ++n) {
    const std::string home = shared.Join(std::string("NODE") + kNodes[n]);
    std::filesystem::create_directory(home);
    ports.push_back(FreeLoopbackPort());
    // Nodes 10 to 20 by number, the rest by their letter: both name the same node.
    const std::string node = n < 20 ? std::to_string(n + 1) : std::string(1, kNodes[n]);
    WriteConfig(home, {"NODE=" + node, "DATAPATH=" + shared.path(), "NETTYPE=NOVELL", "DIRECT=Y", "BAUD=38400",
                       "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(ports.back()),
                       "UPLOAD=" + shared.Join("UPLOADS"), "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y",
                       "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP"});
    nodes.push_back(std::make_unique<NodeProcess>(home));
  }

  // Each node's callers one after another, all nodes at once. A caller hangs up at
  // the main menu; the node saves the record and answers the next.
  std::vector<std::string> trouble(kNodes.size());
  std::vector<std::thread> callers;
  for (size_t n = 0; n < kNodes.size(); ++n) {
    callers.emplace_back([&, n] {
      for (int i = 0; i < per_node && trouble[n].empty(); ++i) {
        Caller c;
        if (!c.Call(ports[n])) {
          trouble[n] = "no answer";
          break;
        }
        const std::string name = CallerName(n, i);
        SignUp(c, name, "PW" + std::to_string(i));
        const bool menu = c.Await("Bulletin number or ENTER to continue: ");
        if (menu) c.Send("\r");
        const bool mail_checked = menu && c.Await("Press ENTER to continue");  // the mail check
        if (mail_checked) c.Send("\r");
        if (!mail_checked || !c.Await("Command: ")) trouble[n] = name + " never reached the menu:\n" + c.seen();
        if (c.seen().find("busy") != std::string::npos) trouble[n] = name + " was told:\n" + c.seen();
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (size_t n = 0; n < kNodes.size(); ++n) EXPECT_EQ(trouble[n], "") << "node " << kNodes[n];

  for (auto& node : nodes) node->Signal(SIGTERM);
  for (size_t n = 0; n < nodes.size(); ++n) EXPECT_EQ(nodes[n]->WaitExit(), 0) << "node " << kNodes[n];
  // Every node's files kept their 8.3 names; the flags are gone after shutdown.
  for (const char node : {'A', 'W'}) {
    EXPECT_TRUE(shared.Exists(std::string("QUILOAK") + node + ".LOG"));
    EXPECT_FALSE(shared.Exists(std::string("NODE") + node + ".FLG"));
  }
  EXPECT_NE(shared.Read("QUILOAKW.LOG").find("QUILLOAK NODE W Online"), std::string::npos);

  NodeProcess check(shared.Join("NODE1"), {"--check-db"});
  EXPECT_EQ(check.WaitExit(), 0) << check.Stderr();
  const std::string exported = shared.Join("CALLERS.TXT");
  NodeProcess dump(shared.Join("NODE1"), {"--export-callers", exported});
  ASSERT_EQ(dump.WaitExit(), 0) << dump.Stderr();
  const std::string text = shared.Read("CALLERS.TXT");
  std::set<std::string> names;
  // Lines "   NAME      [PAT OAKLEY           ]".
  for (size_t at = text.find("\n   NAME "); at != std::string::npos; at = text.find("\n   NAME ", at + 1)) {
    const size_t open = text.find('[', at), close = text.find(']', at);
    std::string name = text.substr(open + 1, close - open - 1);
    name.erase(name.find_last_not_of(' ') + 1);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), kNodes.size() * static_cast<size_t>(per_node));
  EXPECT_EQ(names.count(CallerName(31, per_node - 1)), 1u);
}

}  // namespace
}  // namespace qo::test
