// Rfc2217Line: connecting, the com-port commands, and moving the port's bytes
// through the buffers without blocking.
#include "platform/rfc2217_line.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qo::platform {
namespace {

// Com-port commands (client to server).
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kSetLineStateMask = 10;
constexpr uint8_t kSetModemStateMask = 11;
constexpr uint8_t kPurgeData = 12;

// SET-CONTROL values.
constexpr uint8_t kOutboundNoFlow = 1;
constexpr uint8_t kOutboundXonXoff = 2;
constexpr uint8_t kOutboundHardware = 3;
constexpr uint8_t kDtrOn = 8;
constexpr uint8_t kDtrOff = 9;
constexpr uint8_t kRtsOn = 11;
constexpr uint8_t kRtsOff = 12;
constexpr uint8_t kInboundNoFlow = 14;
constexpr uint8_t kInboundXonXoff = 15;
constexpr uint8_t kInboundHardware = 16;

// Caps one read(). ReadInput keeps a stack buffer of this size and one a byte larger for the
// decoded data.
constexpr size_t kReadChunk = 16384;
// Caps how much of output_ is encoded at once. A command queued meanwhile waits behind at most
// this many data bytes plus their escapes, not behind the whole output buffer.
constexpr size_t kEncodeChunk = 8192;

// A rate of 0 fails here. Open lets it through as "leave the remote port alone", while SetSettings
// refuses it.
bool ValidSettings(const LineSettings& s) {
  return s.rate > 0 && s.data_bits >= 5 && s.data_bits <= 8 && (s.stop_bits == 1 || s.stop_bits == 2);
}

}  // namespace

// ReadInput and PollFds need more than one free byte, so an input ring below 2 could never receive
// anything.
Rfc2217Line::Rfc2217Line(size_t input_buffer, size_t output_buffer)
    : input_(std::max<size_t>(input_buffer, 2)), output_(output_buffer) {}

Rfc2217Line::~Rfc2217Line() {
  if (fd_ >= 0) close(fd_);
}

// Returns a connected line, or null with *error set; error must not be null. Settings are only
// stored here, because the server has to agree to the com-port option before they can be sent.
std::unique_ptr<Rfc2217Line> Rfc2217Line::Open(std::string_view host, std::string_view port,
                                               const LineSettings& settings, size_t input_buffer,
                                               size_t output_buffer, std::string* error, int connect_timeout_ms) {
  std::string host_text(host);
  // getaddrinfo wants an IPv6 address bare, so "[::1]" becomes "::1". The text kept for messages
  // still has the brackets, which separate address and port.
  if (host_text.size() >= 2 && host_text.front() == '[' && host_text.back() == ']')
    host_text = host_text.substr(1, host_text.size() - 2);
  const std::string port_text(port);
  const std::string where = std::string(host) + ":" + port_text;
  if (settings.rate != 0 && !ValidSettings(settings)) {
    *error = "bad setting: " + std::to_string(settings.rate) + " bps, " + std::to_string(settings.data_bits) +
             " data bits, " + std::to_string(settings.stop_bits) + " stop bits";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    *error = "cannot open: rfc2217://" + where + ": " + gai_strerror(rc);
    return nullptr;
  }
  // The socket is non-blocking from the start, so connect returns at once with EINPROGRESS and the
  // poll below limits the wait. Pump relies on the same flag later.
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    err = errno;
    if (err == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      err = poll(&p, 1, connect_timeout_ms) == 1 ? 0 : ETIMEDOUT;
      socklen_t length = sizeof err;
      // Writable only means that the attempt has ended. SO_ERROR tells how: 0 when connected,
      // otherwise the reason, such as ECONNREFUSED.
      if (err == 0) getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length);
    }
  }
  freeaddrinfo(found);
  if (err != 0) {
    if (fd >= 0) close(fd);
    *error = "cannot open: rfc2217://" + where + ": " + std::strerror(err);
    return nullptr;
  }
  const int one = 1;
  // Keystrokes and short commands would otherwise be held back by TCP to be merged with later
  // bytes.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The constructor is private, so make_unique cannot call it.
  std::unique_ptr<Rfc2217Line> line(new Rfc2217Line(input_buffer, output_buffer));
  line->fd_ = fd;
  line->where_ = where;
  line->settings_ = settings;
  line->codec_.Start(&line->wire_);
  // Sends what Start put into wire_ without waiting for the first Pump.
  line->WriteOutput();
  return line;
}

