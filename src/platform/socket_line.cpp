// SocketLine: listening, accepting, and moving the caller's bytes through the
// buffers without ever blocking; telnet decoding and escaping when asked for.
#include "platform/socket_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/clock.h"

namespace qo::platform {
namespace {

constexpr size_t kReadChunk = 16384;
constexpr size_t kEncodeChunk = 16384;
// OUTPUTBUFFER sizes a serial port's transmit buffer; on a socket the kernel's
// buffer does that work, and the node's own queue holds enough for a display to
// leave in sends of 16 KiB and more.
constexpr size_t kMinOutputQueue = 32768;
constexpr int kListenBacklog = 16;
// At most this many callers who left before the node answered are let go in one
// pump, so a flood of them cannot hold the node's wait.
constexpr int kTakesPerPump = 16;
// How long a closing line waits for its overflow callers to be passed on or to read
// the busy text.
constexpr int kFinishOverflowMs = 1500;
// How long an SSH client has from the connection to its shell request, and how long
// the last screen may take to leave when an SSH call ends.
constexpr int64_t kSshHandshakeMs = 10'000;
constexpr int kSshFlushMs = 1000;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

std::string ErrnoText(int err) { return std::strerror(err); }

std::string AddressText(const sockaddr* sa, socklen_t) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return "?";
}

int PortOf(const sockaddr_storage& sa) {
  if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
  if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port);
  return 0;
}

