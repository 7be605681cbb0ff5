// The real Process service: the child's terminal (a serial line's device or a fresh
// pseudo-terminal), its start in a new session, waiting and reaping. The relay of a
// pseudo-terminal to the line is in process_relay.cpp.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/line.h"
#include "platform/process_internal.h"
#include "platform/shell_words.h"
#include "platform/signals.h"

extern char** environ;

namespace qo::platform {

std::string DoorTerminalName(std::string_view reported) {
  // The caller chooses this text: a door that evaluates $TERM must find no shell
  // syntax in it, so anything but a plain terminal name becomes "ansi".
  if (reported.empty()) return "ansi";
  std::string lower;
  for (char c : reported) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '+' || c == '.' || c == '_';
    if (!plain) return "ansi";
    lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return lower;
}

namespace {

Process* installed_process = nullptr;

std::string EnvName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Writes errno to the start pipe and ends the child; only async-signal-safe calls.
[[noreturn]] void ChildFails(int pipe_fd) {
  const int err = errno;
  [[maybe_unused]] ssize_t n = write(pipe_fd, &err, sizeof err);
  _exit(127);
}

void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH,
                  SIGUSR1, SIGUSR2})
    signal(sig, SIG_DFL);
}

// Keeps a descriptor off 0..2, which the child's terminal takes.
int AboveStdio(int fd, bool cloexec) {
  if (fd < 0) return fd;
  return fcntl(fd, cloexec ? F_DUPFD_CLOEXEC : F_DUPFD, 3);
}

void CloseAllAbove(int lowest) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  const long max = std::min<long>(sysconf(_SC_OPEN_MAX), 65536);
  for (int fd = lowest; fd < max; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int OpenPseudoTerminal(int* slave_out, WindowSize window) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return -1;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    const int err = errno;
    close(master);
    errno = err;
    return -1;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    const int err = errno;
    close(master);
    errno = err;
    return -1;
  }
  // Raw both ways: the caller's bytes reach the program as sent and its output
  // reaches the caller unchanged (colour sequences, CP437, transfer protocols).
  termios t{};
  if (tcgetattr(slave, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
  }
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(std::clamp(window.rows, 1, 999));
  ws.ws_col = static_cast<unsigned short>(std::clamp(window.columns, 1, 999));
  ioctl(master, TIOCSWINSZ, &ws);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  *slave_out = slave;
  return master;
}

// DCD of a serial device, or true when the device has no modem lines (a pty).
bool DeviceCarrier(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CD) != 0;
}

// The door is over when its interpreter has ended: what it left running in its
// group (a background job deaf to the hang-up) would go on using the caller's line
// after the node has taken it back. Hung up, then killed after the grace time.
void EndLeftovers(pid_t pid, int64_t grace_ms) {
  if (!GroupAlive(pid)) return;
  Clock& clock = CurrentClock();
  SignalGroup(pid, SIGHUP);
  const int64_t kill_at = clock.NowMs() + grace_ms;
  while (GroupAlive(pid) && clock.NowMs() < kill_at)
    WaitForChild(0, nullptr, 0, std::min(kill_at, clock.NowMs() + 50));
  if (!GroupAlive(pid)) return;
  SignalGroup(pid, SIGKILL);
  const int64_t give_up_at = clock.NowMs() + 1000;
  while (GroupAlive(pid) && clock.NowMs() < give_up_at)
    WaitForChild(0, nullptr, 0, std::min(give_up_at, clock.NowMs() + 50));
}

