// The Process service on a relayed line: shell-script doors, 8-bit output, window
// size, hang-up on carrier loss, odd doors, leaks, and quoting of caller text.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "harness/temp_dir.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/headless_console.h"
#include "platform/memory_line.h"
#include "platform/process.h"
#include "platform/shell_words.h"
#include "platform/signals.h"

namespace qo::platform {
namespace {

// A memory line whose caller hangs up as soon as the node has sent `hang_up_after`.
class HangingUpLine final : public Line {
 public:
  // The tests reach through to this line to play the caller, and the overrides below pass nearly
  // everything on to it.
  MemoryLine inner{4096, 4096};
  std::string hang_up_after;
  std::string shut_down_after;  // a shutdown signal comes once the node has sent this

  int PollFds(pollfd* fds, int max) override { return inner.PollFds(fds, max); }
  void Pump() override { inner.Pump(); }
  bool HasImmediateWork() override { return inner.HasImmediateWork(); }
  size_t InputAvailable() override { return inner.InputAvailable(); }
  size_t Read(uint8_t* buf, size_t max) override { return inner.Read(buf, max); }
  void FlushInput() override { inner.FlushInput(); }
  size_t Write(const uint8_t* buf, size_t n) override { return inner.Write(buf, n); }
  size_t OutputPending() override { return inner.OutputPending(); }
  size_t OutputRoom() override { return inner.OutputRoom(); }
  void FlushOutput() override { inner.FlushOutput(); }
  // Both triggers are checked here, so they take effect when the code under test asks for carrier.
  // An empty trigger is switched off explicitly, because searching for an empty string would match
  // at once.
  bool Carrier() override {
    if (!hang_up_after.empty() && inner.AllSent().find(hang_up_after) != std::string::npos) inner.DropCarrier();
    if (!shut_down_after.empty() && inner.AllSent().find(shut_down_after) != std::string::npos) {
      // Cleared before the signal is raised, so that later carrier checks, which still find the
      // text in what was sent, do not raise it again.
      shut_down_after.clear();
      std::raise(SIGTERM);
    }
    return inner.Carrier();
  }
  void SetDtr(bool on) override { inner.SetDtr(on); }
  bool Dtr() override { return inner.Dtr(); }
  bool TakeRingEdge() override { return inner.TakeRingEdge(); }
  bool SetSettings(const LineSettings& s) override { return inner.SetSettings(s); }
  LineSettings GetSettings() override { return inner.GetSettings(); }
  void SetHardwareFlow(bool on, size_t a, size_t b) override { inner.SetHardwareFlow(on, a, b); }
  void SetSoftwareFlow(bool on, size_t a, size_t b) override { inner.SetSoftwareFlow(on, a, b); }
  WindowSize CallerWindow() override { return inner.CallerWindow(); }
  std::string Describe() override { return "hanging-up memory"; }
};

class ProcessTest : public ::testing::Test {
 protected:
  // Carrier is raised before the line is attached, so each test starts with a caller present.
  // AttachLine takes ownership; line_ only borrows and is valid until TearDown closes the port.
  void SetUp() override {
    InstallClock(nullptr);
    auto line = std::make_unique<HangingUpLine>();
    line_ = line.get();
    line_->inner.RaiseCarrier();
    AttachLine(std::move(line));
  }
  void TearDown() override { ClosePort(); }

  // A shell script in the test directory, executable unless asked otherwise.
  std::string Script(const std::string& name, const std::string& body, bool executable = true) {
    const std::string path = dir_.Write(name, "#!/bin/sh\n" + body);
    chmod(path.c_str(), executable ? 0700 : 0600);
    return path;
  }

  // Runs in the test directory, where Script puts the doors, so a bare name finds them and their
  // files land there. The 500 ms of grace keeps the tests of deaf children well inside their 4
  // second limits.
  ChildResult Run(const std::string& command) {
    ChildRun run;
    run.command = command;
    run.directory = dir_.path();
    run.hangup_grace_ms = 500;
    return CurrentProcess().Run(run);
  }

  std::string Sent() { return line_->inner.AllSent(); }

