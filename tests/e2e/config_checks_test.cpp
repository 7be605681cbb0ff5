// Every refusal of the configuration, through the real binary: the exact message on
// standard error (the node is headless) and exit code 1, with no flag left behind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

// Runs the quilloak binary on small configurations, each in a temporary directory of its own, and
// compares exit code and printed text with what is expected. One group starts nodes and reads
// their standard error; the other runs --check-config through a shell and reads both output
// streams. In the tables, a row pairs configuration lines with a text that is searched for as a
// substring, so wording around it does not matter. A configuration must be on disk before its
// process starts, and the output is judged after the process has ended.
struct CheckCase {
  std::vector<std::string> lines;
  // Goes to the node's command line: the rows with CMDLINE=Y pass 2400, the others nothing.
  std::vector<std::string> args;
  std::string message;
};

TEST(ConfigChecks, EachRefusalHasItsMessageAndExitCodeOne) {
  // Five over the limit of 40, which gives the "5 char(s) over" in the INITSTRING row; forty_one
  // is one over in the same way for BBSNAME.
  const std::string forty_five(45, 'A');
  const std::string forty_one(41, 'B');
  const CheckCase cases[] = {
      {{"NODE=1", "BBSNAME=X\tY"}, {}, "Tab character found in line 2"},
      {{"INITSTRING=" + forty_five}, {}, "INITSTRING is 5 char(s) over the 40 char max"},
      {{"NODE=1", "KBDTIMER=99999"}, {}, "Keyword KBDTIMER= contains bad information\nLine number is 2"},
      {{"BBSNAME=" + forty_one}, {}, "Keyword BBSNAME= contains bad information\nLine number 1 has 1 too many characters"},
      {{"BAUD=4800"}, {}, "Baud rate must be 300,1200,2400,9600,19200,38400 or 57600"},
      {{"CMDLINE=Y", "MENU=BUZZBACK;10"}, {"2400"}, "If CMDLINE=Y then you must set MENU=BUZZBACK;32767"},
      {{"LOCKBAUD=Y", "HWFLOWCTL=N"}, {}, "If LOCKBAUD = Y then HWFLOWCTL must = Y"},
      {{"RINGBACK=Y", "BETWEENRINGS=5"}, {}, "If RINGBACK = Y, BETWEENRINGS must = -1"},
      {{"CALLBACK=Y", "CLOSEDSYSTEM=N"}, {}, "If CALLBACK = Y, CLOSEDSYSTEM must = Y"},
      {{"CALLBACK=Y", "BATCHLOG=Y"}, {}, "CALLBACK and BATCHLOG cannot both = Y"},
      {{"CALLBACK=Y", "DIRECT=Y"}, {}, "CALLBACK and LAN cannot both = Y"},
      {{"CALLBACK=Y", "CMDLINE=Y"}, {"2400"}, "CALLBACK and CMDLINE cannot both = Y"},
      {{"RINGBACK=Y", "LAN=Y"}, {}, "RINGBACK and LAN cannot both = Y"},
      {{"ASKFILECHECK=Y", "SKIPFILECHECK=Y"}, {}, "ASKFILECHECK and SKIPFILECHECK cannot both = Y"},
      {{"ASKMAILCHECK=Y", "SKIPMAILCHECK=Y"}, {}, "ASKMAILCHECK and SKIPMAILCHECK cannot both = Y"},
      {{"ASKBIG=Y", "ASKANSI=N"}, {}, "If ASKBIG = Y, ASKANSI must = Y"},
      {{"ASKNAPLPS=Y", "CHECKANSI=N"}, {}, "If ASKNAPLPS = Y, ASKANSI must = Y"},
      {{"ASKCONDOR=Y", "ASKANSI=N"}, {}, "If ASKCONDOR = Y, ASKANSI must = Y"},
      {{"ASKRIP=Y", "ASKANSI=N"}, {}, "If ASKRIP = Y, ASKANSI must = Y"},
      {{"CONFERENCE=5;A;0;a", "CONFERENCE=5;B;0;b"}, {}, "Conferences 1 and 2 must have unique Ids!"},
      {{"CONFERENCE=0;A;0;a"}, {}, "Conference 1 must have a unique Id greater than zero!"},
      {{"CONFERENCE=-3;A;0;a"}, {}, "Conference 1 must have a unique Id greater than zero!"},
      {{"DATAPATH=/no/such/datapath"}, {}, "* Bad DATAPATH parameter in .CNF *"},
      {{"TEMPDIR=/no/such/tempdir"}, {}, "* Bad TEMPDIR parameter in .CNF *"},
  };
  // The nodes run side by side: each start-up pauses two seconds.
  std::vector<std::unique_ptr<TempDir>> dirs;
  // Declared after dirs, so the processes are destroyed before the directories they run in. Index
  // i means the same row in cases, dirs and nodes.
  std::vector<std::unique_ptr<NodeProcess>> nodes;
  for (const CheckCase& c : cases) {
    dirs.push_back(std::make_unique<TempDir>());
    WriteConfig(dirs.back()->path(), c.lines);
    nodes.push_back(std::make_unique<NodeProcess>(dirs.back()->path(), c.args));
  }
  // A second loop, because waiting inside the first would run the nodes one after another and add
  // up their pauses.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CheckCase& c = cases[i];
    // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after it.
    EXPECT_EQ(nodes[i]->WaitExit(), 1) << c.message;
    EXPECT_NE(nodes[i]->Stderr().find(c.message), std::string::npos)
        << "wanted: " << c.message << "\ngot: " << nodes[i]->Stderr();
    EXPECT_FALSE(dirs[i]->Exists("NODE1.FLG")) << c.message;
  }
}