// A serial line: the child uses the device itself; the node only watches DCD and
// waits for the child to end.
ChildResult RunOnDevice(const std::string& device, const std::vector<std::string>& argv, const ChildRun& run) {
  ChildResult result;
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    result.start_error = errno;
    return result;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const Spawned child = SpawnChild(argv, ChildEnvironment(run.environment), run.directory, fd);
  if (child.error != 0) {
    close(fd);
    result.start_error = child.error;
    return result;
  }
  Clock& clock = CurrentClock();
  bool had_carrier = DeviceCarrier(fd);
  bool exited = false;
  int64_t kill_at = 0;
  int64_t give_up_at = 0;
  int status = -1;
  for (;;) {
    const int64_t now = clock.NowMs();
    if (!exited) exited = ReapChild(child.pid, &status, false);
    // A hung-up door is over when its whole group has gone.
    if (exited && (!result.hung_up || !GroupAlive(child.pid) || (give_up_at != 0 && now >= give_up_at))) break;
    const bool carrier = DeviceCarrier(fd);
    if (((had_carrier && !carrier) || ShutdownRequested()) && !result.hung_up) {
      result.hung_up = true;
      SignalGroup(child.pid, SIGHUP);
      kill_at = now + run.hangup_grace_ms;
    }
    had_carrier = had_carrier || carrier;
    if (kill_at != 0 && now >= kill_at) {
      SignalGroup(child.pid, SIGKILL);
      kill_at = 0;
      give_up_at = now + 1000;
    }
    // DCD cannot be polled: look again every half second (sooner for the rest of a
    // hung-up group, whose end nothing signals).
    int64_t deadline = now + (exited || child.pidfd < 0 ? 50 : 500);
    if (kill_at != 0) deadline = std::min(deadline, kill_at);
    pollfd ended{child.pidfd, POLLIN, 0};
    WaitForChild(0, &ended, !exited && child.pidfd >= 0 ? 1 : 0, deadline);
  }
  EndLeftovers(child.pid, run.hangup_grace_ms);
  if (child.pidfd >= 0) close(child.pidfd);
  close(fd);
  result.exit_status = status;
  return result;
}

ChildResult RunOnPseudoTerminal(const std::vector<std::string>& argv, const ChildRun& run, Line* line,
                                Console* console) {
  ChildResult result;
  int slave = -1;
  const int master = OpenPseudoTerminal(&slave, line ? line->CallerWindow() : WindowSize{});
  if (master < 0) {
    result.start_error = errno;
    return result;
  }
  std::vector<std::string> overrides = run.environment;
  const std::string terminal = line ? line->CallerTerminal() : std::string();
  const bool has_term = std::any_of(overrides.begin(), overrides.end(),
                                    [](const std::string& e) { return EnvName(e) == "TERM"; });
  if (!terminal.empty() && !has_term) overrides.push_back("TERM=" + DoorTerminalName(terminal));
  const Spawned child = SpawnChild(argv, ChildEnvironment(overrides), run.directory, slave);
  close(slave);  // the child holds the only copy, so its end shows as end of file
  if (child.error != 0) {
    close(master);
    result.start_error = child.error;
    return result;
  }
  result = RelayChild(master, child, run, line, console);
  EndLeftovers(child.pid, run.hangup_grace_ms);
  if (child.pidfd >= 0) close(child.pidfd);
  close(master);
  return result;
}

}  // namespace

unsigned WaitForChild(unsigned what, pollfd* fds, int count, int64_t deadline_ms) {
  Clock& clock = CurrentClock();
  if (!ShutdownEndsWaits() || clock.IsFake()) return WaitUntilFds(what, fds, count, deadline_ms);
  for (int i = 0; i < count; ++i) fds[i].revents = 0;
  const int64_t wait = std::clamp<int64_t>(deadline_ms - clock.NowMs(), 0, 1000);
  const int rc = poll(fds, static_cast<nfds_t>(count), static_cast<int>(wait));
  return rc > 0 ? static_cast<unsigned>(kWaitExtraFd) : 0u;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = EnvName(entry);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&](const std::string& o) { return EnvName(o) == name; });
    if (!replaced) env.push_back(entry);
  }
  for (const std::string& o : overrides)
    if (o.find('=') != std::string::npos) env.push_back(o);
  return env;
}

