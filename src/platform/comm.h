// The serial-port operations the system calls (one open port per node), over the
// Line backends of line.h. Every operation sets PortStatus() (0 = ok). The port's
// device comes from COMn_DEVICE (SetPortDevice); base, IRQ and vector are kept for
// the displays and have no further effect on Linux.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/line.h"

namespace qo::platform {

// Port status codes (StatusText gives the words).
enum PortStatusCode : int {
  kPortOk = 0,
  kPortNotOpen = 1,       // an operation on a port that is not open
  kPortBadIndex = 2,      // port index outside 0..3
  kPortNoDevice = 3,      // the device does not exist
  kPortNotTty = 4,        // the device is not a terminal device
  kPortOpenFailed = 5,    // the device or socket could not be opened (see text)
  kPortBadSetting = 6,    // a rate, parity, data or stop setting the line refused
  kPortTransmitFull = 7,  // the transmit buffer is full
  kPortNoCharacter = 8,   // GetChar with nothing received
  kPortLineLost = 9,      // the device went away (a USB adapter pulled)
  kPortBusy = 10,         // the address is in use or the device is locked
};

int PortStatus();
std::string StatusText(int code);

// Port table, index 0..3 for COM1..COM4.
void SetPortAddress(int index, int base, int irq, int vector);
void SetPortDevice(int index, std::string_view device);
std::string PortDevice(int index);
int PortBase();

// Opens the port of `index` at the given settings with buffers of the given sizes.
// options 119 as the system always passes: DTR and RTS raised.
bool OpenPort(int index, int32_t rate, Parity parity, int data_bits, int stop_bits, size_t input_buffer,
              size_t output_buffer, int options = 119);
// Opens the port leaving its line settings as found (command-line mode).
bool OpenPortKeep(int index, size_t input_buffer, size_t output_buffer);
// Uses `line` as the open port (tests; a caller handed over on stdio).
void AttachLine(std::unique_ptr<Line> line, size_t input_buffer = 4096, size_t output_buffer = 4096);
// Drops DTR and RTS and gives the device back as it was found.
void ClosePort();
bool PortOpen();
Line* PortLine();
// True when the open port's device went away (a USB adapter pulled, a port server
// gone); only opening the port again can bring it back.
bool PortLost();

bool SetLine(int32_t rate, Parity parity, int data_bits, int stop_bits);
LineSettings GetLine();
bool LineHasParity();   // 7E1 and other parity settings
bool LineHasOwnRate();  // see Line::HasOwnRate
void SetDtr(bool on);

bool CharReady();
uint8_t GetChar();  // 0 with status kPortNoCharacter when nothing was received
bool TransmitReady();
void PutChar(uint8_t byte);
// Bulk forms for the file transfers: GetChars takes up to `max` received bytes
// (pumping the line once when none is buffered) and PutChars queues as many of `n`
// bytes as fit; both return the count.
size_t GetChars(uint8_t* buf, size_t max);
size_t PutChars(const uint8_t* buf, size_t n);
// Line::RequestBinary of the open port (false when none is open).
bool RequestBinaryLine();
void FlushInput();
void FlushOutput();
// Waits until the output buffer is sent or `ticks` have passed (always 1092, 60 s);
// returns at once when the carrier is gone.
void DrainOutput(int ticks);
size_t OutputPending();
// Received bytes already in the input buffer (the device is not read).
size_t InputPending();
// Lets the line move its buffers now: queued output towards the device, received
// bytes into the input buffer. Never waits.
void ServicePort();
// Only takes received bytes into the input buffer; queued output stays queued.
void ReceiveOnPort();

bool CarrierPresent();
bool RingEnded();
// What a listening line does with callers who connect now (Line::SetAnswering); kept
// across re-opens of the port, kTake by default. The node takes callers only while it
// waits for a call.
void SetAnswering(Answering answering);
// The text a caller reads when every node on the line's address is busy; kept
// across re-opens.
void SetBusyText(const std::string& text);

void SoftwareFlowOn(size_t stop_at, size_t resume_at);
void SoftwareFlowOff();
bool SoftwareFlowActive();
void HardwareFlowOn(size_t stop_at, size_t resume_at);

// Around a child program.
struct PortSaveState {
  bool valid = false;
  LineSettings settings;
  bool software_flow = false;
  bool hardware_flow = false;
};
PortSaveState SavePortState();
void DeactivatePort();
void RestorePortState(const PortSaveState& state);
bool ActivatePort();

void SetErrorHandler(std::function<void(int)> handler);

bool UartResponds(int base);
bool UartKnownToBios(int base);
int ClassifyUart(int base);  // 0 none, 1 8250B, 2 8250A/16450, 3 16550, 4 16550A
void SetFifo(int base, bool on, int trigger);

}  // namespace qo::platform
