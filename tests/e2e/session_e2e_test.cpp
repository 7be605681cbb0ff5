// Whole calls through the real binary on a telnet line: a new caller signs up and
// logs off, calls again and is welcomed back, a caller who drops the connection in
// the menu is logged and saved, bad input of every kind leaves the node serving, and
// two nodes sharing one data directory serve callers at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "callers/caller_rebuild.h"
#include "callers/caller_store.h"
#include "config/settings.h"
#include "harness/node_process.h"
#include "harness/telnet_caller.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

struct Board {
  TempDir dir;
  int port = FreeLoopbackPort();
  Board() {
    std::filesystem::create_directory(dir.Join("UPLOADS"));
    WriteConfig(dir.path(), {"NODE=1", "DIRECT=Y", "BAUD=38400", "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(port),
                             "UPLOAD=UPLOADS", "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y", "NEWUSERSECURITY=10",
                             "SYSOP=OAK SYSOP", "RETRIES=3"});
    dir.Write("WELCOME.G01", "\x1b[1;33mWelcome to the oak\x1b[0m\r\n");
    dir.Write("NEWUSER.G01", "New callers: be kind\r\n");
    dir.Write("BULLETIN.G00", "Bulletins: 1 big, 2 odd, 3 folder\r\n");
  }
  std::string Log() const { return dir.Exists("QUILOAK1.LOG") ? dir.Read("QUILOAK1.LOG") : std::string(); }
};

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

int MinuteNow() {
  const std::tm local = LocalNow();
  return local.tm_hour * 60 + local.tm_min;
}

call::CallerRecord StoredCaller(const Board& board, const std::string& name) {
  config::CurrentSettings() = config::DefaultSettings(board.dir.path());
  call::CallerRecord r;
  r.name = name;
  EXPECT_TRUE(callers::OpenDatabases(config::NetType::kNone, true));
  EXPECT_TRUE(callers::FindCallerByName(r)) << name;
  callers::CloseDatabases();
  return r;
}

TEST(SessionEndToEnd, NewCallerSignsUpAndIsWelcomedBack) {
  Board board;
  NodeProcess node(board.dir.path());
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
    SignUp(c, "Pat Oakley", "ACORN");
    EXPECT_NE(c.seen().find("Welcome to the oak"), std::string::npos);
    ASSERT_TRUE(ToBulletins(c)) << c.seen();
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("Command: "));
    // Taken at the menu, after the logon has started the caller's clock: a minute
    // that turns during the sign-up counts for nothing.
    const int connected = MinuteNow();
    EXPECT_NE(c.seen().find("** New Caller - Level 10 ** "), std::string::npos);
    EXPECT_NE(c.seen().find(")oodbye log off"), std::string::npos);
    // A minute on the system, so the next call has minutes from this one.
    ASSERT_TRUE(WaitFor([&] { return MinuteNow() != connected; }, 65'000));
    c.Send("G");
    ASSERT_TRUE(c.Await("EXIT"));
    c.Send("Y");
    ASSERT_TRUE(c.Await("Today's elapsed time = 00:0"));
    ASSERT_TRUE(c.Await("GoodBye!"));
    EXPECT_TRUE(c.AwaitClosed());
  }
  const std::tm before = LocalNow();
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port));
    LogOn(c, "PAT OAKLEY;ACORN");
    ASSERT_TRUE(c.Await("Welcome back PAT!")) << c.seen();
    EXPECT_TRUE(c.Await("You were on the system "));
    ToMenuAndLogOff(c);
  }
  ASSERT_TRUE(WaitFor([&] { return board.Log().find("Today's elapsed time = ", board.Log().find("PAT OAKLEY (")) !=
                                   std::string::npos; }));
  const std::tm after = LocalNow();
  node.Signal(SIGTERM);
  ASSERT_EQ(node.WaitExit(), 0);
  bool clean = false;
  callers::CheckCallerDatabase(board.dir.path(), &clean);
  EXPECT_TRUE(clean);
  const call::CallerRecord pat = StoredCaller(board, "PAT OAKLEY");
  EXPECT_EQ(pat.logons, 1);
  EXPECT_GE(pat.used_minutes, 1);
  if (before.tm_yday == after.tm_yday) {  // the second call's last-on date and time
    EXPECT_EQ(pat.last_on.year, before.tm_year + 1900);
    EXPECT_EQ(pat.last_on.month, before.tm_mon + 1);
    EXPECT_EQ(pat.last_on.day, before.tm_mday);
    const int on = pat.last_on.hour * 60 + pat.last_on.minute;
    EXPECT_GE(on, before.tm_hour * 60 + before.tm_min);
    EXPECT_LE(on, after.tm_hour * 60 + after.tm_min);
  }
  EXPECT_NE(board.Log().find("** New Caller -- PAT OAKLEY"), std::string::npos);
}

