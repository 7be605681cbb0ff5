// The transfer far end: fork and exec with a socket pair, and the relay thread with
// a small telnet decoder and encoder of its own.
#include "harness/transfer_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

namespace qo::test {
namespace {

// Runs a program on one end of a socket pair and pumps bytes between the other end and a wire on a
// separate thread. Each factory fills in the wire and its flags and then calls Start, which forks
// the program and launches Relay last, so the thread finds those fields settled. With telnet on,
// bytes for the wire are escaped and bytes from it pass through TelnetState. Wait reaps the
// program; the destructor kills one that is still running, joins the thread and only then closes
// descriptors.
constexpr uint8_t kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3;

// One write may accept only part of the data, so the loop advances by what was taken. An
// interrupted call is repeated, and a full non-blocking descriptor is polled for room; another
// error returns false with part of the data possibly sent.
bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The telnet side of the relay: data bytes out of the wire, answers into it.
struct TelnetState {
  // Kept between calls, because a read can end in the middle of a telnet sequence.
  int state = 0;  // 0 data, 1 after IAC, 2 option of WILL/WONT, 3 option of DO/DONT, 4 in SB, 5 IAC in SB
  // The command byte, held until its option byte arrives, perhaps in a later read.
  uint8_t verb = 0;

  // Appends to both strings without clearing them. For example, 255 253 0 (DO binary) adds nothing
  // to data and 255 251 0 (WILL binary) to reply.
  void Decode(const uint8_t* in, size_t n, std::string* data, std::string* reply) {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = in[i];
      switch (state) {
        case 0:
          if (b == kIac) state = 1;
          else data->push_back(static_cast<char>(b));
          break;
        case 1:
          if (b == kIac) {
            data->push_back(static_cast<char>(kIac));
            state = 0;
          } else if (b == kSb) {
            state = 4;
          } else if (b >= kWill) {
            // WILL, WONT, DO and DONT are 251 to 254, and 255 was handled above, so one comparison
            // covers the four commands that carry an option byte.
            verb = b;
            state = 2;
          } else {
            state = 0;
          }
          break;
        case 2: {
          // Echo is accepted when the other side offers it, but refused below when it is asked of
          // this side.
          const bool good = b == kBinary || b == kSga || b == kEcho;
          uint8_t answer = 0;
          if (verb == kWill) answer = good ? kDo : kDont;
          else if (verb == kDo) answer = (b == kBinary || b == kSga) ? kWill : kWont;
          // WONT and DONT leave answer at zero and get no reply, so a refusal is not answered with
          // another message.
          if (answer) {
            reply->push_back(static_cast<char>(kIac));
            reply->push_back(static_cast<char>(answer));
            reply->push_back(static_cast<char>(b));
          }
          state = 0;
          break;
        }
        case 4:
          if (b == kIac) state = 5;
          break;
        case 5:
          // Only 255 240 ends a subnegotiation; a doubled 255 inside it returns to state 4, and
          // its contents are dropped.
          state = b == kSe ? 0 : 4;
          break;
      }
    }
  }
};

}  // namespace

std::unique_ptr<TransferPeer> TransferPeer::OverTcp(int port, bool telnet, const std::vector<std::string>& argv,
                                                    const std::string& directory) {
  std::unique_ptr<TransferPeer> peer(new TransferPeer);
  // Refused connections are retried with 20 ms pauses, so 250 tries give the listener about five
  // seconds to come up.
  for (int i = 0; i < 250 && peer->wire_fd_ < 0; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      peer->wire_fd_ = fd;
      break;
    }
    ::close(fd);
    ::poll(nullptr, 0, 20);
  }
  if (peer->wire_fd_ < 0) return nullptr;
  // Protocol acknowledgements are small, and without this option TCP may hold them back to merge
  // them with later data.
  const int one = 1;
  ::setsockopt(peer->wire_fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // HangUp and the destructor act on the wire only when this is set; the other factories leave the
  // descriptor to its owner.
  peer->own_wire_ = true;
  peer->telnet_ = telnet;
  if (telnet) {
    // Agree to binary both ways at once, before the node asks.
    const uint8_t hello[] = {kIac, kWill, kBinary, kIac, kDo, kBinary};
    WriteAll(peer->wire_fd_, hello, sizeof hello);
  }
  if (!peer->Start(argv, directory)) return nullptr;
  return peer;
}

std::unique_ptr<TransferPeer> TransferPeer::OverSocket(int fd, bool telnet, const std::vector<std::string>& argv,
                                                       const std::string& directory, const std::string& pending) {
  std::unique_ptr<TransferPeer> peer(new TransferPeer);
  peer->wire_fd_ = fd;
  peer->telnet_ = telnet;
  peer->pending_ = pending;
  if (!peer->Start(argv, directory)) return nullptr;
  return peer;
}