void SetPortOf(sockaddr_storage* sa, int port) {
  if (sa->ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(sa)->sin_port = htons(static_cast<uint16_t>(port));
  if (sa->ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(sa)->sin6_port = htons(static_cast<uint16_t>(port));
}

bool ParsePort(std::string_view text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  *port = value;
  return true;
}

int SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  return flags;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

SocketLine::SocketLine(SocketKind kind, size_t input_buffer, size_t output_buffer)
    : kind_(kind), input_(std::max<size_t>(input_buffer, 2)), output_(std::max(output_buffer, kMinOutputQueue)) {}

SocketLine::~SocketLine() {
  EndSession();
  if (handoff_point_) handoff_point_->Close();
  if (overflow_ && listen_fd_ >= 0) {
    // Whoever is still in the kernel's queue is answered before the listener goes.
    std::string peer;
    for (int fd, n = 0; n < kTakesPerPump * 4 && (fd = AcceptConnection(&peer)) >= 0; ++n)
      overflow_->Add(fd, peer);
  }
  CloseListener();
  if (overflow_) overflow_->Finish(kFinishOverflowMs);
  if (stdio_) {
    if (saved_in_flags_ >= 0) fcntl(in_fd_, F_SETFL, saved_in_flags_);
    if (saved_out_flags_ >= 0) fcntl(out_fd_, F_SETFL, saved_out_flags_);
  }
}

std::unique_ptr<SocketLine> SocketLine::Listen(std::string_view host, std::string_view port, bool telnet,
                                               size_t input_buffer, size_t output_buffer, std::string* error) {
  return ListenAs(host, port, telnet ? SocketKind::kTelnet : SocketKind::kTcp, input_buffer, output_buffer, error);
}

std::unique_ptr<SocketLine> SocketLine::ListenSsh(std::string_view host, std::string_view port,
                                                  const std::string& key_path, size_t input_buffer,
                                                  size_t output_buffer, std::string* error) {
  std::string fingerprint;
  if (!LoadHostKey(key_path, &fingerprint, error)) return nullptr;
  std::unique_ptr<SocketLine> line = ListenAs(host, port, SocketKind::kSsh, input_buffer, output_buffer, error);
  if (line) line->host_key_fingerprint_ = fingerprint;
  return line;
}

std::unique_ptr<SocketLine> SocketLine::ListenAs(std::string_view host, std::string_view port, SocketKind kind,
                                                 size_t input_buffer, size_t output_buffer, std::string* error) {
  int port_number = 0;
  if (!ParsePort(port, &port_number)) {
    *error = "cannot open: bad port number \"" + std::string(port) + "\"";
    return nullptr;
  }
  std::string host_text(host);
  if (host_text.size() >= 2 && host_text.front() == '[' && host_text.back() == ']')
    host_text = host_text.substr(1, host_text.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port_number);
  const bool any = host_text.empty() || host_text == "*";
  const int rc = getaddrinfo(any ? nullptr : host_text.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    *error = "cannot open: address " + std::string(host) + ": " + gai_strerror(rc);
    return nullptr;
  }
  std::unique_ptr<SocketLine> line(new SocketLine(kind, input_buffer, output_buffer));
  std::memcpy(&line->address_, found->ai_addr, found->ai_addrlen);
  line->address_length_ = found->ai_addrlen;
  freeaddrinfo(found);
  if (!line->OpenListener()) {
    *error = line->error_;
    return nullptr;
  }
  const char* prefix = kind == SocketKind::kTelnet ? "telnet/" : kind == SocketKind::kSsh ? "ssh/" : "tcp/";
  const std::string group = prefix + line->address_text_;
  line->handoff_point_ = std::make_unique<HandoffPoint>(group);
  line->overflow_ = std::make_unique<OverflowCalls>(group);
  line->error_.clear();
  return line;
}

std::unique_ptr<SocketLine> SocketLine::Stdio(int in_fd, int out_fd, bool telnet, size_t input_buffer,
                                              size_t output_buffer, std::string* error) {
  if (fcntl(in_fd, F_GETFL) < 0 || fcntl(out_fd, F_GETFL) < 0) {
    *error = "no such device: standard input or output is closed";
    return nullptr;
  }
  std::unique_ptr<SocketLine> line(
      new SocketLine(telnet ? SocketKind::kTelnet : SocketKind::kTcp, input_buffer, output_buffer));
  line->stdio_ = true;
  // A caller on a terminal (an ssh login handing the node its pty) is served raw: the
  // terminal must not echo passwords, buffer lines, turn Ctrl+C into a signal or add
  // CRs to the node's line ends.
  if (isatty(in_fd) && tcgetattr(in_fd, &line->saved_tty_) == 0) {
    termios raw = line->saved_tty_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    line->tty_raw_ = tcsetattr(in_fd, TCSANOW, &raw) == 0;
  }
  line->saved_in_flags_ = SetNonBlocking(in_fd);
  line->saved_out_flags_ = out_fd == in_fd ? -1 : SetNonBlocking(out_fd);
  if (!IsSocket(out_fd)) {
    // A pipe whose reader has gone would kill the node with SIGPIPE; the failed
    // write ends the session instead.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  }
  line->StartSession(in_fd, out_fd, "standard input and output");
  return line;
}

bool SocketLine::OpenListener() {
  const int fd = socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = "cannot open: socket: " + ErrnoText(errno);
    return false;
  }
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Several nodes listen on one address; the kernel hands each caller to one of them.
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  if (address_.ss_family == AF_INET6) {
    const int zero = 0;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  }
  const std::string where = AddressText(reinterpret_cast<sockaddr*>(&address_), address_length_);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address_), address_length_) != 0) {
    const int err = errno;
    close(fd);
    error_ = (err == EADDRINUSE ? "busy: address in use: " : "cannot open: ") + where +
             (err == EADDRINUSE ? std::string() : ": " + ErrnoText(err));
    return false;
  }
  if (listen(fd, kListenBacklog) != 0) {
    const int err = errno;
    close(fd);
    error_ = (err == EADDRINUSE ? "busy: address in use: " : "cannot open: listen on ") + where +
             (err == EADDRINUSE ? std::string() : ": " + ErrnoText(err));
    return false;
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (PortOf(address_) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
    SetPortOf(&address_, PortOf(bound));  // listen on the same port again after a call
  local_port_ = PortOf(address_);
  address_text_ = AddressText(reinterpret_cast<sockaddr*>(&address_), address_length_);
  listen_fd_ = fd;
  return true;
}

void SocketLine::CloseListener() {
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

int SocketLine::AcceptConnection(std::string* peer_text) {
  while (listen_fd_ >= 0) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return -1;  // nobody, or a caller who gave up before we took the call
    *peer_text = AddressText(reinterpret_cast<sockaddr*>(&peer), length);
    const std::string refusal = admission_ ? admission_(AddressWithoutPort(*peer_text)) : std::string();
    if (refusal.empty()) return fd;
    RefuseConnection(fd, refusal);  // and on to the next one in the queue
  }
  return -1;
}

void SocketLine::RefuseConnection(int fd, const std::string& text) {
  // One line, our side closes first; whatever the caller typed meanwhile is read
  // away so the kernel does not answer the close with a reset that loses the line.
  const std::string line = text + "\r\n";
  (void)send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  shutdown(fd, SHUT_WR);
  uint8_t sink[512];
  while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  close(fd);
}

bool SocketLine::FreeForCaller() const { return !stdio_ && dtr_ && answering_ == Answering::kTake && !session_; }

OverflowMode SocketLine::OverflowModeNow() const {
  // Gone: hanging up soon; an SSH client still signing in may yet fail.
  if (session_) return peer_gone_ || !ShellUp() ? OverflowMode::kHold : OverflowMode::kBusy;
  return answering_ == Answering::kBusy ? OverflowMode::kBusy : OverflowMode::kHold;
}

// The oldest caller first: one held here, one another node passed over, one in the
// kernel's queue.
bool SocketLine::TakeNextCaller() {
  std::string peer;
  int fd = overflow_->TakeHeld(&peer);
  if (fd < 0) fd = handoff_point_->TakeOffered(&peer);
  if (fd < 0) fd = AcceptConnection(&peer);
  if (fd < 0) return false;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // output leaves in whole buffers
  StartSession(fd, fd, peer);
  return true;
}

void SocketLine::TakeCallers() {
  // A caller who left before the node answered (a port scan, a health check, a
  // client that only negotiated) is let go like a ring that stopped.
  if (answering_ == Answering::kTake && session_ && peer_gone_ && input_.empty()) EndSession();
  for (int takes = 0; takes < kTakesPerPump && FreeForCaller() && TakeNextCaller(); ++takes) {
    ReadInput();
    WriteOutput();
    if (!peer_gone_ || !input_.empty()) break;
    EndSession();
  }
  // Offers are taken while this node waits, and held while it only hangs up; a
  // busy node takes none. With every slot taken the node serves its own queue.
  const OverflowMode mode = OverflowModeNow();
  if (FreeForCaller()) {
    (void)handoff_point_->Open(false);
  } else if (mode == OverflowMode::kHold && !overflow_->Full()) {
    (void)handoff_point_->Open(true);
    std::string peer;
    for (int fd; !overflow_->Full() && (fd = handoff_point_->TakeOffered(&peer)) >= 0;)
      overflow_->AddHeld(fd, peer);
  } else {
    handoff_point_->Close();
  }
  if (!FreeForCaller()) {
    std::string peer;
    for (int fd; !overflow_->Full() && (fd = AcceptConnection(&peer)) >= 0;) overflow_->Add(fd, peer);
  }
  overflow_->Pump(mode);
}

void SocketLine::StartSession(int in_fd, int out_fd, const std::string& peer) {
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  out_is_socket_ = IsSocket(out_fd);
  session_ = true;
  peer_gone_ = false;
  held_by_caller_ = caller_stopped_ = false;
  peer_text_ = peer;
  input_.Clear();
  output_.Clear();
  wire_.clear();
  wire_sent_ = 0;
  error_.clear();
  codec_.reset();
  ssh_.reset();
  if (kind_ == SocketKind::kTelnet) {
    codec_ = std::make_unique<TelnetCodec>();
    codec_->Start(&wire_);
  }
  if (kind_ == SocketKind::kSsh) {
    // The transport owns the connection from here; the descriptors stay for poll.
    ssh_ = std::make_unique<SshTransport>();
    handshake_due_ms_ = CurrentClock().NowMs() + kSshHandshakeMs;
    std::string why;
    if (!ssh_->Start(in_fd, account_check_, &why)) {
      error_ = why;
      peer_gone_ = true;
    }
    return;
  }
  WriteOutput();
}

void SocketLine::EndSession() {
  if (!session_) return;
  WriteOutput();  // what is already queued goes out if the socket takes it at once
  if (ssh_) {
    ssh_->Close(peer_gone_ ? 0 : kSshFlushMs);
    ssh_.reset();
    in_fd_ = out_fd_ = -1;
  } else if (out_is_socket_) {
    // Closing with unread input would reset the connection, and the caller's side
    // would throw away the last screen we sent: end our side, then take what is left.
    shutdown(out_fd_, SHUT_WR);
    uint8_t sink[4096];
    for (int i = 0; i < 64 && read(in_fd_, sink, sizeof sink) > 0; ++i) {
    }
  }
  if (stdio_) {
    if (tty_raw_) tcsetattr(in_fd_, TCSANOW, &saved_tty_);
    tty_raw_ = false;
    if (out_is_socket_) shutdown(out_fd_, SHUT_RDWR);
    // Keep the descriptor numbers taken so that nothing else lands on 0 and 1.
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
      dup2(null_fd, in_fd_);
      if (out_fd_ != in_fd_) dup2(null_fd, out_fd_);
      close(null_fd);
    }
  } else if (in_fd_ >= 0) {
    close(in_fd_);
    if (out_fd_ != in_fd_) close(out_fd_);
    in_fd_ = out_fd_ = -1;
  }
  session_ = false;
  peer_gone_ = false;
  held_by_caller_ = caller_stopped_ = false;
  input_.Clear();
  output_.Clear();
  wire_.clear();
  wire_sent_ = 0;
}