TEST(SessionEndToEnd, DroppedConnectionIsLoggedSavedAndBadInputLeavesTheNodeServing) {
  Board board;
  std::string big;
  while (big.size() < 10'000'000) big += std::string(78, 'b') + "\r\n";
  board.dir.Write("BULLETIN.G01", big);
  board.dir.Write("BULLETIN.G02", "\x1b[99999999999;;;;;;;;;;;m\x1b[\x1b\x1b[=!?\x9b\xff\x1a odd\r\n");
  std::filesystem::create_directory(board.dir.Join("BULLETIN.G03"));
  NodeProcess node(board.dir.path());
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
    SignUp(c, "Lee Birch", "ROOTS");
    ASSERT_TRUE(ToBulletins(c));
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("Command: "));
    c.Hang();  // gone in the middle of the menu
  }
  ASSERT_TRUE(WaitFor([&] { return board.Log().find("  # Dropped Carrier ") != std::string::npos; })) << board.Log();
  {
    Caller c;  // bad names: control bytes, 200 characters, blanks, semicolons
    ASSERT_TRUE(c.Call(board.port));
    ASSERT_TRUE(c.Await("Your choice?  "));
    c.Send("1");
    ASSERT_TRUE(c.Await("name:  "));
    c.Send(std::string("\x01\x02\x03\x7f\x1b", 5) + "\r");
    ASSERT_TRUE(c.Await("name:  "));
    c.Send(std::string(200, 'Q') + "\r");
    ASSERT_TRUE(c.Await("name:  "));
    c.Send("    ;;;;   ;;\r");
    ASSERT_TRUE(c.Await("Not Authorized!")) << c.seen();
    EXPECT_EQ(c.seen().find(std::string(26, 'Q')), std::string::npos);
    EXPECT_TRUE(c.AwaitClosed());
  }
  {
    Caller c;  // a long password, then the bulletins: 10 MB, odd escapes, a folder
    ASSERT_TRUE(c.Call(board.port));
    LogOn(c, "LEE BIRCH");
    ASSERT_TRUE(c.Await("Password:  "));
    c.Send(std::string(100, 'X') + "\r");
    ASSERT_TRUE(c.Await("Password:  "));
    c.Send("ROOTS\r");
    ASSERT_TRUE(ToBulletins(c)) << c.seen();
    c.Send("1\r");
    ASSERT_TRUE(c.Await("-pause-"));
    c.Send("S");
    ASSERT_TRUE(c.Await("Press ENTER to continue"));
    c.Send("\r");
    ASSERT_TRUE(ToBulletins(c));
    c.Send("2\r");
    ASSERT_TRUE(c.Await(" odd"));
    ASSERT_TRUE(c.Await("Press ENTER to continue"));
    c.Send("\r");
    ASSERT_TRUE(ToBulletins(c));
    c.Send("3\r");
    ASSERT_TRUE(ToBulletins(c));
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("Command: "));
    EXPECT_LT(c.seen().size(), 200'000u);
    c.Send("G");
    ASSERT_TRUE(c.Await("EXIT"));
    c.Send("Y");
    ASSERT_TRUE(c.Await("GoodBye!"));
    EXPECT_TRUE(c.AwaitClosed());
  }
  node.Signal(SIGTERM);
  ASSERT_EQ(node.WaitExit(), 0);
  // Saved at the dropped call (its first logon as a known caller is the third call).
  EXPECT_EQ(StoredCaller(board, "LEE BIRCH").logons, 1);
  EXPECT_NE(board.Log().find("Elapsed Time = "), std::string::npos);
}

