// SerialLine: opening, locking and setting the tty, moving bytes through the
// buffers without blocking, and watching the modem lines.
#include "platform/serial_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qo::platform {
namespace {

struct RateEntry {
  int32_t rate;
  speed_t code;
};

constexpr RateEntry kRates[] = {
    {110, B110},       {150, B150},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400}, {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool RateCode(int32_t rate, speed_t* code) {
  for (const RateEntry& e : kRates)
    if (e.rate == rate) {
      *code = e.code;
      return true;
    }
  return false;
}

int32_t RateOf(speed_t code) {
  for (const RateEntry& e : kRates)
    if (e.code == code) return e.rate;
  return 0;
}

// While a caller is on, a lost carrier must end the session promptly; while the
// line waits, DCD rising and rings can be noticed a little later.
constexpr int kCarrierCheckMs = 100;
constexpr int kIdleCheckMs = 250;
constexpr size_t kIoChunk = 4096;

// The kernel's UART type as the system's classes: 0 none, 1 8250B, 2 8250A/16450,
// 3 16550, 4 16550A and every later chip with a working FIFO.
int ClassOfUart(const serial_struct& s) {
  switch (s.type) {
    case PORT_UNKNOWN:
      // A legacy port with an address but no chip behind it; other drivers (USB
      // adapters, virtual ports) leave the type unset and have FIFOs of their own.
      return (s.port != 0 || s.irq != 0) ? 0 : 4;
    case PORT_8250: return 2;
    case PORT_16450: return 2;
    case PORT_16550: return 3;
    default: return 4;
  }
}

std::string ErrnoText(int err) { return std::strerror(err); }

}  // namespace

SerialLine::SerialLine(std::string_view path, size_t input_buffer, size_t output_buffer)
    : path_(path), input_(input_buffer), output_(output_buffer) {}

SerialLine::~SerialLine() {
  if (fd_ >= 0 && have_original_) tcsetattr(fd_, TCSANOW, &original_);
  CloseDevice();
}

std::unique_ptr<SerialLine> SerialLine::Open(std::string_view path, const LineSettings& settings,
                                             size_t input_buffer, size_t output_buffer, std::string* error) {
  const std::string p(path);
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) {
    *error = (errno == ENOENT || errno == ENOTDIR) ? "no such device: " + p
                                                   : "cannot open: " + p + ": " + ErrnoText(errno);
    return nullptr;
  }
  if (!S_ISCHR(st.st_mode)) {
    *error = "not a tty: " + p;
    return nullptr;
  }
  std::unique_ptr<SerialLine> line(new SerialLine(path, input_buffer, output_buffer));
  line->settings_ = settings;
  if (!line->OpenDevice(settings.rate == 0)) {
    *error = line->error_;
    return nullptr;
  }
  return line;
}

bool SerialLine::OpenDevice(bool keep_settings) {
  const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENXIO || err == ENODEV)
      error_ = "no such device: " + path_;
    else if (err == EBUSY)
      error_ = "busy: " + path_ + " is in use";
    else
      error_ = "cannot open: " + path_ + ": " + ErrnoText(err);
    return false;
  }
  if (!isatty(fd)) {
    close(fd);
    error_ = "not a tty: " + path_;
    return false;
  }
  // Two nodes on one port would steal each other's bytes.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    error_ = "busy: " + path_ + " is in use by another program";
    return false;
  }
  termios current{};
  if (tcgetattr(fd, &current) != 0) {
    const int err = errno;
    close(fd);
    error_ = "cannot open: " + path_ + ": " + ErrnoText(err);
    return false;
  }
  if (!have_original_) {
    original_ = current;
    have_original_ = true;
  }
  fd_ = fd;
  released_ = false;
  lost_ = false;
  other_side_closed_ = false;

  int bits = 0;
  has_modem_lines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
  serial_struct info{};
  uart_class_ = ioctl(fd_, TIOCGSERIAL, &info) == 0 ? ClassOfUart(info) : 4;
  serial_icounter_struct counts{};
  counts_rings_ = ioctl(fd_, TIOCGICOUNT, &counts) == 0;
  if (counts_rings_) ring_count_ = counts.rng;
  ri_ = (bits & TIOCM_RNG) != 0;
  dcd_ = (bits & TIOCM_CD) != 0;

  if (keep_settings) {
    settings_.rate = RateOf(cfgetospeed(&current));
    const tcflag_t size = current.c_cflag & CSIZE;
    settings_.data_bits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    settings_.parity = !(current.c_cflag & PARENB)  ? Parity::kNone
                       : (current.c_cflag & PARODD) ? Parity::kOdd
                                                    : Parity::kEven;
    settings_.stop_bits = (current.c_cflag & CSTOPB) ? 2 : 1;
  }
  if (!Apply(settings_)) {
    tcsetattr(fd_, TCSANOW, &original_);
    CloseDevice();
    return false;
  }
  if (has_modem_lines_ && dtr_) {
    int up = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd_, TIOCMBIS, &up);
  }
  return true;
}

