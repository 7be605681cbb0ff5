// ModemPortServer: the accept loop, the telnet com-port server (libtelnet) and the
// modem stepped between polls.
#include "harness/rfc2217_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtelnet.h>

#include "platform/clock.h"

namespace qo::test {
namespace {

// Commands carry these numbers from the client; the server answers with kServerOffset added, so a
// modem state goes out as 107.
constexpr unsigned char kComPort = 44;
constexpr unsigned char kSetControl = 5;
constexpr unsigned char kSetModemStateMask = 11;
constexpr unsigned char kNotifyModemState = 7;
constexpr unsigned char kServerOffset = 100;
constexpr unsigned char kDtrOn = 8;
constexpr unsigned char kDtrOff = 9;
constexpr unsigned char kDcd = 0x80;
constexpr unsigned char kDeltaDcd = 0x08;
constexpr unsigned char kRiTrailingEdge = 0x04;
constexpr int kPollMs = 20;

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPort, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// State of one connection, handed to libtelnet as its user pointer. The modem is borrowed and
// outlives it; last_state is -1 until a modem state has been reported.
struct Connection {
  int fd = -1;
  telnet_t* telnet = nullptr;
  SimModem* modem = nullptr;
  int64_t now_ms = 0;
  int last_state = -1;
};

void SendNotify(Connection& c, unsigned char state) {
  const char notify[2] = {static_cast<char>(kNotifyModemState + kServerOffset), static_cast<char>(state)};
  telnet_subnegotiation(c.telnet, kComPort, notify, sizeof notify);
}

// libtelnet calls this from inside telnet_recv, telnet_send and telnet_subnegotiation, which Serve
// reaches with mutex_ held, so it must not lock again. It stamps modem calls with now_ms, which
// Serve renews before feeding bytes in.
void OnEvent(telnet_t*, telnet_event_t* ev, void* data) {
  auto& c = *static_cast<Connection*>(data);
  switch (ev->type) {
    case TELNET_EV_SEND:
      (void)!send(c.fd, ev->data.buffer, ev->data.size, MSG_NOSIGNAL);
      break;
    case TELNET_EV_DATA:
      c.modem->FromNode(std::string_view(ev->data.buffer, ev->data.size), c.now_ms);
      break;
    case TELNET_EV_SUBNEGOTIATION: {
      if (ev->sub.telopt != kComPort || ev->sub.size < 1) break;
      const auto command = static_cast<unsigned char>(ev->sub.buffer[0]);
      if (command == kSetControl && ev->sub.size >= 2) {
        const auto value = static_cast<unsigned char>(ev->sub.buffer[1]);
        if (value == kDtrOn) c.modem->SetDtr(true, c.now_ms);
        if (value == kDtrOff) c.modem->SetDtr(false, c.now_ms);
      }
      // The acknowledgement is the request with only its command changed: 5, 8 (DTR on) is
      // answered with 105, 8.
      std::string reply(ev->sub.buffer, ev->sub.size);
      reply[0] = static_cast<char>(command + kServerOffset);
      telnet_subnegotiation(c.telnet, kComPort, reply.data(), reply.size());
      if (command == kSetModemStateMask) c.last_state = -1;  // the state goes out next
      break;
    }
    default: break;
  }
}

}  // namespace

// The setup callback needs no lock because the thread starts last, once the modem, port and wake
// pipe are ready.
ModemPortServer::ModemPortServer(const std::function<void(SimModem&)>& setup) {
  if (setup) setup(modem_);
  // Close-on-exec: the node programs a test starts must not hold the port open.
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_fd_, 4);
  socklen_t len = sizeof a;
  // The bind asked for port 0, so the kernel's choice has to be read back.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Without a pipe both ends are -1, which poll ignores; the loops then notice a stop at their
  // next time-out.
  if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

// The flag is set before the wake byte, so the woken loop sees it. Descriptors are closed only
// after the join, as the thread may still be polling them.
ModemPortServer::~ModemPortServer() {
  stop_ = true;
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

int64_t ModemPortServer::NowMs() const {
  static platform::SystemClock clock;
  return clock.NowMs();
}

// Only asks for it: the thread closes the connection and the listening socket shortly after this
// returns.
void ModemPortServer::Vanish() {
  vanish_ = true;
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
}

void ModemPortServer::Script(std::vector<Step> steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Text the caller received before this point can't satisfy the first step.
  match_from_ = modem_.AllForCaller().size();
  script_ = std::move(steps);
}

bool ModemPortServer::ScriptDone() {
  std::lock_guard<std::mutex> lock(mutex_);
  return script_.empty();
}

void ModemPortServer::Ring() {
  std::lock_guard<std::mutex> lock(mutex_);
  modem_.Ring(NowMs());
}

std::vector<std::string> ModemPortServer::CommandTexts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return modem_.CommandTexts();
}

std::string ModemPortServer::CallerReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  return modem_.AllForCaller();
}