// A caller who hangs up at a yes/no question frees the node at once: the next
// caller is greeted within 3 s, not at the next minute boundary.
TEST(SessionEndToEnd, AHangUpAtAYesNoQuestionFreesTheNodeAtOnce) {
  Board board;
  NodeProcess node(board.dir.path());
  for (const char* question : {"Is this name correct? ", "Show STREET address info (Y/N)"}) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string(question) + " trial " + std::to_string(trial));
      Caller c;
      ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
      c.Send("1");
      ASSERT_TRUE(c.Await("name:  "));
      c.Send("Gone Caller" + std::string(1, static_cast<char>('A' + trial)) + "\r");
      ASSERT_TRUE(c.Await("Is this name correct? "));
      if (std::string(question) != "Is this name correct? ") {
        c.Send("Y");
        for (const char* field : {"Business (opt.):", "Address:", "City  (not State):", "State  [UK County]:",
                                  "Zip [UK Postal] Code:", "Country (opt.):"}) {
          ASSERT_TRUE(c.Await(field)) << c.seen();
          c.Send("X\r");
        }
        ASSERT_TRUE(c.Await(question)) << c.seen();
      }
      c.Hang();
      const auto hung_up = std::chrono::steady_clock::now();
      Caller next;
      ASSERT_TRUE(next.Call(board.port));
      EXPECT_LT(std::chrono::steady_clock::now() - hung_up, std::chrono::seconds(3));
    }
  }
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

TEST(SessionEndToEnd, ShutdownWithACallerOnSavesAndSaysGoodBye) {
  Board board;
  NodeProcess node(board.dir.path());
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
    SignUp(c, "Kim Alder", "LEAF");
    ASSERT_TRUE(ToBulletins(c));
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("Command: "));
  }
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port));
    LogOn(c, "KIM ALDER;LEAF");
    ASSERT_TRUE(ToBulletins(c));
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("Command: "));
    node.Signal(SIGTERM);
    EXPECT_TRUE(c.Await("* The system is going down - please call again later *"));
    EXPECT_TRUE(c.Await("GoodBye!"));
    EXPECT_TRUE(c.AwaitClosed());
  }
  ASSERT_EQ(node.WaitExit(), 0);
  EXPECT_EQ(StoredCaller(board, "KIM ALDER").logons, 1);
}

// A door leaves the caller file unopenable (a directory where it was, which even
// root cannot write): the caller is told, the node says why on standard error and
// in the log, and ends with exit code 3.
TEST(SessionEndToEnd, ACallerFileLostInADoorIsToldToTheCallerAndEndsTheNodeWithThree) {
  Board board;
  WriteConfig(board.dir.path(), {"NODE=1", "DIRECT=Y", "BAUD=38400",
                                 "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(board.port), "UPLOAD=UPLOADS",
                                 "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y", "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP",
                                 "OPTION=(B)reak the file;B;BREAK;0"});
  board.dir.Write("break.sh", "mv USRSFIL.DAT USRSFIL.OLD && mkdir USRSFIL.DAT\n");
  NodeProcess node(board.dir.path());
  Caller c;
  ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
  SignUp(c, "Ash Rowan", "BARK");
  ASSERT_TRUE(c.Await("Bulletin number or ENTER to continue: ")) << c.seen();
  c.Send("\r");
  PastMailCheck(c);
  ASSERT_TRUE(c.Await("Command: "));
  c.Send("B");
  EXPECT_TRUE(c.Await("* The databases cannot be opened - please call again later *")) << c.seen();
  EXPECT_TRUE(c.AwaitClosed());
  EXPECT_EQ(node.WaitExit(), 3) << node.Stderr();
  const std::string line = "*** Error Opening " + board.dir.Join("USRSFIL.DAT") + " ***";
  EXPECT_NE(node.Stderr().find(line), std::string::npos) << node.Stderr();
  EXPECT_NE(node.Stderr().find("*** is a directory (errno 21) ***"), std::string::npos) << node.Stderr();
  EXPECT_NE(board.Log().find(line), std::string::npos) << board.Log();
}

