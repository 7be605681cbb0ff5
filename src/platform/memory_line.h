// In-memory line for tests: the test writes caller bytes, reads what the node sent,
// raises and drops carrier and makes RI edges. Buffers have the configured sizes, so
// a far end that stops reading fills the output buffer as a real port would.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/line.h"

namespace qo::platform {

class MemoryLine final : public Line {
 public:
  explicit MemoryLine(size_t input_buffer = 4096, size_t output_buffer = 4096);

  // --- the far end (test side) ---
  void CallerSends(std::string_view bytes);
  // Everything the node sent since the last call (as the far end reads it).
  std::string TakeSent();
  // Everything the node ever sent, not consumed by TakeSent.
  const std::string& AllSent() const { return all_sent_; }
  void RaiseCarrier() { carrier_ = true; }
  void DropCarrier() { carrier_ = false; }
  void Ring() { ++ring_edges_; }
  // When false the far end stops reading: output stays in the buffer (flow held off).
  void SetDraining(bool on) { draining_ = on; }
  // A far end that reads as the node writes: `reader` gets each block as it leaves
  // the output buffer and may answer (CallerSends) at once.
  void SetFarEndReader(std::function<void(std::string_view block)> reader) { reader_ = std::move(reader); }
  int dtr_drops() const { return dtr_drops_; }

  // --- Line ---
  int PollFds(pollfd*, int) override { return 0; }
  void Pump() override;
  bool HasImmediateWork() override;
  size_t InputAvailable() override { return input_.size(); }
  size_t Read(uint8_t* buf, size_t max) override;
  void FlushInput() override { input_.clear(); }
  size_t Write(const uint8_t* buf, size_t n) override;
  size_t OutputPending() override { return output_.size(); }
  size_t OutputRoom() override;
  void FlushOutput() override { output_.clear(); }
  bool Carrier() override { return carrier_; }
  void SetDtr(bool on) override;
  bool Dtr() override { return dtr_; }
  bool TakeRingEdge() override;
  bool SetSettings(const LineSettings& s) override;
  LineSettings GetSettings() override { return settings_; }
  void SetHardwareFlow(bool on, size_t, size_t) override { hardware_flow_ = on; }
  void SetSoftwareFlow(bool on, size_t, size_t) override { software_flow_ = on; }
  WindowSize CallerWindow() override { return window_; }
  std::string CallerTerminal() override { return terminal_; }
  std::string CallerAddress() override { return carrier_ ? caller_address_ : std::string(); }
  std::string Describe() override { return "memory"; }
  // A memory line has no listener; it only remembers what one would do with callers.
  void SetAnswering(Answering answering) override { answering_ = answering; }

  // A memory line stands in for a serial port unless told to act as a socket.
  bool HasOwnRate() override { return own_rate_; }
  void SetOwnRate(bool on) { own_rate_ = on; }

  void SetCallerWindow(WindowSize w) { window_ = w; }
  // The terminal name the caller's client reported (telnet TTYPE, SSH TERM).
  void SetCallerTerminal(std::string name) { terminal_ = std::move(name); }
  // Where the caller seems to call from while the carrier is up, as a socket line says.
  void SetCallerAddress(std::string address) { caller_address_ = std::move(address); }
  bool hardware_flow() const { return hardware_flow_; }
  bool software_flow() const { return software_flow_; }
  int settings_changes() const { return settings_changes_; }
  Answering answering() const { return answering_; }

 private:
  Answering answering_ = Answering::kHold;
  bool own_rate_ = true;
  size_t input_capacity_;
  size_t output_capacity_;
  std::deque<uint8_t> input_;
  std::deque<uint8_t> pending_caller_;  // sent by the far end, not yet in the input buffer
  std::deque<uint8_t> output_;
  std::string sent_;
  std::string all_sent_;
  bool carrier_ = false;
  bool dtr_ = true;
  bool draining_ = true;
  bool hardware_flow_ = false;
  bool software_flow_ = false;
  int dtr_drops_ = 0;
  int ring_edges_ = 0;
  int settings_changes_ = 0;
  LineSettings settings_;
  WindowSize window_;
  std::string terminal_;
  std::function<void(std::string_view)> reader_;
  bool in_reader_ = false;
  std::string caller_address_;
};

}  // namespace qo::platform
