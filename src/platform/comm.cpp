// The port state record and the serial-port operations over the current Line.
#include "platform/comm.h"

#include <array>

#include "platform/clock.h"
#include "platform/host.h"

namespace qo::platform {
namespace {

// Keeps a single port record and turns port calls into calls on the Line it owns. A line comes in
// through OpenPort, OpenPortKeep or AttachLine, which close the old one first and finish in
// Install, and it goes out through ClosePort. Operations that need a usable line pass Require
// first, then act on the line; the outcome is left in the shared status. Around a child program
// the order is SavePortState, DeactivatePort, RestorePortState, ActivatePort: the Line object
// stays owned throughout, and the last step puts flow control back from the record.
struct PortEntry {
  int base = 0;
  int irq = 0;
  int vector = 0;
  std::string device;
};

struct PortState {
  std::array<PortEntry, 4> ports{{{0x3F8, 4, 0x0C, "/dev/ttyS0"},
                                  {0x2F8, 3, 0x0B, "/dev/ttyS1"},
                                  {0x3E8, 4, 0x0C, "/dev/ttyS2"},
                                  {0x2E8, 3, 0x0B, "/dev/ttyS3"}}};
  // Stays within 0..3: only OpenPort and OpenPortKeep assign it, after their range check. PortBase
  // and UartResponds rely on that and index the table without checking.
  int index = 0;
  std::unique_ptr<Line> line;
  int status = kPortOk;
  // Detail of the last failed open, setting change or retake, shown by StatusText; a successful
  // OpenPort or OpenPortKeep clears it.
  std::string error_text;
  size_t input_buffer = 4096;
  size_t output_buffer = 4096;
  bool software_flow = false;
  bool hardware_flow = false;
  // Buffer limits last given to the flow control calls. PortSaveState carries only the on/off
  // flags, so ActivatePort takes the limits from here.
  size_t sw_stop = 0, sw_resume = 0, hw_stop = 0, hw_resume = 0;
  // The line is still owned but has been released to another program; Require treats it as not
  // open until ActivatePort succeeds.
  bool deactivated = false;
  Answering answering = Answering::kTake;
  std::string busy_text;
  std::function<void(int)> error_handler;
};

// The record is built on the first call, so it does not depend on the initialization order of
// other globals.
PortState& Port() {
  static PortState state;
  return state;
}

// Gate for operations on the line. A refusal also sets kPortNotOpen, so callers just return their
// empty value; on success the status is left for the caller to set.
bool Require() {
  PortState& p = Port();
  if (!p.line || p.deactivated) {
    p.status = kPortNotOpen;
    return false;
  }
  return true;
}

// OpenLine's errors begin with the words of their class ("no such device: /dev/ttyS9");
// the class gives the status code and the rest is the detail StatusText shows.
int StatusOfOpenError(const std::string& error, std::string* detail) {
  static const struct {
    const char* prefix;
    int status;
  } kClasses[] = {
      {"no such device", kPortNoDevice}, {"not a tty", kPortNotTty}, {"busy", kPortBusy},
      {"bad setting", kPortBadSetting},  {"lost", kPortLineLost},    {"cannot open", kPortOpenFailed},
  };
  for (const auto& c : kClasses) {
    // The colon is part of the match, so a class counts only as the whole text before it.
    const std::string prefix = std::string(c.prefix) + ":";
    if (error.rfind(prefix, 0) == 0) {
      // For "no such device: /dev/ttyS9" the prefix is 15 characters long; skipping the blank
      // moves start to 16 and the detail becomes "/dev/ttyS9".
      size_t start = prefix.size();
      while (start < error.size() && error[start] == ' ') ++start;
      *detail = error.substr(start);
      return c.status;
    }
  }
  *detail = error.empty() ? std::string("unknown reason") : error;
  // Text of no known class is kept whole as the detail, so nothing of the message is lost.
  return kPortOpenFailed;
}

// Takes ownership and needs a non-null line, which it dereferences at once. The remembered
// answering mode and busy text are applied before the host gets the pointer, so a new line starts
// with the choices made while no port was open.
void Install(std::unique_ptr<Line> line) {
  PortState& p = Port();
  p.line = std::move(line);
  p.line->SetAnswering(p.answering);
  if (!p.busy_text.empty()) p.line->SetBusyText(p.busy_text);
  p.deactivated = false;
  // The host holds a plain pointer, not ownership; ClosePort must clear it before the line is
  // destroyed.
  CurrentHost().line = p.line.get();
  p.status = kPortOk;
}

}  // namespace

int PortStatus() { return Port().status; }

// Only the codes for a failed open, a refused setting or a lost device carry the detail. With
// detail "/dev/ttyS9", kPortNoDevice gives "Device does not exist: /dev/ttyS9".
std::string StatusText(int code) {
  const std::string& detail = Port().error_text;
  auto with_detail = [&](const char* text) {
    return detail.empty() ? std::string(text) : std::string(text) + ": " + detail;
  };
  switch (code) {
    case kPortOk: return "No error";
    case kPortNotOpen: return "Port not open";
    case kPortBadIndex: return "Invalid port number";
    case kPortNoDevice: return with_detail("Device does not exist");
    case kPortNotTty: return with_detail("Device is not a serial port");
    case kPortOpenFailed: return with_detail("Cannot open device");
    case kPortBadSetting: return with_detail("Line setting refused");
    case kPortTransmitFull: return "Transmit buffer full";
    case kPortNoCharacter: return "No character received";
    case kPortLineLost: return with_detail("Device lost");
    case kPortBusy: return with_detail("Device busy");
    default: return "Unknown port error " + std::to_string(code);
  }
}

void SetPortAddress(int index, int base, int irq, int vector) {
  if (index < 0 || index > 3) {
    Port().status = kPortBadIndex;
    return;
  }
  PortEntry& e = Port().ports[static_cast<size_t>(index)];
  e.base = base;
  e.irq = irq;
  // A zero vector means keep the present one: (0, 0x3F8, 5, 0) on the default table changes the
  // IRQ to 5 and leaves the vector at 0x0C.
  if (vector != 0) e.vector = vector;
  Port().status = kPortOk;
}

// Takes effect at the next open; a line already open keeps the device it was opened with. An index
// outside 0..3 is ignored without touching the status.
void SetPortDevice(int index, std::string_view device) {
  if (index < 0 || index > 3) return;
  Port().ports[static_cast<size_t>(index)].device = std::string(device);
}

std::string PortDevice(int index) {
  if (index < 0 || index > 3) return {};
  return Port().ports[static_cast<size_t>(index)].device;
}

int PortBase() { return Port().ports[static_cast<size_t>(Port().index)].base; }

bool OpenPort(int index, int32_t rate, Parity parity, int data_bits, int stop_bits, size_t input_buffer,
              size_t output_buffer, int /*options*/) {
  PortState& p = Port();
  if (index < 0 || index > 3) {
    p.status = kPortBadIndex;
    return false;
  }
  // The old line goes before the new one is opened, so the same device can be opened again. If the
  // open then fails, no port is open and the index already names the new entry.
  ClosePort();
  p.index = index;
  p.input_buffer = input_buffer;
  p.output_buffer = output_buffer;
  LineSettings s{rate, parity, data_bits, stop_bits};
  std::string error;
  auto line = OpenLine(p.ports[static_cast<size_t>(index)].device, s, input_buffer, output_buffer, &error);
  if (!line) {
    // Sets both halves of the report: the code as the return value and the detail through the
    // pointer.
    p.status = StatusOfOpenError(error, &p.error_text);
    return false;
  }
  p.error_text.clear();
  Install(std::move(line));
  p.line->SetDtr(true);
  return true;
}

// Runs the same steps as OpenPort, but with rate 0 in the settings and without raising DTR
// afterwards.
bool OpenPortKeep(int index, size_t input_buffer, size_t output_buffer) {
  PortState& p = Port();
  if (index < 0 || index > 3) {
    p.status = kPortBadIndex;
    return false;
  }
  ClosePort();
  p.index = index;
  p.input_buffer = input_buffer;
  p.output_buffer = output_buffer;
  std::string error;
  LineSettings keep;
  keep.rate = 0;  // 0: leave the device's settings as found
  auto line = OpenLine(p.ports[static_cast<size_t>(index)].device, keep, input_buffer, output_buffer, &error);
  if (!line) {
    p.status = StatusOfOpenError(error, &p.error_text);
    return false;
  }
  p.error_text.clear();
  Install(std::move(line));
  return true;
}

// Bypasses the port table: the index keeps its earlier value, so PortBase still reports the entry
// chosen before.
void AttachLine(std::unique_ptr<Line> line, size_t input_buffer, size_t output_buffer) {
  ClosePort();
  Port().input_buffer = input_buffer;
  Port().output_buffer = output_buffer;
  Install(std::move(line));
}

// Works with no line open too, and then just resets the flags and status. The remembered answering
// mode and busy text are kept for the next Install.
void ClosePort() {
  PortState& p = Port();
  if (p.line) {
    p.line->SetDtr(false);
    p.line->DropRts();
  }
  // Must come before the reset, while the address can still be compared; a host pointer to some
  // other line is left alone.
  if (CurrentHost().line == p.line.get()) CurrentHost().line = nullptr;
  p.line.reset();
  p.software_flow = p.hardware_flow = false;
  p.deactivated = false;
  p.status = kPortOk;
}

bool PortOpen() { return Port().line != nullptr && !Port().deactivated; }
Line* PortLine() { return Port().line.get(); }

// Recognizes a loss by the class word at the start of the line's error text, the same "lost:" that
// StatusOfOpenError maps to kPortLineLost.
bool PortLost() { return PortOpen() && Port().line->ErrorText().rfind("lost:", 0) == 0; }

bool SetLine(int32_t rate, Parity parity, int data_bits, int stop_bits) {
  if (!Require()) return false;
  PortState& p = Port();
  if (!p.line->SetSettings({rate, parity, data_bits, stop_bits})) {
    // Only the detail is wanted here; the returned class is dropped because a refusal is reported
    // as kPortBadSetting whatever its cause.
    StatusOfOpenError(p.line->ErrorText(), &p.error_text);
    p.status = kPortBadSetting;
    return false;
  }
  p.status = kPortOk;
  return true;
}

// Without a usable line the result is a default LineSettings, so callers must look at the status
// to tell it from real settings.
LineSettings GetLine() {
  if (!Require()) return {};
  Port().status = kPortOk;
  return Port().line->GetSettings();
}

bool LineHasParity() { return PortOpen() && Port().line->GetSettings().parity != Parity::kNone; }

bool LineHasOwnRate() { return PortOpen() && Port().line->HasOwnRate(); }

void SetDtr(bool on) {
  if (!Require()) return;
  Port().line->SetDtr(on);
  Port().status = kPortOk;
}

bool CharReady() {
  if (!Require()) return false;
  Port().status = kPortOk;
  if (Port().line->InputAvailable() > 0) return true;
  // With nothing buffered, one check without waiting gives the line a chance to take in bytes; the
  // mask keeps other ready events from counting as input.
  return (ReadyNow(kWaitLineInput) & kWaitLineInput) != 0;
}

// A received zero byte and an empty line both return 0; only the status tells them apart.
uint8_t GetChar() {
  if (!Require()) return 0;
  uint8_t b = 0;
  if (Port().line->InputAvailable() == 0) ReadyNow(kWaitLineInput);
  if (Port().line->Read(&b, 1) != 1) {
    Port().status = kPortNoCharacter;
    return 0;
  }
  Port().status = kPortOk;
  return b;
}

bool TransmitReady() {
  if (!Require()) return false;
  Port().status = kPortOk;
  if (Port().line->OutputRoom() > 0) return true;
  return (ReadyNow(kWaitLineRoom) & kWaitLineRoom) != 0;
}

void PutChar(uint8_t byte) {
  if (!Require()) return;
  Port().status = Port().line->Write(&byte, 1) == 1 ? kPortOk : kPortTransmitFull;
}

size_t GetChars(uint8_t* buf, size_t max) {
  if (!Require()) return 0;
  Port().status = kPortOk;
  if (Port().line->InputAvailable() == 0) ReadyNow(kWaitLineInput);
  return Port().line->Read(buf, max);
}

// A short count is not an error to be retried here: the caller must offer the remaining n - taken
// bytes again.
size_t PutChars(const uint8_t* buf, size_t n) {
  if (!Require()) return 0;
  const size_t taken = Port().line->Write(buf, n);
  Port().status = taken == n ? kPortOk : kPortTransmitFull;
  return taken;
}

bool RequestBinaryLine() { return Require() && Port().line->RequestBinary(); }

void FlushInput() {
  if (!Require()) return;
  Port().line->FlushInput();
  Port().status = kPortOk;
}

void FlushOutput() {
  if (!Require()) return;
  Port().line->FlushOutput();
  Port().status = kPortOk;
}

void DrainOutput(int ticks) {
  if (!Require()) return;
  // The deadline is fixed once before the loop, so repeated wakeups cannot stretch the total wait.
  const int64_t deadline = CurrentClock().NowMs() + TicksToMs(ticks);
  // WaitUntil gives 0 at the deadline, and at once while a shutdown is requested.
  while (Port().line->OutputPending() > 0 && Port().line->Carrier()) {
    if (WaitUntil(kWaitLineDrained | kWaitCarrierLost, deadline) == 0) break;
  }
  // The status is ok even when time ran out or the carrier dropped; OutputPending tells whether
  // bytes remain.
  Port().status = kPortOk;
}

size_t OutputPending() { return Require() ? Port().line->OutputPending() : 0; }

size_t InputPending() { return Require() ? Port().line->InputAvailable() : 0; }

void ServicePort() {
  if (!Require()) return;
  ReadyNow(0);
  Port().status = kPortOk;
}

void ReceiveOnPort() {
  if (!Require()) return;
  Port().line->PumpInput();
  Port().status = kPortOk;
}

bool CarrierPresent() {
  if (!Require()) return false;
  Port().status = kPortOk;
  return Port().line->Carrier();
}

// Remembered even with no line open, so that Install can hand it to the next one.
void SetAnswering(Answering answering) {
  Port().answering = answering;
  if (Port().line) Port().line->SetAnswering(answering);
}

void SetBusyText(const std::string& text) {
  Port().busy_text = text;
  if (Port().line) Port().line->SetBusyText(text);
}

// Takes the ring edge from the line instead of just looking at it, so call it once per check and
// keep the answer.
bool RingEnded() {
  if (!Require()) return false;
  Port().status = kPortOk;
  return Port().line->TakeRingEdge();
}

void SoftwareFlowOn(size_t stop_at, size_t resume_at) {
  if (!Require()) return;
  PortState& p = Port();
  p.software_flow = true;
  p.sw_stop = stop_at;
  p.sw_resume = resume_at;
  p.line->SetSoftwareFlow(true, stop_at, resume_at);
  p.status = kPortOk;
}

void SoftwareFlowOff() {
  if (!Require()) return;
  Port().software_flow = false;
  Port().line->SetSoftwareFlow(false, 0, 0);
  Port().status = kPortOk;
}

bool SoftwareFlowActive() { return PortOpen() && Port().software_flow; }

void HardwareFlowOn(size_t stop_at, size_t resume_at) {
  if (!Require()) return;
  PortState& p = Port();
  p.hardware_flow = true;
  p.hw_stop = stop_at;
  p.hw_resume = resume_at;
  p.line->SetHardwareFlow(true, stop_at, resume_at);
  p.status = kPortOk;
}

// On a port that is not usable the result has valid false, which RestorePortState later refuses.
PortSaveState SavePortState() {
  PortSaveState s;
  if (!Require()) return s;
  s.valid = true;
  s.settings = Port().line->GetSettings();
  s.software_flow = Port().software_flow;
  s.hardware_flow = Port().hardware_flow;
  Port().status = kPortOk;
  return s;
}

void DeactivatePort() {
  if (!Require()) return;
  Port().line->Release();
  Port().deactivated = true;
  Port().status = kPortOk;
}

// Changes only the record, not the line, and works while the port is deactivated. ActivatePort
// must follow for the flags to reach the line.
void RestorePortState(const PortSaveState& state) {
  PortState& p = Port();
  if (!p.line || !state.valid) {
    p.status = kPortNotOpen;
    return;
  }
  p.software_flow = state.software_flow;
  p.hardware_flow = state.hardware_flow;
  p.status = kPortOk;
}

bool ActivatePort() {
  PortState& p = Port();
  if (!p.line) {
    p.status = kPortNotOpen;
    return false;
  }
  // On failure the port stays deactivated with its line still owned, so the call can be made again
  // or the port closed.
  if (!p.line->Retake()) {
    StatusOfOpenError(p.line->ErrorText(), &p.error_text);
    p.status = kPortLineLost;
    return false;
  }
  p.deactivated = false;
  // Sent after the retake, using the flags from RestorePortState and the limits kept from the last
  // SoftwareFlowOn or HardwareFlowOn.
  if (p.software_flow) p.line->SetSoftwareFlow(true, p.sw_stop, p.sw_resume);
  if (p.hardware_flow) p.line->SetHardwareFlow(true, p.hw_stop, p.hw_resume);
  p.status = kPortOk;
  return true;
}

void SetErrorHandler(std::function<void(int)> handler) { Port().error_handler = std::move(handler); }

bool UartResponds(int /*base*/) {
  return PortOpen() || !Port().ports[static_cast<size_t>(Port().index)].device.empty();
}

// Searches the current table, so addresses changed by SetPortAddress count. By default 0x3E8
// matches the third entry.
bool UartKnownToBios(int base) {
  for (const PortEntry& e : Port().ports)
    if (e.base == base) return true;
  return false;
}

// With no usable port the answer is 4, the highest class, rather than 0 for none.
int ClassifyUart(int /*base*/) { return PortOpen() ? Port().line->UartClass() : 4; }

void SetFifo(int /*base*/, bool on, int trigger) {
  Port().status = kPortOk;
  if (PortOpen()) Port().line->SetFifo(on, trigger);
}

}  // namespace qo::platform