void SocketLine::SetDtr(bool on) {
  // A stdio caller was handed over once; after hang-up the line stays dead.
  if (!on) EndSession();
  dtr_ = on;
}

bool SocketLine::SetSettings(const LineSettings& s) {
  settings_ = s;  // a socket has no rate of its own; the setting is kept for display
  return true;
}

int SocketLine::PollFds(pollfd* fds, int max) {
  int n = 0;
  if (!stdio_) {
    // With the overflow full a new caller waits in the kernel's queue; polling for
    // them then would wake the wait over and over.
    if (listen_fd_ >= 0 && (FreeForCaller() || !overflow_->Full()) && n < max) fds[n++] = {listen_fd_, POLLIN, 0};
    n += handoff_point_->PollFds(fds + n, max - n);
    n += overflow_->PollFds(fds + n, max - n);
  }
  if (session_ && !peer_gone_ && ssh_) {
    const short events = ssh_->PollEvents();
    if (events && n < max) fds[n++] = {in_fd_, events, 0};
  } else if (session_ && !peer_gone_) {
    const bool want_in = input_.room() > (codec_ ? 1u : 0u);
    // Output the caller holds with XOFF waits for XON, not for room on the socket.
    const bool want_out = wire_.size() > wire_sent_ || (!output_.empty() && !held_by_caller_);
    if (in_fd_ == out_fd_) {
      const short events = static_cast<short>((want_in ? POLLIN : 0) | (want_out ? POLLOUT : 0));
      if (events && n < max) fds[n++] = {in_fd_, events, 0};
    } else {
      if (want_in && n < max) fds[n++] = {in_fd_, POLLIN, 0};
      if (want_out && n < max) fds[n++] = {out_fd_, POLLOUT, 0};
    }
  }
  return n;
}