// No configuration is written here, so the node meets an empty directory. The 2 is the DOS number
// for file not found and appears in the message; the exit code is still 1.
TEST(ConfigChecks, MissingFileIsADosErrorTwo) {
  TempDir dir;
  NodeProcess node(dir.path());
  EXPECT_EQ(node.WaitExit(), 1);
  EXPECT_NE(node.Stderr().find("DOS Error (2) Opening "), std::string::npos) << node.Stderr();
  EXPECT_NE(node.Stderr().find("QUILLOAK.CNF! - aborting."), std::string::npos) << node.Stderr();
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

// quilloak --check-config in `dir`: what it printed, and its exit code.
int CheckConfig(const TempDir& dir, std::string* output) {
  // 2>&1 puts warnings and refusals in the one pipe that is read, and /dev/null gives the tool end
  // of file if it reads its input.
  const std::string command = "cd '" + dir.path() + "' && '" QO_BINARY "' --check-config 2>&1 </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buf[4096];
  output->clear();
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output->append(buf, n);
  // Called after reading to end of file, so the tool can't block on a full pipe. The result is a
  // wait status, not an exit code; a shell ended by a signal gives -1, which matches no expected
  // code.
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The check refuses what would stop a node (1), warns of what is legal but likely
// a mistake (3), and is quiet about a sound file (0).
TEST(ConfigCheck, RefusalsAndEachWarning) {
  const int busy_port = FreeLoopbackPort();
  // Another program listening on the line's address, without sharing it.
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(busy_port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // ASSERT, because without this listener the busy-port row would prove nothing.
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening is enough to occupy the port; no connection is ever accepted.
  ASSERT_EQ(::listen(other, 1), 0);
  // One free port serves all the rows that use it, since CheckConfig returns after its process has
  // ended and the rows run in turn.
  const std::string free_line = "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(FreeLoopbackPort());
  struct Case {
    std::vector<std::string> lines;
    int code;
    std::string said;
  } cases[] = {
      {{"DIRECT=Y", free_line}, 0, "OK"},
      {{"DIRECT=Y", free_line, "BBSNAM=Oak"}, 3, "warning: BBSNAM= in line 5: a keyword QUILLOAK does not know"},
      {{free_line}, 3, "is a network line but DIRECT=Y is not set"},
      {{"DIRECT=Y", "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(busy_port)}, 3, "(another program listens there?)"},
      {{"DIRECT=Y", free_line, "DIRECTORY=NOSUCH;0;Games;GAMES"}, 3, "warning: DIRECTORY NOSUCH (GAMES) does not exist"},
      {{"DIRECT=Y", free_line, "UPLOAD=NOUPLOADS"}, 1, "refused: * Directory NOUPLOADS must exist before running QUILLOAK! *"},
      {{"DIRECT=Y", free_line, "BAUD=4800"}, 1, "refused: Baud rate must be 300,1200,2400,9600,19200,38400 or 57600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TempDir dir;
    // The base configuration names UPLOADS, and a missing upload directory is a refusal, so
    // without it the rows expecting 0 or 3 would fail.
    std::filesystem::create_directory(dir.Join("UPLOADS"));
    std::vector<std::string> lines = {"NODE=1", "UPLOAD=UPLOADS"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    WriteConfig(dir.path(), lines);
    std::string output;
    EXPECT_EQ(CheckConfig(dir, &output), c.code) << output;
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    // A check must leave no trace of a started node: neither its flag nor a caller database.
    EXPECT_FALSE(dir.Exists("NODE1.FLG"));
    EXPECT_FALSE(dir.Exists("USRSFIL.DAT"));
  }
  ::close(other);
}

}  // namespace
}  // namespace qo::test
