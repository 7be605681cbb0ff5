// qoxfr: the node's external transfer engine. The node runs it as
//   qoxfr v1.0 <node> <DATAPATH>/
// with the caller's line as standard input and output, after writing the exchange
// file QOXFR<node>.DAT in that directory. It carries the protocol the record names
// with a program of lrzsz (sx/rx, sb/rb, sz/rz) or gkermit, on the files the record
// lists in the current directory (downloads) or into it (uploads), and writes "OK"
// or what went wrong into the record's result text.
#include <dirent.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

int Run(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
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
