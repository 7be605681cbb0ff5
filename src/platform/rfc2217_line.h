// A serial port on another machine, reached over TCP with the telnet com-port
// option (RFC 2217) as ser2net and modem emulators export one: rate, framing, flow
// control, DTR and RTS are set through the option; DCD and RI arrive as modem-state
// notifications. Carrier is DCD as last notified.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_ring.h"
#include "platform/line.h"
#include "platform/telnet_codec.h"

namespace qo::platform {

class Rfc2217Line final : public Line {
 public:
  // Connects to host:port (waiting at most connect_timeout_ms). Errors start with
  // OpenLine's class words ("cannot open: ", "bad setting: ").
  static std::unique_ptr<Rfc2217Line> Open(std::string_view host, std::string_view port,
                                           const LineSettings& settings, size_t input_buffer, size_t output_buffer,
                                           std::string* error, int connect_timeout_ms = 5000);
  ~Rfc2217Line() override;

  int PollFds(pollfd* fds, int max) override;
  void Pump() override;

  size_t InputAvailable() override { return input_.size(); }
  size_t Read(uint8_t* buf, size_t max) override { return input_.Pop(buf, max); }
  void FlushInput() override;

  size_t Write(const uint8_t* buf, size_t n) override;
  size_t OutputPending() override { return output_.size() + (wire_.size() - wire_sent_); }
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

  std::string ErrorText() override { return error_; }
  bool HasOwnRate() override { return true; }
  std::string Describe() override;

 private:
  Rfc2217Line(size_t input_buffer, size_t output_buffer);
  void SendAllSettings();
  void SendLineSettings();
  void SendFlow();
  void SendControl(uint8_t value);
  void ReadInput();
  void WriteOutput();
  void Failed(const std::string& why);

  int fd_ = -1;
  std::string where_;  // host:port, for texts
  bool lost_ = false;
  bool settings_sent_ = false;  // sent once the server agreed to the option
  bool dtr_ = true;
  bool hardware_flow_ = false;
  bool software_flow_ = false;
  int ring_edges_ = 0;
  LineSettings settings_;
  TelnetCodec codec_{TelnetRole::kComPortClient};
  ByteRing input_;
  ByteRing output_;
  std::string wire_;
  size_t wire_sent_ = 0;
  std::string error_;
};

}  // namespace qo::platform