void SerialLine::CloseDevice() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool SerialLine::Apply(const LineSettings& s) {
  if (fd_ < 0) return false;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) {
    error_ = "bad setting: " + path_ + ": " + ErrnoText(errno);
    return false;
  }
  const bool keep_rate = s.rate == 0;  // a rate the table does not know, kept as found
  speed_t code = cfgetospeed(&t);
  if (!keep_rate && !RateCode(s.rate, &code)) {
    error_ = "bad setting: " + std::to_string(s.rate) + " bps is not a rate of " + path_;
    return false;
  }
  if (s.data_bits < 5 || s.data_bits > 8 || (s.stop_bits != 1 && s.stop_bits != 2)) {
    error_ = "bad setting: " + std::to_string(s.data_bits) + " data bits, " + std::to_string(s.stop_bits) +
             " stop bits";
    return false;
  }
  cfmakeraw(&t);
  // CLOCAL: carrier is watched through the modem lines, and a carrier loss must not
  // hang the tty up. No HUPCL: releasing the port for a door must keep DTR up.
  t.c_cflag |= CREAD | CLOCAL;
  t.c_cflag &= ~(HUPCL | CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= s.data_bits == 5 ? CS5 : s.data_bits == 6 ? CS6 : s.data_bits == 7 ? CS7 : CS8;
  if (s.parity != Parity::kNone) t.c_cflag |= PARENB;
  if (s.parity == Parity::kOdd) t.c_cflag |= PARODD;
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  if (hardware_flow_) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (software_flow_) t.c_iflag |= IXON | IXOFF;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  if (tcsetattr(fd_, TCSANOW, &t) != 0) {
    error_ = "bad setting: " + path_ + ": " + ErrnoText(errno);
    return false;
  }
  termios check{};
  if (tcgetattr(fd_, &check) == 0 && cfgetospeed(&check) != code) {
    error_ = "bad setting: " + path_ + " does not take " + std::to_string(s.rate) + " bps";
    return false;
  }
  settings_ = s;
  if (keep_rate) settings_.rate = RateOf(code);
  return true;
}

bool SerialLine::SetSettings(const LineSettings& s) {
  if (fd_ < 0) {
    settings_ = s;  // released: taken when the port is retaken
    return true;
  }
  return Apply(s);
}

void SerialLine::SetHardwareFlow(bool on, size_t, size_t) {
  // The kernel drops RTS at its own threshold; the node's buffer holds back by
  // reading no more than fits, which fills the kernel's buffer in turn.
  hardware_flow_ = on;
  if (fd_ >= 0) Apply(settings_);
}

void SerialLine::SetSoftwareFlow(bool on, size_t, size_t) {
  software_flow_ = on;
  if (fd_ >= 0) Apply(settings_);
}

void SerialLine::FlushInput() {
  input_.Clear();
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

size_t SerialLine::OutputPending() {
  size_t pending = output_.size();
  // On a UART the kernel's queue still holds bytes the modem has not sent: a hang-up
  // straight after the node's buffer empties would cut off the end of the last screen.
  // The carrier checks wake the wait while those bytes go out.
  int queued = 0;
  if (fd_ >= 0 && !lost_ && has_modem_lines_ && ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0)
    pending += static_cast<size_t>(queued);
  return pending;
}

void SerialLine::FlushOutput() {
  output_.Clear();
  if (fd_ >= 0) tcflush(fd_, TCOFLUSH);
}

void SerialLine::DeviceFailed(int err) {
  if (!has_modem_lines_ && (err == 0 || err == EIO)) {
    other_side_closed_ = true;  // a pty whose other side has closed: the call is over
    return;
  }
  lost_ = true;
  error_ = "lost: " + path_ + " went away (" + (err ? ErrnoText(err) : std::string("hung up")) + ")";
}

void SerialLine::SampleModemLines() {
  if (fd_ < 0 || !has_modem_lines_ || lost_) return;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    DeviceFailed(errno);
    return;
  }
  dcd_ = (bits & TIOCM_CD) != 0;
  const bool ri = (bits & TIOCM_RNG) != 0;
  serial_icounter_struct counts{};
  if (counts_rings_ && ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
    // The driver counts trailing edges of RI, even between two looks.
    if (counts.rng > ring_count_) ring_edges_ += counts.rng - ring_count_;
    ring_count_ = counts.rng;
  } else if (ri_ && !ri) {
    ++ring_edges_;
  }
  ri_ = ri;
}

