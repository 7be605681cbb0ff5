// NodeProcess: fork and exec of the node binary, with bounded waits.
#include "harness/node_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qo::test {

NodeProcess::NodeProcess(const std::string& directory, const std::vector<std::string>& args) {
  stderr_path_ = directory + "/node-stderr.txt";
  stdout_path_ = directory + "/node-stdout.txt";
  pid_ = fork();
  if (pid_ == 0) {
    if (chdir(directory.c_str()) != 0) _exit(127);
    int null_fd = open("/dev/null", O_RDWR);
    int err_fd = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out_fd = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // The node gets none of the test's own descriptors (a test's pty or socket would
    // otherwise stay open in it).
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // The console socket stays in the test's directory (a test may name another
    // place), not in /run/quilloak, where nodes killed by tests would leave theirs.
    setenv("RUNTIME_DIRECTORY", (directory + "/RUN").c_str(), 0);
    std::vector<char*> argv;
    std::string binary = QO_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
}

NodeProcess::~NodeProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    WaitExit(5000);
  }
}

bool NodeProcess::Running() {
  if (pid_ <= 0 || exit_code_ >= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return r == 0;
}

void NodeProcess::Signal(int sig) {
  if (Running()) kill(pid_, sig);
}

int NodeProcess::WaitExit(int timeout_ms) {
  WaitFor([&] { return !Running(); }, timeout_ms);
  return exit_code_;
}

std::string NodeProcess::Stdout() const {
  std::ifstream in(stdout_path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string NodeProcess::Stderr() const {
  std::ifstream in(stderr_path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& condition, int timeout_ms) {
  for (int waited = 0;; waited += 20) {
    if (condition()) return true;
    if (waited >= timeout_ms) return false;
    timespec ts{0, 20'000'000};
    nanosleep(&ts, nullptr);
  }
}

// Ports for test nodes come from below the kernel's ephemeral range (so no outgoing
// connection holds one), and each is claimed with a lock file held for the life of
// the test process: test processes running side by side never pick the same port,
// which nodes listening with SO_REUSEPORT would otherwise share without a word.
int FreeLoopbackPort() {
  constexpr int kFirst = 20000, kCount = 12000;
  static unsigned next = static_cast<unsigned>(getpid()) * 7919u;
  for (int tries = 0; tries < kCount; ++tries) {
    const int port = kFirst + static_cast<int>(next++ % kCount);
    const std::string claim = "/tmp/quilloak-test-port-" + std::to_string(port) + ".lock";
    const int lock_fd = open(claim.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd < 0) continue;
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      close(lock_fd);
      continue;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (free) return port;  // the claim stays open until the test process ends
    close(lock_fd);
  }
  return 0;
}

namespace {

// End-to-end tests call in quick succession from 127.0.0.1: the per-address limits
// are off unless a test sets them.
const char* const kUnlimitedAddressLines[] = {"CALLSPERMINUTE=0", "MAXPERADDRESS=0"};

bool NamesKeyword(const std::string& config, const std::string& keyword) {
  return config.find("\n" + keyword + "=") != std::string::npos || config.rfind(keyword + "=", 0) == 0;
}

}  // namespace

void WriteConfig(const std::string& directory, const std::vector<std::string>& lines) {
  std::ofstream out(directory + "/QUILLOAK.CNF", std::ios::binary | std::ios::trunc);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  for (const std::string line : kUnlimitedAddressLines) {
    if (!NamesKeyword(text, line.substr(0, line.find('=')))) text += line + "\r\n";
  }
  out << text;
}

int CopyDemoBoard(const std::string& source_dir, const std::string& directory) {
  std::error_code error;
  std::filesystem::copy(source_dir + "/data/demo", directory, std::filesystem::copy_options::recursive, error);
  if (error) return 0;
  const std::string path = directory + "/QUILLOAK.CNF";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  std::string config = text.str();
  const std::string device = "telnet://127.0.0.1:2323";
  const size_t at = config.find(device);
  if (at == std::string::npos) return 0;
  const int port = FreeLoopbackPort();
  config.replace(at, device.size(), "telnet://127.0.0.1:" + std::to_string(port));
  if (!config.empty() && config.back() != '\n') config += "\r\n";
  for (const std::string line : kUnlimitedAddressLines) {
    if (!NamesKeyword(config, line.substr(0, line.find('=')))) config += line + "\r\n";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << config;
  return out ? port : 0;
}

}  // namespace qo::test