int SocketLine::PollIntervalMs() {
  if (stdio_) return -1;
  int64_t next = overflow_->NextDeadlineMs();
  if (ssh_ && session_ && !peer_gone_ && ssh_->state() == SshTransport::State::kHandshake)
    next = next < 0 ? handshake_due_ms_ : std::min(next, handshake_due_ms_);
  if (next < 0) return -1;
  return static_cast<int>(std::clamp<int64_t>(next - CurrentClock().NowMs(), 0, 60'000));
}

void SocketLine::Pump() {
  if (session_ && !peer_gone_) {
    ReadInput();
    WriteOutput();
  }
  if (!stdio_) TakeCallers();
}

bool SocketLine::RequestBinary() {
  if (!codec_) return true;
  if (codec_->binary_in() && codec_->binary_out()) return true;
  codec_->RequestBinary(&wire_);
  Pump();
  return false;
}

void SocketLine::PumpInput() {
  if (session_ && !peer_gone_) ReadInput();
}

bool SocketLine::HasImmediateWork() {
  // Input libssh holds that did not fit the buffer: no socket event brings it.
  return ssh_ && session_ && !peer_gone_ && input_.room() > 0 && ssh_->HasBufferedInput();
}

void SocketLine::ReadSshInput() {
  if (ssh_->state() == SshTransport::State::kHandshake) {
    // A client sends its key exchange in two writes and the second waits for our
    // ACK of the first (Nagle); acknowledged at once, the handshake saves the
    // 40 ms of a delayed ACK. The kernel drops the flag again by itself.
    const int one = 1;
    setsockopt(in_fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }
  ssh_->Step();
  uint8_t raw[kReadChunk];
  while (input_.room() > 0) {
    const size_t got = ssh_->Read(raw, std::min(input_.room(), sizeof raw));
    if (got == 0) break;
    TakeInput(raw, got);
  }
  if (ssh_->state() == SshTransport::State::kClosed) {
    peer_gone_ = true;
    error_ = ssh_->failure();
  } else if (ssh_->state() == SshTransport::State::kHandshake && CurrentClock().NowMs() >= handshake_due_ms_) {
    peer_gone_ = true;
    error_ = "the SSH client did not open a shell in time";
  }
}

void SocketLine::WriteSshOutput() {
  while (session_ && !peer_gone_ && ssh_->state() == SshTransport::State::kOpen) {
    if (wire_sent_ < wire_.size()) {  // flow bytes first
      const size_t put = ssh_->Write(reinterpret_cast<const uint8_t*>(wire_.data()) + wire_sent_,
                                     wire_.size() - wire_sent_);
      wire_sent_ += put;
      if (wire_sent_ < wire_.size()) break;
      wire_.clear();
      wire_sent_ = 0;
    }
    if (output_.empty() || held_by_caller_) break;
    size_t run = 0;
    const uint8_t* front = output_.FrontRun(&run);
    const size_t put = ssh_->Write(front, run);
    if (put == 0) break;
    output_.Drop(put);
  }
  if (ssh_->state() == SshTransport::State::kClosed) {
    peer_gone_ = true;
    error_ = ssh_->failure();
    output_.Clear();
  }
}

void SocketLine::ReadInput() {
  if (ssh_) {
    ReadSshInput();
    return;
  }
  uint8_t raw[kReadChunk];
  uint8_t data[kReadChunk + 1];
  // Never read more than fits: decoding gives at most one byte more than it takes
  // (a lone IAC held over), so nothing read is ever dropped.
  const size_t spare = codec_ ? 1 : 0;
  while (!peer_gone_ && input_.room() > spare) {
    const size_t want = std::min(input_.room() - spare, sizeof raw);
    const ssize_t got = read(in_fd_, raw, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {
      peer_gone_ = true;  // end of input, reset or hang-up: the carrier is gone
      if (got < 0) error_ = "caller connection failed: " + ErrnoText(errno);
      break;
    }
    const size_t n = static_cast<size_t>(got);
    if (codec_) {
      TakeInput(data, codec_->Decode(raw, n, data, &wire_));
    } else {
      TakeInput(raw, n);
    }
  }
}

void SocketLine::TakeInput(const uint8_t* data, size_t n) {
  if (!software_flow_) {
    input_.Push(data, n);
    return;
  }
  size_t run_start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (data[i] != kXon && data[i] != kXoff) continue;
    input_.Push(data + run_start, i - run_start);
    held_by_caller_ = data[i] == kXoff;
    run_start = i + 1;
  }
  input_.Push(data + run_start, n - run_start);
  if (!caller_stopped_ && flow_stop_at_ > 0 && input_.size() >= flow_stop_at_) {
    caller_stopped_ = true;
    SendFlowByte(kXoff);
  }
}

// Flow bytes are never escaped (neither is IAC) and go out behind what is already
// on its way, even while the caller holds the node's output.
void SocketLine::SendFlowByte(uint8_t byte) {
  if (!session_ || peer_gone_) return;
  wire_.push_back(static_cast<char>(byte));
}

void SocketLine::ResumeInputWhenDrained() {
  if (!caller_stopped_ || input_.size() > flow_resume_at_) return;
  caller_stopped_ = false;
  SendFlowByte(kXon);
  WriteOutput();
}

size_t SocketLine::Read(uint8_t* buf, size_t max) {
  const size_t n = input_.Pop(buf, max);
  ResumeInputWhenDrained();
  return n;
}

void SocketLine::FlushInput() {
  input_.Clear();
  ResumeInputWhenDrained();
}

void SocketLine::SetSoftwareFlow(bool on, size_t stop_at, size_t resume_at) {
  software_flow_ = on;
  flow_stop_at_ = stop_at;
  flow_resume_at_ = resume_at;
  if (on) return;
  // Without flow control nothing holds either side any longer.
  held_by_caller_ = false;
  if (caller_stopped_) SendFlowByte(kXon);
  caller_stopped_ = false;
  WriteOutput();
}

void SocketLine::WriteOutput() {
  if (ssh_) {
    WriteSshOutput();
    return;
  }
  while (session_ && !peer_gone_) {
    if (wire_sent_ == wire_.size()) {
      wire_.clear();
      wire_sent_ = 0;
      if (output_.empty() || held_by_caller_) return;
      size_t run = 0;
      const uint8_t* front = output_.FrontRun(&run);
      run = std::min(run, kEncodeChunk);
      if (codec_)
        codec_->Encode(front, run, &wire_);
      else
        wire_.append(reinterpret_cast<const char*>(front), run);
      output_.Drop(run);
    }
    const char* from = wire_.data() + wire_sent_;
    const size_t length = wire_.size() - wire_sent_;
    const ssize_t sent = out_is_socket_ ? send(out_fd_, from, length, MSG_NOSIGNAL | MSG_DONTWAIT)
                                        : write(out_fd_, from, length);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (sent <= 0) {
      error_ = "caller connection failed: " + ErrnoText(errno);
      peer_gone_ = true;
      output_.Clear();
      wire_.clear();
      wire_sent_ = 0;
      return;
    }
    wire_sent_ += static_cast<size_t>(sent);
  }
}

size_t SocketLine::Write(const uint8_t* buf, size_t n) {
  if (!Carrier()) return n;  // nobody listens: the bytes go where a modem without carrier sends them
  return output_.Push(buf, n);
}

WindowSize SocketLine::CallerWindow() {
  if (ssh_) return ssh_->window();
  return codec_ ? codec_->window() : WindowSize{};
}

std::string SocketLine::CallerTerminal() {
  if (ssh_) return ssh_->terminal();
  return codec_ ? codec_->terminal() : std::string();
}

Line::Credentials SocketLine::TakeCallerCredentials() {
  if (!ssh_ || !Carrier()) return {};
  return {ssh_->user(), ssh_->TakePassword()};
}

std::string SocketLine::Describe() {
  const bool telnet = kind_ == SocketKind::kTelnet;
  const char* scheme = telnet ? "telnet://" : kind_ == SocketKind::kSsh ? "ssh://" : "tcp://";
  std::string text = stdio_ ? std::string(telnet ? "stdio+telnet" : "stdio") : scheme + address_text_;
  if (Carrier()) text += " (caller " + peer_text_ + ")";
  return text;
}

}  // namespace qo::platform
