// The serial tty line: a device path (/dev/ttyS0, /dev/ttyUSB0, a pty) in raw mode
// through termios, with DTR, DCD and RI through the modem-control ioctls, RTS/CTS
// and XON/XOFF done by the kernel, and the UART type the kernel reports. A device
// without modem lines (a pty) carries while its other side is open.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_ring.h"
#include "platform/line.h"

namespace qo::platform {

class SerialLine final : public Line {
 public:
  // Opens path at the settings (rate 0: keep the rate and framing as found).
  // Errors start with OpenLine's class words: "no such device: ", "not a tty: ",
  // "busy: ", "bad setting: ", "cannot open: ".
  static std::unique_ptr<SerialLine> Open(std::string_view path, const LineSettings& settings, size_t input_buffer,
                                          size_t output_buffer, std::string* error);
  ~SerialLine() override;

  int PollFds(pollfd* fds, int max) override;
  void Pump() override;
  int PollIntervalMs() override;

  size_t InputAvailable() override { return input_.size(); }
  size_t Read(uint8_t* buf, size_t max) override { return input_.Pop(buf, max); }
  void FlushInput() override;

  size_t Write(const uint8_t* buf, size_t n) override;
  size_t OutputPending() override;
  size_t OutputRoom() override { return output_.room(); }
  void FlushOutput() override;

  bool Carrier() override;
  void SetDtr(bool on) override;
  void DropRts() override;
  bool Dtr() override { return dtr_; }
  bool TakeRingEdge() override;

  bool SetSettings(const LineSettings& s) override;
  LineSettings GetSettings() override { return settings_; }
  void SetHardwareFlow(bool on, size_t stop_at, size_t resume_at) override;
  void SetSoftwareFlow(bool on, size_t stop_at, size_t resume_at) override;

  bool HasOwnRate() override { return true; }
  int UartClass() override { return uart_class_; }
  bool Release() override;
  bool Retake() override;
  std::string ChildDevice() override { return path_; }
  std::string ErrorText() override { return error_; }
  std::string Describe() override;

  bool has_modem_lines() const { return has_modem_lines_; }

 private:
  SerialLine(std::string_view path, size_t input_buffer, size_t output_buffer);
  bool OpenDevice(bool keep_settings);
  void CloseDevice();
  bool Apply(const LineSettings& s);
  void ReadInput();
  void WriteOutput();
  void SampleModemLines();
  void DeviceFailed(int err);

  std::string path_;
  int fd_ = -1;
  bool released_ = false;
  bool has_modem_lines_ = false;
  bool other_side_closed_ = false;  // a pty whose master went away
  bool lost_ = false;               // the device failed or disappeared
  bool dtr_ = true;
  bool hardware_flow_ = false;
  bool software_flow_ = false;
  bool dcd_ = false;
  bool ri_ = false;            // last sampled RI level
  bool counts_rings_ = false;  // the driver counts RI trailing edges (TIOCGICOUNT)
  int ring_count_ = 0;         // the driver's RI edge count last seen
  int ring_edges_ = 0;         // edges not yet taken
  int uart_class_ = 4;
  bool have_original_ = false;
  termios original_{};
  LineSettings settings_;
  ByteRing input_;
  ByteRing output_;
  std::string error_;
};

}  // namespace qo::platform