// Both output stores are emptied so that OutputPending falls to 0 and nobody waits for bytes that
// cannot leave. Input already received stays readable, and the descriptor stays open until the
// destructor.
void Rfc2217Line::Failed(const std::string& why) {
  lost_ = true;
  error_ = "lost: rfc2217://" + where_ + ": " + why;
  output_.Clear();
  wire_.clear();
  wire_sent_ = 0;
}

void Rfc2217Line::SendControl(uint8_t value) { codec_.SendComPort(kSetControl, &value, 1, &wire_); }

void Rfc2217Line::SendLineSettings() {
  if (settings_.rate == 0) return;  // keep the remote port as it is
  const uint32_t rate = static_cast<uint32_t>(settings_.rate);
  // The rate travels as four bytes, highest first: 9600 is 0x2580 and goes out as 0, 0, 0x25,
  // 0x80.
  const uint8_t baud[4] = {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                           static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)};
  codec_.SendComPort(kSetBaudRate, baud, sizeof baud, &wire_);
  const uint8_t size = static_cast<uint8_t>(settings_.data_bits);
  codec_.SendComPort(kSetDataSize, &size, 1, &wire_);
  const uint8_t parity = settings_.parity == Parity::kNone ? 1 : settings_.parity == Parity::kOdd ? 2 : 3;
  codec_.SendComPort(kSetParity, &parity, 1, &wire_);
  const uint8_t stop = static_cast<uint8_t>(settings_.stop_bits);
  codec_.SendComPort(kSetStopSize, &stop, 1, &wire_);
}

void Rfc2217Line::SendFlow() {
  // Hardware flow control wins when both kinds are on. Each direction has its own value, so two
  // commands are sent.
  SendControl(hardware_flow_ ? kOutboundHardware : software_flow_ ? kOutboundXonXoff : kOutboundNoFlow);
  SendControl(hardware_flow_ ? kInboundHardware : software_flow_ ? kInboundXonXoff : kInboundNoFlow);
}

void Rfc2217Line::SendAllSettings() {
  // From here on the setters send their changes themselves; before this they only store them, and
  // the calls below pick up the latest values.
  settings_sent_ = true;
  SendLineSettings();
  SendFlow();
  SendControl(dtr_ ? kDtrOn : kDtrOff);
  SendControl(kRtsOn);
  const uint8_t no_line_states = 0;
  codec_.SendComPort(kSetLineStateMask, &no_line_states, 1, &wire_);
  // Asks for every modem-state change. Carrier and TakeRingEdge live on these notifications.
  const uint8_t modem_states = 0xFF;
  codec_.SendComPort(kSetModemStateMask, &modem_states, 1, &wire_);
}

// A refused setting leaves the old one in force and only sets error_.
bool Rfc2217Line::SetSettings(const LineSettings& s) {
  if (!ValidSettings(s)) {
    error_ = "bad setting: " + std::to_string(s.rate) + " bps, " + std::to_string(s.data_bits) + " data bits, " +
             std::to_string(s.stop_bits) + " stop bits";
    return false;
  }
  settings_ = s;
  if (settings_sent_ && !lost_) SendLineSettings();
  return true;
}

void Rfc2217Line::SetHardwareFlow(bool on, size_t, size_t) {
  hardware_flow_ = on;
  if (settings_sent_ && !lost_) SendFlow();
}

void Rfc2217Line::SetSoftwareFlow(bool on, size_t, size_t) {
  software_flow_ = on;
  if (settings_sent_ && !lost_) SendFlow();
}

void Rfc2217Line::SetDtr(bool on) {
  // Compared before dtr_ is overwritten, so repeating the current state sends no command.
  const bool changed = on != dtr_;
  dtr_ = on;
  if (settings_sent_ && !lost_ && changed) SendControl(on ? kDtrOn : kDtrOff);
  WriteOutput();  // a hang-up should not wait for the next wait
}

void Rfc2217Line::DropRts() {
  if (settings_sent_ && !lost_) SendControl(kRtsOff);
  WriteOutput();
}

