// The line tests' telnet client: blocking socket, libtelnet for the protocol.
#include "telnet_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

#include <libtelnet.h>

namespace qo::test {
namespace {

// Plays the caller's end of a connection in the line tests, over a blocking loopback socket.
// Received bytes go through libtelnet, which calls back synchronously with decoded data and
// negotiation events, and the handler appends the data and records what the server offered.
// Outgoing data takes the reverse path: libtelnet encodes it and hands it back as a send event,
// which is written to the socket. Without a telnet state both directions bypass the library.
// Nothing is read or answered except inside ReadUntil, so a test must keep calling it for
// negotiation to advance.
const telnet_telopt_t kAgreeing[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};
// Each row gives the option, our side's answer, then what we let the server do; -1 ends the table.
// BINARY has no row here, so libtelnet refuses it in both directions.
const telnet_telopt_t kNoBinary[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},  {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// libtelnet keeps pointers to the table and to this object, so the tables are static and the
// client must stay at one address.
TelnetClient::TelnetClient(TelnetClientOptions options) : options_(std::move(options)) {
  if (options_.telnet)
    telnet_ = telnet_init(options_.accept_binary ? kAgreeing : kNoBinary, &TelnetClient::OnEvent, 0, this);
}

TelnetClient::~TelnetClient() {
  Close();
  if (telnet_) telnet_free(telnet_);
}

bool TelnetClient::Connect(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because TCP settles its window scaling during the handshake.
  if (options_.receive_buffer > 0)
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer, sizeof options_.receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved before close, which may overwrite errno.
    connect_errno_ = errno;
    close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

void TelnetClient::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of a SIGPIPE that would end the test process.
void TelnetClient::WriteAll(const char* bytes, size_t n) {
  while (n > 0 && fd_ >= 0) {
    const ssize_t sent = send(fd_, bytes, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes += sent;
    n -= static_cast<size_t>(sent);
  }
}

void TelnetClient::SendData(std::string_view data) {
  if (!telnet_) return SendRaw(data);
  // Data and automatic replies both arrive as TELNET_EV_SEND; this flag lets data out even when
  // the client is set never to answer.
  sending_data_ = true;
  telnet_send(telnet_, data.data(), data.size());
  sending_data_ = false;
}

void TelnetClient::SendRaw(std::string_view bytes) { WriteAll(bytes.data(), bytes.size()); }

bool TelnetClient::ReadUntil(const std::function<bool()>& done, int timeout_ms) {
  const int64_t deadline = NowMs() + timeout_ms;
  for (;;) {
    // Checked before waiting, so data collected by an earlier call can satisfy the condition at
    // once.
    if (done()) return true;
    // Recomputed each round, so the timeout covers the whole call and not each read.
    const int64_t left = deadline - NowMs();
    if (left <= 0 || fd_ < 0 || closed_) return done();
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    const ssize_t got = recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) {
      closed_ = true;
      reset_ = got < 0 && errno == ECONNRESET;
      // Goes round once more so that done() sees closed_; WaitClosed depends on this to return
      // true.
      continue;
    }
    if (telnet_)
      telnet_recv(telnet_, buf, static_cast<size_t>(got));
    else
      data_.append(buf, static_cast<size_t>(got));
  }
}

void TelnetClient::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetClient*>(self)->HandleEvent(*event);
}

void TelnetClient::HandleEvent(const telnet_event_t& ev) {
  switch (ev.type) {
    case TELNET_EV_DATA:
      data_.append(ev.data.buffer, ev.data.size);
      break;
    case TELNET_EV_SEND:
      if (sending_data_ || options_.answer) WriteAll(ev.data.buffer, ev.data.size);
      break;
    case TELNET_EV_WILL:
      ++negotiations_seen_;
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) server_will_binary_ = true;
      break;
    case TELNET_EV_DO:
      ++negotiations_seen_;
      if (ev.neg.telopt == TELNET_TELOPT_BINARY) server_do_binary_ = true;
      if (ev.neg.telopt == TELNET_TELOPT_NAWS && options_.answer && options_.columns > 0) {
        // Two bytes each, high byte first: 132 columns by 50 rows is 00 84 00 32. telnet_send
        // doubles any 255 among them.
        const unsigned char size[4] = {static_cast<unsigned char>(options_.columns >> 8),
                                       static_cast<unsigned char>(options_.columns & 0xFF),
                                       static_cast<unsigned char>(options_.rows >> 8),
                                       static_cast<unsigned char>(options_.rows & 0xFF)};
        telnet_begin_sb(telnet_, TELNET_TELOPT_NAWS);
        telnet_send(telnet_, reinterpret_cast<const char*>(size), sizeof size);
        telnet_finish_sb(telnet_);
      }
      break;
    case TELNET_EV_TTYPE:
      if (ev.ttype.cmd == TELNET_TTYPE_SEND && options_.answer && !options_.terminal.empty())
        telnet_ttype_is(telnet_, options_.terminal.c_str());
      break;
    case TELNET_EV_WONT:
    case TELNET_EV_DONT:
      ++negotiations_seen_;
      break;
    default:
      break;
  }
}

}  // namespace qo::test
