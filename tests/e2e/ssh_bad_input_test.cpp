// Bad input on an ssh:// line: random bytes, a client that stops in the middle of
// the handshake, fifty connections at once, requests the board refuses (no pty,
// exec, a subsystem, port forwarding, a flood of channels) and a megabyte of
// window changes. After each the node is still running and answers the next caller.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/ssh_caller.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

struct SshBoard {
  TempDir dir;
  int port = FreeLoopbackPort();
  SshBoard() {
    std::filesystem::create_directory(dir.Join("UPLOADS"));
    WriteConfig(dir.path(),
                {"NODE=1", "DIRECT=Y", "BAUD=38400", "COM1_DEVICE=ssh://127.0.0.1:" + std::to_string(port),
                 "UPLOAD=UPLOADS", "CLOSEDSYSTEM=N", "AUTOINDUCTION=Y", "NEWUSERSECURITY=10", "SYSOP=OAK SYSOP"});
  }
};

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads until the node closes the connection or `ms` pass; true when it closed.
bool NodeCloses(int fd, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return false;
}

// The next caller is greeted by the node, through OpenSSH. A node still finishing
// the last call (a slow build may take a while over a megabyte of requests) says
// it is busy; the caller calls again, as a person would.
void NextCallerIsServed(int port, NodeProcess& node) {
  ASSERT_TRUE(node.Running()) << node.Stderr();
  SshCaller c;
  bool served = false;
  for (int call = 0; call < 15 && !served; ++call) {
    served = c.Call(port, "guest");
    if (!served && c.seen().find("All lines are busy") == std::string::npos) break;
    if (!served) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ASSERT_TRUE(served) << c.seen() << node.Stderr();
  c.Send("1");
  EXPECT_TRUE(c.Await("name:  ")) << c.seen();
}

// The paramiko client of ssh_bad_clients.py for one case: its exit code.
int BadClient(int port, const std::string& kind, std::string* out) {
  const std::string command = "/usr/bin/python3 " + std::string(QO_SOURCE_DIR) + "/tests/e2e/ssh_bad_clients.py " +
                              std::to_string(port) + " " + kind + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[1024];
  while (fgets(buf, sizeof buf, p)) *out += buf;
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SshBadInput, RandomBytesAStalledHandshakeAndAFloodOfConnections) {
  SshBoard board;
  NodeProcess node(board.dir.path());
  ASSERT_TRUE(WaitFor([&] {
    const int fd = Connect(board.port);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }));
  {
    // Random bytes where the client's version line belongs, and after a proper one.
    std::mt19937 random(17);
    for (const std::string& start : {std::string(), std::string("SSH-2.0-Noise\r\n")}) {
      const int fd = Connect(board.port);
      ASSERT_GE(fd, 0);
      std::string noise = start;
      for (int i = 0; i < 65536; ++i) noise.push_back(static_cast<char>(random()));
      (void)send(fd, noise.data(), noise.size(), MSG_NOSIGNAL);
      EXPECT_TRUE(NodeCloses(fd, 15'000));
      close(fd);
    }
    NextCallerIsServed(board.port, node);
  }
  {
    // A client that stops after its version line holds the node only until the
    // handshake's time-out; a caller who comes meanwhile waits and is served then.
    const int stalled = Connect(board.port);
    ASSERT_GE(stalled, 0);
    const std::string version = "SSH-2.0-Stall\r\n";
    (void)send(stalled, version.data(), version.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    NextCallerIsServed(board.port, node);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(NodeCloses(stalled, 2'000));
    close(stalled);
  }
  {
    // Fifty connections at once: some send nothing, some a version line, some
    // noise; all are gone after a second.
    std::vector<std::thread> callers;
    for (int i = 0; i < 50; ++i) {
      callers.emplace_back([&, i] {
        const int fd = Connect(board.port);
        if (fd < 0) return;
        const std::string what = i % 3 == 0 ? "" : i % 3 == 1 ? "SSH-2.0-Many\r\n" : "GET / HTTP/1.0\r\n\r\n";
        (void)send(fd, what.data(), what.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        close(fd);
      });
    }
    for (auto& t : callers) t.join();
    NextCallerIsServed(board.port, node);
  }
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0) << node.Stderr();
}

TEST(SshBadInput, RefusedRequestsAndAWindowChangeStormLeaveTheNodeServing) {
  SshBoard board;
  NodeProcess node(board.dir.path());
  struct Case {
    const char* kind;
    int refusals;  // how many "refused" lines the client must print
    bool served;   // the shell beside the requests is the call
  };
  for (const Case& c : {Case{"nopty", 1, false}, Case{"exec", 1, false}, Case{"subsystem", 1, false},
                        Case{"forward", 2, false}, Case{"flood", 200, true}, Case{"storm", 0, true}}) {
    SCOPED_TRACE(c.kind);
    std::string out;
    EXPECT_EQ(BadClient(board.port, c.kind, &out), 0) << out << node.Stderr();
    size_t refusals = 0;
    for (size_t at = out.find("refused"); at != std::string::npos; at = out.find("refused", at + 1)) ++refusals;
    EXPECT_EQ(refusals, static_cast<size_t>(c.refusals)) << out;
    EXPECT_EQ(out.find("served") != std::string::npos && out.find("not served") == std::string::npos, c.served)
        << out;
    NextCallerIsServed(board.port, node);
  }
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0) << node.Stderr();
}

}  // namespace
}  // namespace qo::test
