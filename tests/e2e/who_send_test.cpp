// quilloak who and quilloak send through the real binary: four nodes on one data
// directory (one waiting, a caller at the main menu, a caller in a door, one killed
// and left behind), listed plain and as JSON; a message to the caller at the menu
// reaches their screen at once, without the terminal codes put into it, and is logged.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/telnet_caller.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the program with `args` (no shell between), its output read to the end.
Ran RunTool(const std::vector<std::string>& args, const std::string& input_command = "") {
  int out_pipe[2];
  int err_pipe[2];
  Ran ran;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return ran;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    std::vector<char*> argv;
    std::string program = input_command.empty() ? QO_BINARY : input_command;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  auto drain = [](int fd, std::string* into) {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) into->append(buf, static_cast<size_t>(n));
    close(fd);
  };
  drain(out_pipe[0], &ran.out);
  drain(err_pipe[0], &ran.err);
  int status = 0;
  waitpid(pid, &status, 0);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// The line of `listing` for node `node` (the listing's lines begin with it).
std::string RowOf(const std::string& listing, char node) {
  size_t at = 0;
  while (at < listing.size()) {
    const size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    if (!line.empty() && line[0] == node) return line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Four node directories over one data directory, each node on its own telnet port.
struct Board {
  TempDir dir;
  std::vector<int> ports;
  Board() {
    dir.Write("DATA/NEWUSER.G01", "New callers: be kind\r\n");
    for (int n = 1; n <= 4; ++n) {
      const std::string node_dir = NodeDir(n);
      std::filesystem::create_directories(node_dir + "/UPLOADS");
      ports.push_back(FreeLoopbackPort());
      WriteConfig(node_dir, {"NODE=" + std::to_string(n), "DIRECT=Y", "BAUD=38400",
                             "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(ports.back()),
                             "DATAPATH=" + dir.Join("DATA"), "UPLOAD=UPLOADS", "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y",
                             "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP", "NETTYPE=NOVELL",
                             "OPTION=(P)lay in the oak;P;STAY;0"});
      dir.Write("N" + std::to_string(n) + "/stay.sh", "printf 'IN THE DOOR\\r\\n'\nwhile :; do sleep 0.1; done\n");
    }
  }
  std::string NodeDir(int n) const { return dir.Join("N" + std::to_string(n)); }
  int Port(int n) const { return ports[static_cast<size_t>(n - 1)]; }
  std::string Log(int n) const {
    const std::string name = "DATA/QUILOAK" + std::to_string(n) + ".LOG";
    return dir.Exists(name) ? dir.Read(name) : std::string();
  }
  // What waits for node n's caller (a running node keeps the file, empty).
  std::string Message(int n) const {
    const std::string name = "DATA/NODE" + std::to_string(n) + ".MSG";
    return dir.Exists(name) ? dir.Read(name) : std::string();
  }
  Ran Tool(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-C", NodeDir(1)};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all);
  }
};

// From the terminal choice to the main menu's prompt of a new caller.
void ToMenu(Caller& c, const std::string& name, const std::string& password) {
  SignUp(c, name, password);
  ASSERT_TRUE(ToBulletins(c)) << c.seen();
  c.Send("\r");
  PastMailCheck(c);
  ASSERT_TRUE(c.Await("Command: ")) << c.seen();
}

TEST(WhoAndSend, EveryNodeOfTheDataDirectoryInItsStateAndAMessageToACaller) {
  Board board;
  // Node 4 runs, then is killed: its flag file and status record stay behind.
  {
    NodeProcess gone(board.NodeDir(4));
    ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("DATA/NODE4.STS"); })) << gone.Stderr();
    gone.Signal(SIGKILL);
    gone.WaitExit();
  }
  ASSERT_TRUE(board.dir.Exists("DATA/NODE4.FLG"));
  NodeProcess waiting(board.NodeDir(1));
  NodeProcess menu(board.NodeDir(2));
  NodeProcess door(board.NodeDir(3));
  Caller at_menu;
  ASSERT_TRUE(at_menu.Call(board.Port(2))) << menu.Stderr();
  ToMenu(at_menu, "Pat Oakley", "ACORN");
  Caller in_door;
  ASSERT_TRUE(in_door.Call(board.Port(3))) << door.Stderr();
  ToMenu(in_door, "Lee Birch", "ROOTS");
  in_door.Send("P");
  ASSERT_TRUE(in_door.Await("IN THE DOOR")) << in_door.seen();
  ASSERT_TRUE(WaitFor([&] { return Has(board.dir.Read("DATA/NODE3.STS"), "state=door"); }));
  ASSERT_TRUE(WaitFor([&] { return Has(board.dir.Read("DATA/NODE1.STS"), "state=waiting"); }));

  const Ran who = board.Tool({"who"});
  ASSERT_EQ(who.code, 0) << who.err;
  const std::string one = RowOf(who.out, '1');
  const std::string two = RowOf(who.out, '2');
  const std::string three = RowOf(who.out, '3');
  const std::string four = RowOf(who.out, '4');
  EXPECT_TRUE(Has(one, "waiting") && Has(one, "Waiting for a call")) << who.out;
  EXPECT_TRUE(Has(two, "caller online") && Has(two, "PAT OAKLEY") && Has(two, "telnet") && Has(two, "Main menu"))
      << who.out;
  EXPECT_TRUE(Has(three, "in a door") && Has(three, "LEE BIRCH") && Has(three, "Running STAY")) << who.out;
  EXPECT_TRUE(Has(four, "not running") && Has(four, "is gone")) << who.out;
  EXPECT_FALSE(Has(four, "waiting")) << who.out;

  // The JSON is read by a JSON reader, as a script would read it.
  const std::string json_file = board.dir.Write("who.json", board.Tool({"who", "--json"}).out);
  const std::string reader = board.dir.Write(
      "read.py",
      "import json, sys\n"
      "d = json.load(open(sys.argv[1]))\n"
      "for n in d['nodes']:\n"
      "    print(n['node'], n['state'], n['running'], n['caller'] or '-', n['line'] or '-',\n"
      "          n['minutes_left'] if n['minutes_left'] is not None else '-', n['activity'] or '-', sep='|')\n");
  const Ran read = RunTool({reader, json_file}, "/usr/bin/python3");
  ASSERT_EQ(read.code, 0) << read.err << board.dir.Read("who.json");
  EXPECT_EQ(RowOf(read.out, '1'), "1|waiting|True|-|-|-|Waiting for a call") << read.out;
  const std::string two_read = RowOf(read.out, '2');
  EXPECT_EQ(two_read.rfind("2|online|True|PAT OAKLEY|telnet|", 0), 0u) << read.out;
  EXPECT_TRUE(two_read.size() > 10 && two_read.substr(two_read.size() - 10) == "|Main menu") << read.out;
  EXPECT_FALSE(Has(two_read, "telnet|-|")) << read.out;  // minutes left are a number
  EXPECT_EQ(RowOf(read.out, '3').rfind("3|door|True|LEE BIRCH|telnet|", 0), 0u) << read.out;
  EXPECT_TRUE(Has(RowOf(read.out, '3'), "|Running STAY")) << read.out;
  EXPECT_EQ(RowOf(read.out, '4'), "4|stopped|False|-|-|-|-") << read.out;

  // A message with terminal codes in it: the caller sees only its words.
  const Ran sent = board.Tool({"send", "2",
                               "Tea\x1b[2J is\x07 ready\x1b]0;owned\x07 in the \x9b"
                               "5ioak",
                               "now"});
  ASSERT_EQ(sent.code, 0) << sent.err;
  // The caller sits at the prompt: the message comes at once, the prompt again below.
  ASSERT_TRUE(at_menu.Await("Tea is ready in the oak now", 5'000)) << at_menu.seen();
  ASSERT_TRUE(at_menu.Await("Command: ", 5'000)) << at_menu.seen();
  EXPECT_FALSE(Has(at_menu.seen(), "owned")) << at_menu.seen();
  EXPECT_FALSE(Has(at_menu.seen(), "\x07")) << at_menu.seen();
  EXPECT_TRUE(WaitFor([&] { return Has(board.Log(2), "SysOp's message: Tea is ready in the oak now"); }))
      << board.Log(2);
  EXPECT_EQ(board.Message(2), "");

  // Nodes without a caller at a prompt say so, and nothing is left for them.
  const Ran to_waiting = board.Tool({"send", "1", "hello"});
  EXPECT_EQ(to_waiting.code, 1);
  EXPECT_TRUE(Has(to_waiting.err, "node 1 has no caller online (waiting)")) << to_waiting.err;
  const Ran to_gone = board.Tool({"send", "4", "hello"});
  EXPECT_EQ(to_gone.code, 1);
  EXPECT_TRUE(Has(to_gone.err, "node 4 is not running")) << to_gone.err;
  const Ran to_none = board.Tool({"send", "7", "hello"});
  EXPECT_EQ(to_none.code, 1);
  EXPECT_TRUE(Has(to_none.err, "node 7 is not running")) << to_none.err;
  EXPECT_EQ(board.Message(1), "");
  EXPECT_EQ(board.Message(4), "");
  const Ran only_codes = board.Tool({"send", "2", "\x1b[2J\x07"});
  EXPECT_EQ(only_codes.code, 1);
  EXPECT_TRUE(Has(only_codes.err, "the message is empty")) << only_codes.err;

  // The records are the owner's alone.
  EXPECT_EQ(std::filesystem::status(board.dir.Join("DATA/NODE2.STS")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A node that ends in order takes its record with it.
  waiting.Signal(SIGTERM);
  EXPECT_EQ(waiting.WaitExit(), 0);
  EXPECT_FALSE(board.dir.Exists("DATA/NODE1.STS"));
  EXPECT_EQ(RowOf(board.Tool({"who"}).out, '1'), "");
}

}  // namespace
}  // namespace qo::test