int ModemPortServer::connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

// The callback runs under mutex_, so it must use only the modem it is given; calling this server's
// locking methods from it would deadlock.
void ModemPortServer::With(const std::function<void(SimModem&)>& f) {
  std::lock_guard<std::mutex> lock(mutex_);
  f(modem_);
}

// Serves one connection at a time; another caller waits in the listen backlog until Serve returns.
void ModemPortServer::Run() {
  while (!stop_ && !vanish_) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, kPollMs) <= 0 || !(p[0].revents & POLLIN)) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
    }
    Serve(fd);
    close(fd);
  }
  // A vanished port refuses every further connection.
  close(listen_fd_);
  // Tells the destructor that the socket is already closed.
  listen_fd_ = -1;
}

// Each pass moves the modem's output, state and script forward under the lock, then waits for the
// node without it, so tests can reach the modem meanwhile.
void ModemPortServer::Serve(int fd) {
  Connection c;
  c.fd = fd;
  c.modem = &modem_;
  c.telnet = telnet_init(kOptions, &OnEvent, 0, &c);
  while (!stop_ && !vanish_) {
    int timeout = kPollMs;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      c.now_ms = NowMs();
      const std::string out = modem_.TakeToNode(c.now_ms);
      if (!out.empty()) telnet_send(c.telnet, out.data(), out.size());
      const int edges = modem_.TakeRingEdges();
      const int state = modem_.carrier() ? kDcd : 0;
      // The first pass always reports, since -1 equals no state. Carrier rising later gives 0x80 |
      // 0x08 = 0x88; a ring without carrier gives 0x04, however many edges were counted.
      if (state != c.last_state || edges > 0) {
        unsigned char notify = static_cast<unsigned char>(state);
        if (c.last_state >= 0 && state != c.last_state) notify |= kDeltaDcd;
        if (edges > 0) notify |= kRiTrailingEdge;
        SendNotify(c, notify);
        c.last_state = state;
      }
      // The caller's script, against what the node sent since the last match.
      if (!script_.empty() && modem_.online()) {
        const std::string& seen = modem_.AllForCaller();
        const size_t at = seen.find(script_.front().expect, match_from_);
        if (at != std::string::npos) {
          match_from_ = at + script_.front().expect.size();
          // Copied because the erase destroys the front element. At most one step runs per pass.
          const Step step = script_.front();
          script_.erase(script_.begin());
          if (step.hang_up)
            modem_.CallerHangsUp(c.now_ms);
          else
            modem_.FromCaller(step.send, c.now_ms);
        }
      }
      const int64_t due = modem_.NextDueMs();
      // Sleeps no longer than the modem's next event: due in 5 ms gives 5, overdue gives 0,
      // nothing due leaves 20.
      if (due >= 0 && due - c.now_ms < timeout) timeout = static_cast<int>(due > c.now_ms ? due - c.now_ms : 0);
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, timeout) <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    // The poll may have slept, so the time is renewed before OnEvent uses it.
    c.now_ms = NowMs();
    if (n <= 0) {
      modem_.SetDtr(false, c.now_ms);  // nobody holds the port: DTR falls
      break;
    }
    telnet_recv(c.telnet, buf, static_cast<size_t>(n));
  }
  telnet_free(c.telnet);
}

}  // namespace qo::test