std::unique_ptr<TransferPeer> TransferPeer::OverFd(int wire_fd, const std::vector<std::string>& argv,
                                                   const std::string& directory) {
  std::unique_ptr<TransferPeer> peer(new TransferPeer);
  peer->wire_fd_ = wire_fd;
  if (!peer->Start(argv, directory)) return nullptr;
  return peer;
}

bool TransferPeer::Start(const std::vector<std::string>& argv, const std::string& directory) {
  // A program that ended leaves its socket closed: writes to it must fail, not
  // end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int pair[2];
  // Close-on-exec keeps spare copies of both ends out of the program. If it inherited the parent's
  // end, it would not see its input end when the parent closes. The copies dup2 makes at 0 and 1
  // do not carry the flag.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  // The process id and descriptor number keep the names of peers that are alive together apart.
  stderr_path_ = directory + "/.peer-stderr-" + std::to_string(::getpid()) + "-" + std::to_string(pair[0]);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pair[1], 0);
    ::dup2(pair[1], 1);
    const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) ::dup2(err, 2);
    // Start still returns true if this or the exec fails; the failure shows up in Wait as status
    // 126 or 127.
    if (::chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(pair[1]);
  // Stored before the fork result is tested, so the destructor closes it when the fork failed.
  program_fd_ = pair[0];
  if (pid_ < 0) return false;
  relay_ = std::thread([this] { Relay(); });
  return true;
}

void TransferPeer::Relay() {
  TelnetState telnet;
  uint8_t buf[65536];
  std::string data, reply, wire;
  bool program_open = true, wire_open = true;
  // These bytes skip the telnet decoder, so with telnet on the caller must pass data that is
  // already decoded.
  if (!pending_.empty())
    program_open = WriteAll(program_fd_, reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
  while (!stop_ && program_open && wire_open) {
    pollfd p[2] = {{program_fd_, POLLIN, 0}, {wire_fd_, POLLIN, 0}};
    // The 50 ms limit lets an idle relay notice stop_, which the destructor sets before joining.
    if (::poll(p, 2, 50) <= 0) continue;
    // Any event leads to a read, not just POLLIN, so a hang-up is found as a read of zero or less.
    if (p[0].revents) {
      const ssize_t n = ::read(program_fd_, buf, sizeof buf);
      if (n <= 0) {
        program_open = false;
      } else if (telnet_) {
        wire.clear();
        for (ssize_t i = 0; i < n; ++i) {
          wire.push_back(static_cast<char>(buf[i]));
          // A data byte 255 goes out twice, since a single one would begin a telnet command: 1 255
          // 2 becomes 1 255 255 2.
          if (buf[i] == kIac) wire.push_back(static_cast<char>(kIac));
        }
        wire_open = WriteAll(wire_fd_, reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
      } else {
        wire_open = WriteAll(wire_fd_, buf, static_cast<size_t>(n));
      }
    }
    if (p[1].revents) {
      const ssize_t n = ::read(wire_fd_, buf, sizeof buf);
      if (n <= 0) {
        wire_open = false;
      } else if (telnet_) {
        data.clear();
        reply.clear();
        telnet.Decode(buf, static_cast<size_t>(n), &data, &reply);
        if (!reply.empty()) WriteAll(wire_fd_, reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
        program_open = WriteAll(program_fd_, reinterpret_cast<const uint8_t*>(data.data()), data.size());
      } else {
        program_open = WriteAll(program_fd_, buf, static_cast<size_t>(n));
      }
    }
  }
  // The program sees its line close once the wire is gone; a program that ended
  // leaves the wire to the test (the node keeps its caller).
  if (!wire_open) ::shutdown(program_fd_, SHUT_RDWR);
}

int TransferPeer::Wait(int timeout_ms) {
  // The program was already reaped or never started, so repeated calls return the stored result.
  if (pid_ <= 0) return exit_status_;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return exit_status_ = -1;
    }
    ::poll(nullptr, 0, 10);
  }
  pid_ = -1;
  // A program ended by SIGKILL, signal 9, gives 137, as a shell reports it.
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_status_;
}

void TransferPeer::HangUp() {
  // Shutting down rather than closing keeps the descriptor number valid for the relay thread,
  // which may be polling it; the destructor closes it after the join.
  if (own_wire_ && wire_fd_ >= 0) ::shutdown(wire_fd_, SHUT_RDWR);
}

std::string TransferPeer::Stderr() const {
  std::ifstream in(stderr_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TransferPeer::~TransferPeer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The program is dead by now, so a relay write to it fails instead of blocking; the thread must
  // be joined before the descriptors it uses are closed.
  stop_ = true;
  if (relay_.joinable()) relay_.join();
  if (program_fd_ >= 0) ::close(program_fd_);
  if (own_wire_ && wire_fd_ >= 0) ::close(wire_fd_);
  if (!stderr_path_.empty()) ::unlink(stderr_path_.c_str());
}

}  // namespace qo::test