  qo::test::TempDir dir_;
  HangingUpLine* line_ = nullptr;
};

TEST_F(ProcessTest, ScriptDoorReadsTheCallersLineAndAnswers) {
  // IFS= and -r make the shell keep blanks and backslashes in the line it reads, so the answer
  // shows exactly what arrived.
  Script("echoback.sh", "IFS= read -r answer\nprintf 'got:%s.' \"$answer\"\n");
  line_->inner.CallerSends("hello there\n");
  const ChildResult r = Run("ECHOBACK");  // found in any case, with ".sh" added
  EXPECT_EQ(r.start_error, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(r.hung_up);
  EXPECT_EQ(Sent(), "got:hello there.");
}

TEST_F(ProcessTest, OutputReachesTheLineByteForByte) {
  // The octal escapes are the bytes of the expected string below, 304 being 0xC4 and 257 being
  // 0xAF. The bare newlines around "end" would show a terminal that turns newline into carriage
  // return and newline.
  Script("colour", "printf '\\033[1;31mRed\\033[0m\\304\\315\\372\\257\\377\\000\\r\\nend\\nx'\n");
  const ChildResult r = Run("colour");
  EXPECT_EQ(r.exit_status, 0);
  const char expected[] = "\x1b[1;31mRed\x1b[0m\xc4\xcd\xfa\xaf\xff\0\r\nend\nx";
  // The length is given because the text holds a NUL, which would otherwise cut it short; the
  // minus one drops the literal's own terminator.
  EXPECT_EQ(Sent(), std::string(expected, sizeof expected - 1));
}

TEST_F(ProcessTest, ChildSeesTheCallersWindowAndPrompt) {
  // The window is given as columns, then rows, while stty prints rows first: {132, 50} comes back
  // as "50 132".
  line_->inner.SetCallerWindow({132, 50});
  ChildRun run;
  run.command = "stty size; printf '[%s]' \"$PROMPT\"; pwd";
  run.directory = dir_.path();
  // The value holds "$p", which must come out unchanged: it enters through the environment, and
  // the shell does not expand what a variable holds a second time.
  run.environment = {"PROMPT=Type EXIT $p "};
  const ChildResult r = CurrentProcess().Run(run);
  EXPECT_EQ(r.exit_status, 0);
  char real[4096];
  // The directory is resolved first because the temporary path may run through a symbolic link,
  // while the expected text has the real path.
  ASSERT_NE(realpath(dir_.path().c_str(), real), nullptr);
  EXPECT_EQ(Sent(), "50 132\n[Type EXIT $p ]" + std::string(real) + "\n");
}

TEST_F(ProcessTest, CarrierLossHangsTheChildUp) {
  // READY is printed only after the trap is set, so the hang-up it triggers cannot arrive while
  // HUP would still simply kill the script. The short sleeps matter because the shell runs a trap
  // only once the current command has ended.
  Script("stay", "trap 'echo hup > hung; exit 0' HUP\necho READY\nwhile :; do sleep 0.1; done\n");
  line_->hang_up_after = "READY";
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = Run("stay");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.hung_up);
  EXPECT_LT(took, std::chrono::seconds(4));
  // The trap ran: the hang-up reached the door rather than a kill, and the node
  // waited for it.
  EXPECT_EQ(dir_.Read("hung"), "hup\n");
}

// With nobody on the line (the timed event between calls) there is no carrier to
// lose: the program runs to its end.
TEST_F(ProcessTest, ProgramRunWithoutACallerIsNotHungUp) {
  // SetUp raised carrier, so it is dropped again before the program starts. The run must tell a
  // carrier that was never there from one lost on the way.
  line_->inner.DropCarrier();
  Script("event", "echo ran > ran\n");
  const ChildResult r = Run("EVENT");
  EXPECT_FALSE(r.hung_up);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(dir_.Read("ran"), "ran\n");
}

// A node told to shut down while a program runs hangs it up, as a lost carrier
// would, and waits for it to end.
TEST_F(ProcessTest, ShutdownRequestHangsTheProgramUp) {
  // The loop ends by itself after 50 sleeps of 0.1 s, about 5 seconds. If the hang-up did not
  // come, the script would finish normally without writing the file "hung", and the checks below
  // would fail.
  Script("stay",
         "trap 'echo hup > hung; exit 0' HUP\necho READY\ni=0\nwhile [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done\n");
  // Needed before the line raises SIGTERM, whose default action would end the whole test program.
  InstallShutdownSignals();
  line_->shut_down_after = "READY";
  const ChildResult r = Run("stay");
  // The request outlives the run, so it is cleared here, before the checks, and later tests do not
  // start with a shutdown pending.
  ClearShutdownRequest();
  EXPECT_TRUE(r.hung_up);
  EXPECT_EQ(dir_.Read("hung"), "hup\n");
}

// True when `pid` no longer runs (gone, or a zombie awaiting its reaper).
bool Ended(const std::string& pid_text) {
  // The text comes from a file written by echo; stol stops at the trailing newline.
  const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
  // Signal 0 delivers nothing and only asks whether the process can be signalled. A zombie still
  // answers, which is why its state is read next.
  if (kill(pid, 0) != 0) return true;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may hold parentheses itself, so the last one is
  // searched for. The state letter follows after one blank: in "123 (sh) Z" the parenthesis is at
  // 7 and the state at 9.
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
}

TEST_F(ProcessTest, ChildIgnoringTheHangUpIsKilled) {
  // The process number is written before READY, so the file is complete when the hang-up comes.
  // With HUP ignored and an endless loop, only a kill after the 500 ms of grace can end this
  // script.
  Script("deaf", "trap '' HUP\necho $$ > pid\necho READY\nwhile :; do sleep 0.1; done\n");
  line_->hang_up_after = "READY";
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = Run("deaf");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(r.hung_up);
  EXPECT_TRUE(Ended(dir_.Read("pid")));
}

// A door that ends but leaves a process behind, deaf to the hang-up, would keep
// running after the node has taken the line back: its group ends with it.
TEST_F(ProcessTest, WhatADoorLeavesBehindEndsWithIt) {
  // The background sleep inherits the ignored HUP from the shell, so a hang-up alone would leave
  // it running for 30 seconds. $! is its process number, not the shell's.
  Script("leaves", "trap '' HUP\nsleep 30 &\necho $! > pid\necho started\n");
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = Run("leaves");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Clearing away what was left behind must not colour the result: the door itself ended normally,
  // with its own status and no hang-up.
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(r.hung_up);
  EXPECT_EQ(Sent(), "started\n");
  EXPECT_TRUE(Ended(dir_.Read("pid")));
}

TEST_F(ProcessTest, DoorsThatMisbehave) {
  struct Case {
    const char* name;
    const char* command;
    int exit_status;
    const char* sent_contains;
  };
  Script("nostdin", "exec 0<&-\necho closed\n");
  // 127 is the status a shell gives for a command it cannot find. In the last row the child shuts
  // all three standard descriptors and lives on for 0.2 s, so the run must wait for the process
  // itself, not just for the end of its output, to learn the status 4.
  const Case cases[] = {
      {"missing door", "NO_SUCH_DOOR_QO", 127, "not found"},
      {"exits at once", "exit 3", 3, ""},
      {"closes its input", "nostdin", 0, "closed\n"},
      {"closes every output", "exec >&- 2>&- 0<&-; sleep 0.2; exit 4", 4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line_->inner.TakeSent();
    // Remembering the length restricts the search to the output of this case, whether or not
    // anything sent earlier is still held.
    const size_t before = Sent().size();
    const ChildResult r = Run(c.command);
    // A missing door is no start error: the interpreter started well and reported the missing
    // command through its exit status.
    EXPECT_EQ(r.start_error, 0);
    EXPECT_EQ(r.exit_status, c.exit_status);
    // An empty expectation is found in any text, so those rows test the exit status alone.
    EXPECT_NE(Sent().substr(before).find(c.sent_contains), std::string::npos) << Sent().substr(before);
  }
}

// A program run without the console while a local key waits: the key is left for
// the node and the relay still sleeps (it ends at once, not after spinning).
TEST_F(ProcessTest, ProgramWithoutTheConsoleLeavesLocalKeysAlone) {
  HeadlessConsole console(-1);
  // The host holds only a pointer to this local console, so it has to be cleared again before the
  // test returns.
  CurrentHost().console = &console;
  console.PushKeys("k");
  ChildRun run;
  run.command = "sleep 0.3; printf done";
  run.echo_to_console = false;
  // std::clock counts processor time used by this process, not elapsed time, so sleeping costs
  // almost nothing. The limit of 0.15 s is half the child's 0.3 s sleep, leaving room for normal
  // work while still catching a busy loop.
  const auto cpu_before = std::clock();
  const ChildResult r = CurrentProcess().Run(run);
  const double cpu_seconds = static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC;
  CurrentHost().console = nullptr;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Sent(), "done");
  EXPECT_TRUE(console.KeyReady());
  EXPECT_LT(cpu_seconds, 0.15);  // a spinning relay burns the whole 0.3 s
}

TEST_F(ProcessTest, FloodOfOutputArrivesWhole) {
  // 300000 bytes are more than 70 times the 4096 the line was made with, so the relay has to hold
  // output back and resume it many times without losing any. tr turns the zeros into a letter that
  // is easy to compare.
  const ChildResult r = Run("head -c 300000 /dev/zero | tr '\\000' x");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(Sent(), std::string(300000, 'x'));
}

TEST_F(ProcessTest, InterpreterThatCannotStartIsReported) {
  ChildRun run;
  run.command = "true";
  // Failing to start the interpreter, or to enter the directory as below, is reported in
  // start_error. That keeps it apart from a command the interpreter ran and could not find.
  run.interpreter = "C:\\COMMAND.COM";
  const ChildResult r = CurrentProcess().Run(run);
  EXPECT_EQ(r.start_error, ENOENT);
  ChildRun bad_dir;
  bad_dir.command = "true";
  bad_dir.directory = dir_.Join("missing");
  EXPECT_EQ(CurrentProcess().Run(bad_dir).start_error, ENOENT);
}

int OpenDescriptors() {
  int n = 0;
  // Reading the directory takes a descriptor of its own, which is listed too. It adds one to each
  // count, so comparing two counts is unaffected.
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

TEST_F(ProcessTest, NoDescriptorOrChildLeaksOverManyRuns) {
  const int before = OpenDescriptors();
  // Alternates a silent command with one that writes, so both ways through the relay are repeated.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Run(i % 2 ? "true" : "echo x").exit_status, 0);
  EXPECT_EQ(OpenDescriptors(), before);
  // Failing with ECHILD means that no child exists at all. A child still running would give 0, and
  // a zombie left unreaped would give its process number.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The child itself gets only its terminal.
  line_->inner.TakeSent();
  // Any descriptor the node forgot to close for the child would add a line to this listing and
  // raise the count.
  Run("ls /proc/self/fd | wc -l");
  EXPECT_EQ(line_->inner.TakeSent(), "4\n");  // 0, 1, 2 and the directory ls reads
}

TEST_F(ProcessTest, CallerTextReachesTheProgramAsInertWords) {
  Script("args", "for a in \"$@\"; do printf '<%s>' \"$a\"; done\n");
  // The value holds command substitutions, separators, redirections, wildcards, quotes, a
  // variable, a tab and a newline, each of which a shell would act on if it were left unquoted.
  const std::string value =
      "A $(touch pwned) `touch pwned2` ;reboot| && <in >out *? ' \" \\ ~ #x {a,b} [z] ! %PATH% $HOME\ttab\nnl";
  const ChildResult r = Run("args " + QuoteWords(value));
  EXPECT_EQ(r.exit_status, 0);
  std::string expected;
  // The expected words come from the same split that quoting uses, so the test asks that each word
  // arrives unchanged as one argument; the blanks between words are not kept.
  for (const std::string& w : SplitBlanks(value)) expected += "<" + w + ">";
  EXPECT_EQ(Sent(), expected);
  // The child runs in dir_, so a substitution or redirection that took effect would leave its file
  // there.
  EXPECT_FALSE(dir_.Exists("pwned"));
  EXPECT_FALSE(dir_.Exists("pwned2"));
  EXPECT_FALSE(dir_.Exists("out"));
}

// A serial line: the child gets the device itself (here a pseudo-terminal standing
// in for the tty, whose far end the test reads).
class DeviceLine final : public Line {
 public:
  // Handed out by ChildDevice. The other overrides are fixed answers, with no descriptors to poll
  // and carrier always on, since no data passes through this object: the child reads and writes
  // the device directly.
  std::string device;
  int PollFds(pollfd*, int) override { return 0; }
  void Pump() override {}
  size_t InputAvailable() override { return 0; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  void FlushInput() override {}
  size_t Write(const uint8_t*, size_t n) override { return n; }
  size_t OutputPending() override { return 0; }
  size_t OutputRoom() override { return 4096; }
  void FlushOutput() override {}
  bool Carrier() override { return true; }
  void SetDtr(bool) override {}
  bool Dtr() override { return true; }
  bool TakeRingEdge() override { return false; }
  bool SetSettings(const LineSettings&) override { return true; }
  LineSettings GetSettings() override { return {}; }
  void SetHardwareFlow(bool, size_t, size_t) override {}
  void SetSoftwareFlow(bool, size_t, size_t) override {}
  std::string ChildDevice() override { return device; }
  std::string Describe() override { return "device"; }
};

TEST(ProcessOnDevice, ChildUsesTheSerialDeviceAsItsTerminal) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The far side of a pseudo-terminal cannot be opened until it has been granted and unlocked, so
  // both come before its name is given to the line.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  auto line = std::make_unique<DeviceLine>();
  line->device = ptsname(master);
  AttachLine(std::move(line));
  ChildRun run;
  run.command = "tty; printf done";
  const ChildResult r = CurrentProcess().Run(run);
  EXPECT_EQ(r.exit_status, 0);
  char buf[256];
  // The child has ended by now and its output waits in the pseudo-terminal, so the read does not
  // depend on timing.
  const ssize_t n = read(master, buf, sizeof buf);
  ASSERT_GT(n, 0);
  const std::string seen(buf, static_cast<size_t>(n));
  // tty prints the name of the terminal on standard input, which proves that the child got this
  // device and not a relay's terminal.
  EXPECT_NE(seen.find(std::string(ptsname(master))), std::string::npos) << seen;
  ClosePort();
  close(master);
}

TEST(ShellWords, SplitAndQuote) {
  EXPECT_EQ(SplitBlanks("  John   Q  Public "), (std::vector<std::string>{"John", "Q", "Public"}));
  EXPECT_TRUE(SplitBlanks("   ").empty());
  // A single quote cannot stand inside single quotes, so the quoted text is closed, an escaped
  // quote is added and the quoting opens again.
  EXPECT_EQ(QuoteWord("it's"), "'it'\\''s'");
  EXPECT_EQ(QuoteWord(""), "''");
  // An argument ends at its first NUL, so the NUL is left out and the rest of the word is kept.
  EXPECT_EQ(QuoteWord(std::string("a\0b", 3)), "'ab'");
  EXPECT_EQ(QuoteWords("X;reboot  $(id)"), "'X;reboot' '$(id)'");
  // No words give no text at all, unlike the empty word above, which needs a pair of quotes to
  // count as an argument.
  EXPECT_EQ(QuoteWords(""), "");
  EXPECT_EQ(FirstWord("  TRAPDOOA 1 2400"), "TRAPDOOA");
}

TEST(ResolveProgram, FindsTheProgramAsTheInterpreterWould) {
  qo::test::TempDir dir;
  dir.Write("TrapDooA.sh", "#!/bin/sh\n");
  // The executable bit decides the form: this script is run by its own path, while plain.sh below,
  // without the bit, gets /bin/sh in front.
  chmod(dir.Join("TrapDooA.sh").c_str(), 0700);
  dir.Write("plain.sh", "echo\n");  // not executable: run by /bin/sh
  dir.Write("exact", "");
  dir.Write("twin", "");
  dir.Write("TWIN.sh", "");
  dir.Write("Dup", "");
  dir.Write("dUP", "");
  const std::string d = dir.path();
  struct Case {
    const char* command;
    std::string expected;
  } cases[] = {
      {"TRAPDOOA 1 2400", "'" + d + "/TrapDooA.sh' 1 2400"},
      {"plain x", "/bin/sh '" + d + "/plain.sh' x"},
      {"exact", "'" + d + "/exact'"},
      {"twin", "'" + d + "/twin'"},  // the exact name before the ".sh" one
      {"DUP 1", "DUP 1"},            // two names differing in case only: refused
      {"sh -c x", "'/usr/bin/sh' -c x"},
      {"./exact", "./exact"},
      {"NOPE_QO_NOT_THERE a", "NOPE_QO_NOT_THERE a"},
      {"$(id) a", "$(id) a"},
  };
  // What is found becomes a quoted full path with the arguments kept as typed. What is not found,
  // is ambiguous, has a slash or holds shell characters comes back unchanged for the interpreter
  // to deal with.
  for (const Case& c : cases) EXPECT_EQ(ResolveProgram(c.command, d), c.expected) << c.command;
}

TEST(ProgramMissing, OnlyABareNameFoundNowhereIsMissing) {
  qo::test::TempDir dir;
  // Left without the executable bit on purpose: the expected answer for TRAPDOOA is still that it
  // is not missing.
  dir.Write("TrapDooA.sh", "#!/bin/sh\n");
  struct Case {
    const char* command;
    bool missing;
  } cases[] = {
      {"ECHODOOR 1 38400", true}, {"TRAPDOOA 1", false}, {"sh -c x", false},  // on PATH
      {"exit 3", false},          {"echo hi", false},    {"./ECHODOOR", false},  // the interpreter judges
      {"$(id) a", false},         {"", false},
  };
  // Only the first row is reported missing. A shell builtin such as exit, a path, an expansion and
  // an empty command all count as present, so a caller of this check does not refuse what the
  // shell could run.
  for (const Case& c : cases) EXPECT_EQ(ProgramMissing(c.command, dir.path()), c.missing) << c.command;
}

TEST(WaitUntilFd, WakesOnTheDescriptorUnderBothClocks) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  for (bool fake : {false, true}) {
    FakeClock fake_clock;
    // Each pass sees the same pipe under another clock, first the real one and then the fake one,
    // so both ways of waiting must notice a real descriptor.
    InstallClock(fake ? &fake_clock : nullptr);
    short revents = 0;
    const int64_t now = CurrentClock().NowMs();
    // With the pipe empty the wait has to end at its deadline, giving 0 and leaving no events set.
    EXPECT_EQ(WaitUntilFd(0, p[0], POLLIN, now + 20, &revents), 0u);
    EXPECT_EQ(revents, 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    // The deadline is taken from the clock anew, because the first wait has moved time on by about
    // 20 ms, under the fake clock too.
    EXPECT_EQ(WaitUntilFd(0, p[0], POLLIN, CurrentClock().NowMs() + 5000, &revents), kWaitExtraFd);
    EXPECT_TRUE(revents & POLLIN);
    char c;
    // Empties the pipe again, so the next pass starts with nothing to read and its first wait can
    // time out.
    ASSERT_EQ(read(p[0], &c, 1), 1);
  }
  // Puts the real clock back for the tests that follow.
  InstallClock(nullptr);
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace qo::platform

namespace qo::platform {
namespace {

// The name comes from the caller and ends up in the door's environment. Letters are made lower
// case, and digits, '-', '.', '+' and '_' pass as they are. A name that is empty or holds anything
// else is replaced as a whole by "ansi", so "ansi;reboot" becomes "ansi" because it is refused,
// not because it is trimmed.
TEST(DoorTerminalName, OnlyPlainTerminalNamesReachADoor) {
  struct Case {
    const char* reported;
    const char* term;
  } cases[] = {{"XTERM-256COLOR", "xterm-256color"}, {"vt100", "vt100"},     {"screen.xterm+1_a", "screen.xterm+1_a"},
               {"xterm$(>x)", "ansi"},               {"ansi;reboot", "ansi"}, {"a b", "ansi"},
               {"`id`", "ansi"},                     {"", "ansi"}};
  for (const Case& c : cases) EXPECT_EQ(DoorTerminalName(c.reported), c.term) << c.reported;
}

}  // namespace
}  // namespace qo::platform
