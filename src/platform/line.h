// The caller's line as one small interface: bytes in and out through buffers, the
// modem lines (carrier, DTR, ring), line settings and flow control. Backends: serial
// tty, telnet, SSH and raw TCP listeners, rfc2217, stdio, and MemoryLine for tests. The
// serial-port operations of comm.h sit on top of this; nothing else calls a Line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct pollfd;

namespace qo::platform {

enum class Parity : uint8_t { kNone, kEven, kOdd };

struct LineSettings {
  int32_t rate = 2400;  // bits per second, 300..115200
  Parity parity = Parity::kNone;
  int data_bits = 8;  // 7 or 8
  int stop_bits = 1;  // 1 or 2
};

// What the node is doing, for a listening line (see Line::SetAnswering).
enum class Answering : uint8_t {
  kTake,  // the node waits for a call: the caller is this node's
  kHold,  // the node hangs up between calls: another waiting node, else the next wait here
  kBusy,  // the node serves a caller, the SysOp or its event: another waiting node, else busy
};

struct WindowSize {
  int columns = 80;
  int rows = 24;
};

class Line {
 public:
  virtual ~Line() = default;

  // Readiness for the wait primitive: fills up to `max` poll entries (fd and events)
  // and returns how many. Pump() is called after poll() returns, whatever it said.
  virtual int PollFds(pollfd* fds, int max) = 0;
  // Non-blocking housekeeping: accept a caller, read the device into the input
  // buffer, write pending output, notice carrier changes.
  virtual void Pump() = 0;
  // Only the input half of Pump(): received bytes into the input buffer, queued
  // output left where it is (a display gathers larger sends meanwhile).
  virtual void PumpInput() { Pump(); }
  // True when Pump() would find work without waiting (buffered device data).
  virtual bool HasImmediateWork() { return false; }
  // The longest a wait may sleep before calling Pump() again, for modem lines that
  // cannot be polled (DCD and RI on a serial port); -1 when every change wakes poll().
  virtual int PollIntervalMs() { return -1; }

  // Input buffer.
  virtual size_t InputAvailable() = 0;
  virtual size_t Read(uint8_t* buf, size_t max) = 0;
  virtual void FlushInput() = 0;

  // Output buffer: Write queues as much as fits and returns how many bytes it took.
  virtual size_t Write(const uint8_t* buf, size_t n) = 0;
  virtual size_t OutputPending() = 0;
  virtual size_t OutputRoom() = 0;
  virtual void FlushOutput() = 0;

  // Modem lines.
  virtual bool Carrier() = 0;
  virtual void SetDtr(bool on) = 0;  // off hangs up (sockets: close the caller)
  virtual bool Dtr() = 0;
  // RTS is raised with DTR when the port opens and dropped only when it closes;
  // lines without the signal ignore it.
  virtual void DropRts() {}
  // True once for each trailing edge of RI seen since the last call.
  virtual bool TakeRingEdge() = 0;
  // What a listening line does with a caller who connects now. A node answers only
  // while it waits for a call, as a modem answers only when told to; a caller who
  // comes at another time goes to a node of the same address that waits, else waits
  // for this one (kHold) or reads the busy text (kBusy). Lines that do not listen
  // ignore it.
  virtual void SetAnswering(Answering /*answering*/) {}
  // The text a caller reads when every node is busy, CR LF line ends.
  virtual void SetBusyText(const std::string& /*text*/) {}

  // Line settings; sockets accept every setting and keep it for GetSettings.
  virtual bool SetSettings(const LineSettings& s) = 0;
  virtual LineSettings GetSettings() = 0;
  // Flow control thresholds are in bytes of the input and output buffers.
  virtual void SetHardwareFlow(bool on, size_t stop_at, size_t resume_at) = 0;
  virtual void SetSoftwareFlow(bool on, size_t stop_at, size_t resume_at) = 0;

  // True when the line has a bit rate of its own that the far end must match (a
  // serial device, a remote serial port); telnet, TCP and stdio carry bytes at any
  // speed, so stepping their rate to find the caller's would only change the number.
  virtual bool HasOwnRate() { return false; }

  // UART class as ClassifyUart reports it (0 none .. 4 16550A); non-tty lines give 4.
  virtual int UartClass() { return 4; }
  virtual void SetFifo(bool /*on*/, int /*trigger*/) {}

  // Around a child program: Release lets go of the device (a serial port is closed
  // so the child can open it); Retake opens it again. A socket line stays open.
  virtual bool Release() { return true; }
  virtual bool Retake() { return true; }
  // For a child on a serial line: the tty path it should use; empty for sockets,
  // whose callers reach a child through a relayed pseudo-terminal.
  virtual std::string ChildDevice() { return {}; }

  // True when every byte passes unchanged both ways (what a file transfer needs).
  // A telnet line that is not binary both ways asks the client again and answers
  // false until the client agrees; other lines are always clean.
  virtual bool RequestBinary() { return true; }

  // The terminal size the caller reported (telnet NAWS), else 80x24.
  virtual WindowSize CallerWindow() { return {}; }
  // The terminal type the caller reported (telnet TTYPE), else empty.
  virtual std::string CallerTerminal() { return {}; }

  // Where the caller connects from: "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6) on a
  // socket line while a caller is on, else empty.
  virtual std::string CallerAddress() { return {}; }
  // Asked for every connection a listening line accepts, with the caller's address
  // (no port): an empty answer takes the call, any other text is written to the
  // caller as one line and the connection is closed without becoming a call.
  using AdmissionCheck = std::function<std::string(const std::string& address)>;
  virtual void SetAdmissionCheck(AdmissionCheck /*check*/) {}

  // A line whose callers sign in before the call (SSH) asks this whether a user
  // name is a caller on file: such a name must give a password there, any other is
  // let straight in to the board's logon.
  using AccountCheck = std::function<bool(const std::string& user)>;
  virtual void SetAccountCheck(AccountCheck /*check*/) {}
  // The user name and password the caller signed in with (SSH), once: the password
  // is forgotten by the line as it is handed over. Empty on other lines.
  struct Credentials {
    std::string user;
    std::string password;
  };
  virtual Credentials TakeCallerCredentials() { return {}; }
  // The line's host key fingerprint ("SHA256:..."), for the start-up log; empty on
  // lines without one.
  virtual std::string HostKeyFingerprint() { return {}; }

  // Last failure of Open/Retake as text, for StatusText.
  virtual std::string ErrorText() { return {}; }
  virtual std::string Describe() = 0;
};

// The address part of a CallerAddress text: "10.0.0.5" of "10.0.0.5:4711", "::1" of
// "[::1]:4711"; the text itself when it has no port.
std::string AddressWithoutPort(std::string_view caller_address);

// The host key file of ssh:// lines, made on first use (default
// "ssh_host_ed25519_key" in the current directory); set before OpenLine.
void SetHostKeyPath(std::string path);

// Opens the backend a device string names: a path ("/dev/ttyS0"), "telnet://ADDR:PORT",
// "tcp://ADDR:PORT", "ssh://ADDR:PORT", "rfc2217://HOST:PORT", "stdio" or "stdio+telnet". On failure
// returns nullptr and sets *error to a one-line reason.
std::unique_ptr<Line> OpenLine(std::string_view device, const LineSettings& settings, size_t input_buffer,
                               size_t output_buffer, std::string* error);

}  // namespace qo::platform