Spawned SpawnChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& directory, int tty) {
  Spawned out;
  // Everything the child needs is built before fork: after it only
  // async-signal-safe calls are made.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int start_pipe[2];
  if (pipe2(start_pipe, O_CLOEXEC) != 0) {
    out.error = errno;
    return out;
  }
  const int null_fd = tty < 0 ? open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
  const pid_t pid = fork();
  if (pid < 0) {
    out.error = errno;
    close(start_pipe[0]);
    close(start_pipe[1]);
    if (null_fd >= 0) close(null_fd);
    return out;
  }
  if (pid == 0) {
    const int report = AboveStdio(start_pipe[1], true);
    const int term = AboveStdio(tty >= 0 ? tty : null_fd, false);
    ResetSignals();
    if (setsid() < 0 || report < 0 || term < 0) ChildFails(report >= 0 ? report : start_pipe[1]);
    if (tty >= 0) ioctl(term, TIOCSCTTY, 0);  // may fail for a tty held elsewhere; still usable
    if (dup2(term, 0) < 0 || dup2(term, 1) < 0 || dup2(term, 2) < 0) ChildFails(report);
    if (!directory.empty() && chdir(directory.c_str()) != 0) ChildFails(report);
    CloseAllAbove(3);
    execvpe(args[0], args.data(), envp.data());
    ChildFails(report);
  }
  close(start_pipe[1]);
  if (null_fd >= 0) close(null_fd);
  int err = 0;
  ssize_t n;
  do {
    n = read(start_pipe[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(start_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.error = err != 0 ? err : ENOEXEC;
    return out;
  }
  out.pid = pid;
  out.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return out;
}

bool ReapChild(pid_t pid, int* status, bool block) {
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid, &raw, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) {
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    return true;
  }
  if (r < 0) {  // already reaped elsewhere (SIGCHLD ignored): it has ended all the same
    *status = -1;
    return true;
  }
  return false;
}

void SignalGroup(pid_t pid, int signal) {
  if (pid <= 0) return;
  kill(-pid, signal);
  if (signal == SIGHUP) kill(-pid, SIGCONT);  // a stopped child must see the hang-up
}

bool GroupAlive(pid_t pid) {
  if (pid <= 0 || (kill(-pid, 0) != 0 && errno != EPERM)) return false;
  // Ended members stay in the group as zombies until their new parent reaps them,
  // which a container's first process may never do: only running members count.
  DIR* proc = opendir("/proc");
  if (!proc) return true;
  bool alive = false;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/") + e->d_name + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    buf[n] = 0;
    const char* paren = strrchr(buf, ')');  // the command name may hold blanks and ')'
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (!paren || sscanf(paren + 1, " %c %d %d", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pid && state != 'Z' && state != 'X') {
      alive = true;
      break;
    }
  }
  closedir(proc);
  return alive;
}

std::string EnvironmentValue(const std::string& name) {
  const char* value = getenv(name.c_str());
  return value ? value : "";
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool CanRun(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

std::string CommandInterpreter() {
  const char* comspec = getenv("COMSPEC");
  if (comspec && *comspec) return comspec;
  return "/bin/sh";
}

ChildResult LinuxProcess::Run(const ChildRun& run) {
  const std::string interpreter = run.interpreter.empty() ? CommandInterpreter() : run.interpreter;
  const std::string directory = run.directory.empty() ? std::string() : run.directory;
  std::string cwd;
  if (directory.empty()) {
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) cwd = buf;
  }
  const std::string command = ResolveProgram(run.command, directory.empty() ? cwd : directory);
  const std::vector<std::string> argv{interpreter, "-c", command};
  Host& host = CurrentHost();
  Line* line = run.use_line ? host.line : nullptr;
  if (line && !line->ChildDevice().empty()) return RunOnDevice(line->ChildDevice(), argv, run);
  return RunOnPseudoTerminal(argv, run, line, run.echo_to_console || !line ? host.console : nullptr);
}

bool LinuxProcess::Finds(std::string_view command, const std::string& directory) {
  return !ProgramMissing(command, directory);
}

bool FakeProcess::Finds(std::string_view command, const std::string& /*directory*/) {
  const std::string_view word = FirstWord(command);
  for (const std::string& name : missing)
    if (name == word) return false;
  return true;
}

ChildResult FakeProcess::Run(const ChildRun& run) {
  runs.push_back(run);
  ChildResult r = result;
  if (on_run) on_run(run, r);
  return r;
}

Process& CurrentProcess() {
  static LinuxProcess real;
  return installed_process ? *installed_process : real;
}

void InstallProcess(Process* process) { installed_process = process; }

}  // namespace qo::platform