bool SerialLine::Carrier() {
  if (lost_ || other_side_closed_) return false;
  if (!has_modem_lines_) return fd_ >= 0 || released_;
  if (fd_ >= 0) SampleModemLines();
  return dcd_ && !lost_;
}

void SerialLine::SetDtr(bool on) {
  dtr_ = on;
  if (fd_ < 0 || !has_modem_lines_) return;  // a pty has no DTR: hanging up changes nothing there
  int bit = TIOCM_DTR;
  if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) DeviceFailed(errno);
}

void SerialLine::DropRts() {
  if (fd_ < 0 || !has_modem_lines_) return;
  int bit = TIOCM_RTS;
  if (ioctl(fd_, TIOCMBIC, &bit) != 0) DeviceFailed(errno);
}

bool SerialLine::TakeRingEdge() {
  SampleModemLines();
  if (ring_edges_ == 0) return false;
  --ring_edges_;
  return true;
}

int SerialLine::PollFds(pollfd* fds, int max) {
  if (fd_ < 0 || lost_ || other_side_closed_ || max < 1) return 0;
  short events = 0;
  if (input_.room() > 0) events |= POLLIN;
  if (!output_.empty()) events |= POLLOUT;
  if (events == 0) return 0;  // a hung-up tty would wake poll at once, over and over
  fds[0] = {fd_, events, 0};
  return 1;
}

int SerialLine::PollIntervalMs() {
  if (fd_ < 0 || lost_ || !has_modem_lines_) return -1;  // a pty's hang-up wakes poll itself
  if (!dtr_) return -1;                                  // hung up: nothing on the modem lines matters
  return dcd_ ? kCarrierCheckMs : kIdleCheckMs;
}

void SerialLine::Pump() {
  if (fd_ < 0 || lost_ || other_side_closed_) return;
  ReadInput();
  WriteOutput();
  SampleModemLines();
}

void SerialLine::ReadInput() {
  uint8_t buf[kIoChunk];
  while (fd_ >= 0 && !lost_ && !other_side_closed_ && input_.room() > 0) {
    const ssize_t got = read(fd_, buf, std::min(sizeof buf, input_.room()));
    if (got > 0) {
      input_.Push(buf, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    DeviceFailed(got == 0 ? 0 : errno);
    return;
  }
}

void SerialLine::WriteOutput() {
  while (fd_ >= 0 && !lost_ && !other_side_closed_ && !output_.empty()) {
    size_t run = 0;
    const uint8_t* front = output_.FrontRun(&run);
    const ssize_t sent = write(fd_, front, std::min(run, kIoChunk));
    if (sent > 0) {
      output_.Drop(static_cast<size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    DeviceFailed(sent == 0 ? 0 : errno);
    output_.Clear();
    return;
  }
}

size_t SerialLine::Write(const uint8_t* buf, size_t n) {
  if (lost_ || other_side_closed_) return n;  // nobody to send to; a dead port swallows bytes
  return output_.Push(buf, n);
}

bool SerialLine::Release() {
  if (fd_ < 0) return true;
  WriteOutput();
  CloseDevice();  // HUPCL is off: DTR stays up for the child
  released_ = true;
  return true;
}

bool SerialLine::Retake() {
  if (fd_ >= 0) return true;
  if (!OpenDevice(false)) {
    const size_t colon = error_.find(": ");
    const std::string reason = colon == std::string::npos ? error_ : error_.substr(0, colon);
    error_ = "lost: " + path_ + " cannot be opened again (" + reason + ")";
    lost_ = true;
    return false;
  }
  if (has_modem_lines_ && !dtr_) SetDtr(false);
  return true;
}

std::string SerialLine::Describe() {
  std::string text = path_ + " " + std::to_string(settings_.rate) + " " + std::to_string(settings_.data_bits) +
                     (settings_.parity == Parity::kNone   ? "N"
                      : settings_.parity == Parity::kEven ? "E"
                                                          : "O") +
                     std::to_string(settings_.stop_bits);
  if (!has_modem_lines_) text += " (no modem lines)";
  return text;
}

}  // namespace qo::platform