TEST(SessionEndToEnd, CallerWhoHangsUpInADoorIsSavedAndTheNodeAnswersAgain) {
  Board board;
  WriteConfig(board.dir.path(), {"NODE=1", "DIRECT=Y", "BAUD=38400",
                                 "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(board.port), "UPLOAD=UPLOADS",
                                 "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y", "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP",
                                 "OPTION=(P)lay in the oak;P;STAY;0"});
  // The door notes the hang-up it is sent, then ends.
  board.dir.Write("stay.sh",
                  "trap 'echo hup > HUNG.TXT; exit 0' HUP\nprintf 'IN THE DOOR\\r\\n'\n"
                  "while :; do sleep 0.1; done\n");
  NodeProcess node(board.dir.path());
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
    SignUp(c, "Ash Rowan", "BARK");
    ToMenuAndLogOff(c);
  }
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port));
    LogOn(c, "ASH ROWAN;BARK");
    ASSERT_TRUE(ToBulletins(c)) << c.seen();
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("lay in the oak")) << c.seen();
    ASSERT_TRUE(c.Await("Command: "));
    c.Send("P");
    ASSERT_TRUE(c.Await("IN THE DOOR")) << c.seen();
    c.Hang();
  }
  EXPECT_TRUE(WaitFor([&] { return board.dir.Exists("HUNG.TXT"); }, 5'000));
  ASSERT_TRUE(WaitFor([&] { return board.Log().find("  # Dropped Carrier ") != std::string::npos; }, 10'000))
      << board.Log();
  {
    Caller c;  // the line and the databases are back
    ASSERT_TRUE(c.Call(board.port));
    LogOn(c, "ASH ROWAN;BARK");
    ToMenuAndLogOff(c);
  }
  node.Signal(SIGTERM);
  ASSERT_EQ(node.WaitExit(), 0);
  EXPECT_EQ(StoredCaller(board, "ASH ROWAN").logons, 2);  // the call that ended in the door was saved
}

TEST(SessionEndToEnd, ACallerNameFullOfShellMarksReachesTheDoorAsInertWords) {
  Board board;
  WriteConfig(board.dir.path(), {"NODE=1", "DIRECT=Y", "BAUD=38400",
                                 "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(board.port), "UPLOAD=UPLOADS",
                                 "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y", "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP",
                                 "OPTION=(W)ords;W;WORDS;0"});
  board.dir.Write("words.sh", "for a in \"$@\"; do printf '<%s>' \"$a\"; done > ARGS.TXT\n");
  // Redirections still work in upper case, so a name the shell read would leave files.
  const std::string name = "AB $(>P1)`>P2`|>P3&>P4'";
  NodeProcess node(board.dir.path());
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
    SignUp(c, name, "MARK");
    ASSERT_TRUE(ToBulletins(c)) << c.seen();
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("Command: "));
    c.Send("W");
    ASSERT_TRUE(WaitFor([&] { return board.dir.Exists("ARGS.TXT"); }, 10'000)) << c.seen();
  }
  node.Signal(SIGTERM);
  ASSERT_EQ(node.WaitExit(), 0);
  EXPECT_NE(board.dir.Read("ARGS.TXT").find("<AB><$(>P1)`>P2`|>P3&>P4'><10>"), std::string::npos)
      << board.dir.Read("ARGS.TXT");
  for (const char* file : {"P1", "P2", "P3", "P4"}) EXPECT_FALSE(board.dir.Exists(file)) << file;
}

// Plays the demo board's number-guessing door to its end by halving the range: it
// must win within its seven tries. True when the door said "Right!".
bool PlayGuessingDoor(Caller& c) {
  int low = 1, high = 100;
  for (int guess_number = 1; guess_number <= 7; ++guess_number) {
    if (!c.Await("Guess " + std::to_string(guess_number) + ": ")) return false;
    const int guess = (low + high) / 2;
    c.Send(std::to_string(guess) + "\r");
    switch (c.AwaitAny({"Higher.", "Lower.", "Right!"})) {
      case 0: low = guess + 1; break;
      case 1: high = guess - 1; break;
      case 2: return true;
      default: return false;
    }
  }
  return false;
}

// The demo board as shipped, on a port of the test's: its sample door runs from the
// main menu and from the door menu, reads the caller's lines through the telnet
// line, and gives the caller back to the board.
TEST(SessionEndToEnd, TheDemoBoardsGuessingDoorPlaysThroughTelnet) {
  TempDir dir;
  const int port = CopyDemoBoard(QO_SOURCE_DIR, dir.path());
  ASSERT_NE(port, 0);
  NodeProcess node(dir.path());
  {
    Caller c;
    ASSERT_TRUE(c.Call(port)) << node.Stderr();
    SignUp(c, "Gus Guesser", "NUMBERS", "New on QuillOak Demo Board");
    ASSERT_TRUE(ToBulletins(c)) << c.seen();
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await(")umber Guess")) << c.seen();
    ASSERT_TRUE(c.Await("Command: "));
    c.Send("N");
    ASSERT_TRUE(c.Await("Hello GUS!")) << c.seen();
    // Line editing works in the door: "7", DEL, then a word that is no number.
    ASSERT_TRUE(c.Await("Guess 1: "));
    c.Send("7\x7fX\r");
    ASSERT_TRUE(c.Await("Please type a number from 1 to 100.")) << c.seen();
    EXPECT_TRUE(PlayGuessingDoor(c)) << c.seen();
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("+");
    ASSERT_TRUE(c.Await("Number Guess")) << c.seen();
    ASSERT_TRUE(c.Await("Enter letter or ENTER to exit: ")) << c.seen();
    c.Send("A");
    ASSERT_TRUE(c.Await("Guess 1: ")) << c.seen();
    c.Send("q\r");
    ASSERT_TRUE(c.Await("Goodbye!")) << c.seen();
    ASSERT_TRUE(c.Await("Enter letter or ENTER to exit: ")) << c.seen();
    c.Send("\r");
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("G");
    ASSERT_TRUE(c.Await("EXIT"));
    c.Send("Y");
    ASSERT_TRUE(c.Await("GoodBye!"));
  }
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
  const std::string log = dir.Read("QUILOAK1.LOG");
  EXPECT_NE(log.find("  Entering Trap DOOR(s) --> Number Guess"), std::string::npos) << log;
}

// The demo board's file areas through telnet: a returning caller gets the new-file
// scan after logon, changes to an area by its number, lists it with its colours,
// marks a file, refuses a typed ".." and finds a file by wildcard.
TEST(SessionEndToEnd, TheDemoBoardsFileAreasThroughTelnet) {
  TempDir dir;
  const int port = CopyDemoBoard(QO_SOURCE_DIR, dir.path());
  ASSERT_NE(port, 0);
  dir.Write("callers.txt", "BEGIN-CALLER\n NAME [FILE TESTER]\n PASSWORD [SECRET]\n SECURITY [20]\n"
                           " ALLOWEDMINS [60]\n DATEYEAR [2026]\n DATEMONTH [12]\n DATEDAY [9]\nEND-CALLER\n");
  {
    NodeProcess import(dir.path(), {"--import-callers", dir.Join("callers.txt")});
    ASSERT_EQ(import.WaitExit(), 0) << import.Stderr();
  }
  NodeProcess node(dir.path());
  {
    Caller c;
    ASSERT_TRUE(c.Call(port)) << node.Stderr();
    LogOn(c, "FILE TESTER;SECRET");
    ASSERT_TRUE(ToBulletins(c)) << c.seen();
    c.Send("\r");
    ASSERT_TRUE(c.Await("Checking NEW files...")) << c.seen();
    ASSERT_TRUE(c.Await("[1]\xFA\xFAHANOI.TXT")) << c.seen();
    ASSERT_TRUE(c.Await("[2]\xFA\xFA" "CP437.TXT")) << c.seen();
    ASSERT_TRUE(c.Await("before downloading")) << c.seen();
    EXPECT_EQ(c.seen().find("SYSOP.TXT"), std::string::npos);
    c.Send("\r");
    PastMailCheck(c);
    ASSERT_TRUE(c.Await("GAMES 00:")) << c.seen();  // callers start in the GAMES area
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("C");
    ASSERT_TRUE(c.Await("ENTER to exit: ")) << c.seen();
    c.Send("..\r");
    ASSERT_TRUE(c.Await("* Protected Directory *")) << c.seen();
    c.Send("\r");
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("C");
    ASSERT_TRUE(c.Await("ENTER to exit: ")) << c.seen();
    c.Send("1\r");
    ASSERT_TRUE(c.Await("GAMES 00:")) << c.seen();  // the status line names the area
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("F");
    ASSERT_TRUE(c.Await("ll files? ")) << c.seen();
    c.Send("A");
    ASSERT_TRUE(c.Await("\"\x1b[1;37;40mGAMES\x1b[1;32;40m\" Directory")) << c.seen();
    ASSERT_TRUE(c.Await("\x1b[0;32;40mHANOI    TXT\x1b[0;31;40m      204  \x1b[0;35;40m12/10/26  "
                        "\x1b[0;36;40mThe towers of Hanoi, the rules\r\n")) << c.seen();
    ASSERT_TRUE(c.Await("-press (M)ark or <ENTER>")) << c.seen();
    c.Send("M");
    ASSERT_TRUE(c.Await("(1)  Enter filename to mark: ")) << c.seen();
    c.Send("riddles.txt\r");
    ASSERT_TRUE(c.Await("(2)  Enter filename to mark: ")) << c.seen();
    c.Send("\r");
    ASSERT_TRUE(c.Await("Search other directories also? ")) << c.seen();
    c.Send("N");
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("S");
    ASSERT_TRUE(c.Await("Search: ")) << c.seen();
    c.Send("*.SH\r");
    ASSERT_TRUE(c.Await("File Area = ")) << c.seen();
    ASSERT_TRUE(c.Await("GUESS.SH\r\n")) << c.seen();
    ASSERT_TRUE(c.Await("Press ENTER to continue")) << c.seen();
    c.Send("\r");
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("G");
    ASSERT_TRUE(c.Await("EXIT"));
    c.Send("Y");
    ASSERT_TRUE(c.Await("GoodBye!"));
  }
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
  EXPECT_NE(dir.Read("QUILOAK1.LOG").find("  Searched - *.SH"), std::string::npos);
}

// Two nodes on one data directory: two callers sign up at the same time, one on each
// node, and each is welcomed back on the other node; the shared set stays sound.
TEST(SessionEndToEnd, TwoNodesOnOneDataDirectoryShareTheirCallers) {
  TempDir shared;
  std::filesystem::create_directory(shared.Join("UPLOADS"));
  shared.Write("NEWUSER.G01", "New callers: be kind\r\n");
  shared.Write("BULLETIN.G00", "Bulletins: none yet\r\n");
  const int ports[2] = {FreeLoopbackPort(), FreeLoopbackPort()};
  for (int n : {1, 2}) {
    const std::string home = shared.Join("NODE" + std::to_string(n));
    std::filesystem::create_directory(home);
    WriteConfig(home, {"NODE=" + std::to_string(n), "DATAPATH=" + shared.path(), "NETTYPE=NOVELL", "DIRECT=Y",
                       "BAUD=38400", "COM1_DEVICE=telnet://127.0.0.1:" + std::to_string(ports[n - 1]),
                       "UPLOAD=" + shared.Join("UPLOADS"), "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y",
                       "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP"});
  }
  NodeProcess node1(shared.Join("NODE1"));
  NodeProcess node2(shared.Join("NODE2"));
  auto log = [&](int n) {
    const std::string name = "QUILOAK" + std::to_string(n) + ".LOG";
    return shared.Exists(name) ? shared.Read(name) : std::string();
  };
  {
    Caller pat, lee;
    ASSERT_TRUE(pat.Call(ports[0])) << node1.Stderr();
    ASSERT_TRUE(lee.Call(ports[1])) << node2.Stderr();
    SignUp(pat, "Pat Oakley", "ACORN");
    SignUp(lee, "Lee Birch", "ROOTS");  // while Pat is still on node 1
    ToMenuAndLogOff(pat);
    ToMenuAndLogOff(lee);
  }
  {
    Caller pat, lee;  // each on the other node, both on at once
    ASSERT_TRUE(pat.Call(ports[1]));
    ASSERT_TRUE(lee.Call(ports[0]));
    LogOn(pat, "PAT OAKLEY;ACORN");
    LogOn(lee, "LEE BIRCH;ROOTS");
    // Known by the other node and logged on with the password from the name line:
    // "Welcome PAT!", or "Welcome back PAT!" when the first call crossed a minute.
    for (Caller* c : {&pat, &lee}) {
      ASSERT_TRUE(c->Await(" minute(s) available today")) << c->seen();
      EXPECT_EQ(c->seen().find("has not been found"), std::string::npos) << c->seen();
    }
    EXPECT_NE(pat.seen().find(" PAT!"), std::string::npos) << pat.seen();
    EXPECT_NE(lee.seen().find(" LEE!"), std::string::npos) << lee.seen();
    ToMenuAndLogOff(pat);
    ToMenuAndLogOff(lee);
  }
  ASSERT_TRUE(WaitFor([&] {
    return log(2).find("Today's elapsed time = ", log(2).find("PAT OAKLEY (")) != std::string::npos &&
           log(1).find("Today's elapsed time = ", log(1).find("LEE BIRCH (")) != std::string::npos;
  })) << log(1) << log(2);
  node1.Signal(SIGTERM);
  node2.Signal(SIGTERM);
  ASSERT_EQ(node1.WaitExit(), 0);
  ASSERT_EQ(node2.WaitExit(), 0);
  EXPECT_NE(log(1).find("** New Caller -- PAT OAKLEY"), std::string::npos) << log(1);
  EXPECT_NE(log(2).find("** New Caller -- LEE BIRCH"), std::string::npos) << log(2);
  bool clean = false;
  callers::CheckCallerDatabase(shared.path(), &clean);
  EXPECT_TRUE(clean);
  config::CurrentSettings() = config::DefaultSettings(shared.path());
  ASSERT_TRUE(callers::OpenDatabases(config::NetType::kNone, true));
  for (const char* name : {"PAT OAKLEY", "LEE BIRCH"}) {
    call::CallerRecord r;
    r.name = name;
    EXPECT_TRUE(callers::FindCallerByName(r)) << name;
    EXPECT_EQ(r.logons, 1) << name;
  }
  callers::CloseDatabases();
}

}  // namespace
}  // namespace qo::test