// Reads as no carrier until the first modem-state notification has arrived, and again once the
// connection is lost.
bool Rfc2217Line::Carrier() { return !lost_ && codec_.has_modem_state() && (codec_.modem_state() & kModemDcd); }

// Rings are handed out one per call: with 3 counted and no new ones, three calls return true and
// the fourth false.
bool Rfc2217Line::TakeRingEdge() {
  ring_edges_ += codec_.TakeRingEdges();
  if (ring_edges_ == 0) return false;
  --ring_edges_;
  return true;
}

void Rfc2217Line::FlushInput() {
  input_.Clear();
  const uint8_t receive = 1;
  // Clears the server's receive buffer too. The command is only queued in wire_ and leaves with
  // the next WriteOutput.
  if (settings_sent_ && !lost_) codec_.SendComPort(kPurgeData, &receive, 1, &wire_);
}

void Rfc2217Line::FlushOutput() {
  // Bytes already encoded into wire_ are kept and still go out: commands share that buffer, and a
  // cut could fall inside one that is partly sent.
  output_.Clear();
  const uint8_t transmit = 2;
  if (settings_sent_ && !lost_) codec_.SendComPort(kPurgeData, &transmit, 1, &wire_);
}

int Rfc2217Line::PollFds(pollfd* fds, int max) {
  if (fd_ < 0 || lost_ || max < 1) return 0;
  short events = 0;
  // Must match the loop condition in ReadInput. Polling for input that cannot be read would wake
  // the caller again and again.
  if (input_.room() > 1) events |= POLLIN;
  if (OutputPending() > 0) events |= POLLOUT;
  if (events == 0) return 0;
  fds[0] = {fd_, events, 0};
  return 1;
}

// The order matters: reading may bring the server's agreement, which releases the settings, and
// the final write sends them along with any replies from the decoder in the same call.
void Rfc2217Line::Pump() {
  if (fd_ < 0 || lost_) return;
  ReadInput();
  if (!settings_sent_ && codec_.com_port_agreed()) SendAllSettings();
  WriteOutput();
}

void Rfc2217Line::ReadInput() {
  uint8_t raw[kReadChunk];
  uint8_t data[kReadChunk + 1];
  while (!lost_ && input_.room() > 1) {
    // One byte spare: the decoder may give a held IAC back with the next byte.
    const ssize_t got = read(fd_, raw, std::min(input_.room() - 1, sizeof raw));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      Failed(got == 0 ? "the port server closed the connection" : std::strerror(errno));
      return;
    }
    input_.Push(data, codec_.Decode(raw, static_cast<size_t>(got), data, &wire_));
  }
}

void Rfc2217Line::WriteOutput() {
  while (fd_ >= 0 && !lost_) {
    // Data is encoded only once wire_ has been sent completely, so commands appended in the
    // meantime go ahead of data still in output_.
    if (wire_sent_ == wire_.size()) {
      wire_.clear();
      wire_sent_ = 0;
      if (output_.empty()) return;
      size_t run = 0;
      const uint8_t* front = output_.FrontRun(&run);
      run = std::min(run, kEncodeChunk);
      codec_.Encode(front, run, &wire_);
      // The run can be dropped now, since its encoded copy in wire_ survives a partial send;
      // wire_sent_ marks where to resume.
      output_.Drop(run);
    }
    const ssize_t sent = send(fd_, wire_.data() + wire_sent_, wire_.size() - wire_sent_,
                              MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (sent <= 0) {
      Failed(std::strerror(errno));
      return;
    }
    wire_sent_ += static_cast<size_t>(sent);
  }
}

size_t Rfc2217Line::Write(const uint8_t* buf, size_t n) {
  if (lost_) return n;  // a dead port swallows bytes, as a serial port without a cable
  // Only queues, and returns what Push reports; the bytes leave in a later WriteOutput.
  return output_.Push(buf, n);
}

std::string Rfc2217Line::Describe() {
  std::string text = "rfc2217://" + where_ + " " + std::to_string(settings_.rate);
  if (!codec_.com_port_agreed()) text += " (com-port option not agreed)";
  return text;
}

}  // namespace qo::platform
