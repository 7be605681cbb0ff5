// qoxfr: the node's external transfer engine. The node runs it as
//   qoxfr v1.0 <node> <DATAPATH>/
// (or as "qoxfr --pipe PROGRAM ARGS..." around a PROTOCOL definition's command) with
// the caller's line as standard input and output, after writing the exchange
// file QOXFR<node>.DAT in that directory. It carries the protocol the record names
// with a program of lrzsz (sx/rx, sb/rb, sz/rz) or gkermit, on the files the record
// lists in the current directory (downloads) or into it (uploads), and writes "OK"
// or what went wrong into the record's result text.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "transfers/exchange_file.h"

namespace {

using qo::transfers::ExchangeRecord;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The entry of `dir` whose name equals `name` without regard to case (the exact
// name first); `name` itself when there is none.
std::string FindName(const std::string& dir, const std::string& name) {
  if (::access((dir + "/" + name).c_str(), F_OK) == 0) return name;
  std::string found = name;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (::strcasecmp(e->d_name, name.c_str()) == 0) {
        found = e->d_name;
        break;
      }
    }
    ::closedir(d);
  }
  return found;
}

// The program and its arguments for the record; empty when nothing is to run.
std::vector<std::string> CommandFor(const ExchangeRecord& r) {
  const bool sending = r.direction == 'S';
  std::vector<std::string> argv;
  switch (r.protocol) {
    case qo::transfers::kEngineXmodem:
      argv = sending ? std::vector<std::string>{"sx"} : std::vector<std::string>{"rx", "-c"};
      break;
    case qo::transfers::kEngineXmodem1K:
    case qo::transfers::kEngineXmodem1KG:
      argv = sending ? std::vector<std::string>{"sx", "-k"} : std::vector<std::string>{"rx", "-c"};
      break;
    case qo::transfers::kEngineYmodem:
    case qo::transfers::kEngineYmodemG:
      argv = sending ? std::vector<std::string>{"sb"} : std::vector<std::string>{"rb", "-R"};
      break;
    case qo::transfers::kEngineZmodem:
      argv = sending ? std::vector<std::string>{"sz"} : std::vector<std::string>{"rz", "-R"};
      break;
    case qo::transfers::kEngineKermit:
      argv = sending ? std::vector<std::string>{"gkermit", "-s"} : std::vector<std::string>{"gkermit", "-r"};
      break;
    default:
      return {};  // ASCII and anything unknown: the node carries it or nothing does
  }
  const bool single_name_receive = !sending && r.protocol <= qo::transfers::kEngineXmodem1KG;
  if (sending) {
    // Xmodem carries one file; the batch protocols and Kermit all of them.
    int count = std::min<int>(r.file_count, static_cast<int>(r.entries.size()));
    if (r.protocol <= qo::transfers::kEngineXmodem1KG) count = std::min(count, 1);
    if (count <= 0) return {};
    for (int i = 0; i < count; ++i) argv.push_back(FindName(".", r.entries[static_cast<size_t>(i)].name));
  } else if (single_name_receive) {
    if (r.entries.empty()) return {};
    argv.push_back(r.entries.front().name);
  }
  return argv;
}

// Moves bytes from `from` into `out`; false at the end of `from`.
bool Pull(int from, std::string& out) {
  char buf[16384];
  const ssize_t n = ::read(from, buf, sizeof buf);
  if (n > 0) {
    out.append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Writes what it can of `pending` to `to`; false when `to` is gone.
bool Push(int to, std::string& pending) {
  if (pending.empty()) return true;
  const ssize_t n = ::write(to, pending.data(), pending.size());
  if (n > 0) {
    pending.erase(0, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Runs the program with pipes for its standard input and output, relayed to ours
// (the caller's line). lrzsz flushes its terminal's queues as it ends; on a
// pseudo-terminal that throws away its own last answer before the node has read
// it, so the program never gets a terminal, and the last byte it writes reaches
// the caller. Our terminal is raw meanwhile and put back without a flush.
int Run(const std::vector<std::string>& argv) {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return 127;
  termios saved{};
  const bool tty = ::tcgetattr(0, &saved) == 0;
  if (tty) {
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(0, TCSANOW, &raw);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) ::close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  const int child_in = to_child[1], child_out = from_child[0];
  ::fcntl(child_in, F_SETFL, O_NONBLOCK);
  ::fcntl(child_out, F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
  std::string to_program, to_line;
  bool line_open = true, program_open = true;
  while (program_open || !to_line.empty()) {
    pollfd p[4];
    int n = 0;
    int line_in = -1, prog_in = -1, line_out = -1, prog_out = -1;
    if (line_open && to_program.size() < 65536) { p[n] = {0, POLLIN, 0}; line_in = n++; }
    if (program_open && to_line.size() < 65536) { p[n] = {child_out, POLLIN, 0}; prog_in = n++; }
    if (!to_line.empty() && line_open) { p[n] = {1, POLLOUT, 0}; line_out = n++; }
    if (!to_program.empty() && program_open) { p[n] = {child_in, POLLOUT, 0}; prog_out = n++; }
    if (!line_open && to_line.size() > 0) to_line.clear();
    if (n == 0) break;
    if (::poll(p, static_cast<nfds_t>(n), 1000) < 0 && errno != EINTR) break;
    if (line_in >= 0 && p[line_in].revents) line_open = Pull(0, to_program);
    if (prog_in >= 0 && p[prog_in].revents) program_open = Pull(child_out, to_line);
    if (line_out >= 0 && p[line_out].revents) line_open = Push(1, to_line);
    if (prog_out >= 0 && p[prog_out].revents && !Push(child_in, to_program)) to_program.clear();
    if (!line_open) {
      ::kill(pid, SIGHUP);  // the caller is gone
      to_line.clear();
    }
  }
  ::close(child_in);
  ::close(child_out);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (tty) ::tcsetattr(0, TCSADRAIN, &saved);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  // qoxfr --pipe PROGRAM ARGS...: the node runs a PROTOCOL definition this way, so
  // that program gets pipes in place of the terminal too.
  if (argc >= 3 && std::string(argv[1]) == "--pipe") return Run(std::vector<std::string>(argv + 2, argv + argc));
  if (argc < 4) {
    std::fprintf(stderr, "usage: qoxfr v1.0 NODE DATAPATH/\n");
    return 2;
  }
  std::string dir = argv[3];
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string name = std::string("QOXFR") + argv[2] + ".DAT";
  const std::string path = dir + "/" + FindName(dir, name);
  ExchangeRecord record;
  if (!qo::transfers::DecodeExchangeRecord(ReadFile(path), &record)) {
    std::fprintf(stderr, "qoxfr: no exchange record in %s\n", path.c_str());
    return 2;
  }
  const std::vector<std::string> command = CommandFor(record);
  if (command.empty()) {
    record.result = record.protocol == qo::transfers::kEngineAscii ? "" : "Nothing to transfer";
  } else {
    const int status = Run(command);
    record.result = status == 0 ? "OK" : status == 127 ? "Transfer program " + command.front() + " not found"
                                                       : "File Transfer Aborted";
  }
  if (!WriteFile(path, qo::transfers::EncodeExchangeRecord(record))) return 1;
  return record.result == "OK" || record.result.empty() ? 0 : 1;
}