namespace qo::test {
namespace {

// One caller writes a private message to another, who is told of it by the mail
// check at logon, reads it, and leaves it marked received.
TEST(SessionEndToEnd, APrivateMessageReachesItsAddresseeAtLogon) {
  Board board;
  board.dir.Write("CALLERS.TXT",
                  "BEGIN-CALLER-1\r\n   NAME [John Smith]\r\n   PASSWORD [acorn]\r\n   SECURITY [20]\r\n"
                  "   CITY [Salem]\r\n   STATE [OR]\r\n   ADDRESS [1 Main]\r\n   HOMEPHONE [555-1]\r\nEND-CALLER\r\n"
                  "BEGIN-CALLER-2\r\n   NAME [Mary Jones]\r\n   PASSWORD [birch]\r\n   SECURITY [20]\r\n"
                  "   LASTMSGREAD [0]\r\n   CITY [Salem]\r\n   STATE [OR]\r\n   ADDRESS [2 Main]\r\n"
                  "   HOMEPHONE [555-2]\r\nEND-CALLER\r\n");
  {
    NodeProcess tool(board.dir.path(), {"--import-callers", board.dir.Join("CALLERS.TXT")});
    ASSERT_EQ(tool.WaitExit(), 0) << tool.Stderr();
  }
  NodeProcess node(board.dir.path());
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
    LogOn(c, "JOHN SMITH;ACORN");
    ASSERT_TRUE(c.Await("Bulletin number or ENTER to continue: ")) << c.seen();
    c.Send("\r");
    PastMailCheck(c);
    EXPECT_NE(c.seen().find("No mail addressed to you"), std::string::npos) << c.seen();
    const char* steps[][2] = {{"Command: ", "M"},
                              {"Command: ", "E"},
                              {"Send message to (default ALL): ", "mary jones\r"},
                              {"* User Found *", ""},
                              {"Subject (default FYI): ", "lunch\r"},
                              {"Must it be Private? ", "Y"},
                              {"Is this correct? (Y/N/Q):", "Y"},
                              {"Enter number or ENTER for ", "\r"},
                              {"1> ", "Lunch at the oak at noon?\r"},
                              {"2> ", "\r"},
                              {"(L)ist, or (S)ave: ", "S"},
                              {"Saving Message", ""},
                              {"Command: ", "G"},
                              {"EXIT", "Y"}};
    for (auto& s : steps) {
      ASSERT_TRUE(c.Await(s[0])) << s[0] << "\n" << c.seen();
      if (*s[1]) c.Send(s[1]);
    }
    EXPECT_TRUE(c.AwaitClosed());
  }
  {
    Caller c;
    ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
    LogOn(c, "MARY JONES;BIRCH");
    ASSERT_TRUE(c.Await("Bulletin number or ENTER to continue: ")) << c.seen();
    c.Send("\r");
    PastMailCheck(c);
    EXPECT_NE(c.seen().find("You have the following messages\r\n\x1b[1;35;40m1 "), std::string::npos) << c.seen();
    EXPECT_NE(c.seen().find(" to read them"), std::string::npos);
    const char* steps[][2] = {{"Command: ", "M"}, {"Command: ", "Y"}, {"Lunch at the oak at noon?", ""},
                              {"<N>ext, (S)top:", "N"}, {"Command: ", "Q"}, {"Command: ", "G"}, {"EXIT", "Y"}};
    for (auto& s : steps) {
      ASSERT_TRUE(c.Await(s[0])) << s[0] << "\n" << c.seen();
      if (*s[1]) c.Send(s[1]);
    }
    EXPECT_TRUE(c.AwaitClosed());
  }
  {
    Caller c;  // the next call: the pointer has moved past the message, which is marked read
    ASSERT_TRUE(c.Call(board.port)) << node.Stderr();
    LogOn(c, "MARY JONES;BIRCH");
    ASSERT_TRUE(c.Await("Bulletin number or ENTER to continue: ")) << c.seen();
    c.Send("\r");
    PastMailCheck(c);
    EXPECT_NE(c.seen().find("The last message you read was \x1b[1;35;40m1"), std::string::npos) << c.seen();
    EXPECT_NE(c.seen().find("No NEW mail addressed to you"), std::string::npos);
    const char* steps[][2] = {{"Command: ", "M"}, {"Command: ", "I"}, {"Enter Message Number: ", "1\r"},
                              {"Received      : ", ""}, {"<N>ext, (S)top:", "N"}, {"Command: ", "G"}, {"EXIT", "Y"}};
    for (auto& s : steps) {
      ASSERT_TRUE(c.Await(s[0])) << s[0] << "\n" << c.seen();
      if (*s[1]) c.Send(s[1]);
    }
    EXPECT_TRUE(c.AwaitClosed());
    const std::string seen = c.seen();
    const size_t received = seen.rfind("Received      : ");
    ASSERT_NE(received, std::string::npos);
    EXPECT_NE(seen.substr(received, 40).find("-20"), std::string::npos) << seen.substr(received, 40);  // a date
  }
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);
}

}  // namespace
}  // namespace qo::test
