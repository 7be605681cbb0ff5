// Lines whose caller arrives over a byte stream: a TCP listener (telnet://, tcp://
// and ssh://) and a caller handed over on standard input and output (stdio and
// stdio+telnet). Carrier is a connected, unclosed session (on SSH: from the shell
// request on, while the channel is open); DTR low closes it.
// The listener stays open for the whole run: the node takes a caller only while it
// waits for a call (and DTR is up); every other connection goes to a node waiting
// on the same address, waits for this node's next wait while it only hangs up, or
// reads the busy text (overflow_calls.h). A caller who leaves before the node
// answered is let go like a ring that stopped, and the next one is taken.
#pragma once

#include <sys/socket.h>
#include <termios.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/byte_ring.h"
#include "platform/call_handoff.h"
#include "platform/line.h"
#include "platform/overflow_calls.h"
#include "platform/ssh_transport.h"
#include "platform/telnet_codec.h"

namespace qo::platform {

enum class SocketKind : uint8_t { kTcp, kTelnet, kSsh };

class SocketLine final : public Line {
 public:
  // Listens on host:port ("" or "*" for every address). Errors start with the
  // class words of OpenLine: "busy: " when the address is taken, "cannot open: ".
  static std::unique_ptr<SocketLine> Listen(std::string_view host, std::string_view port, bool telnet,
                                            size_t input_buffer, size_t output_buffer, std::string* error);
  // An SSH listener with the host key at key_path (made when missing).
  static std::unique_ptr<SocketLine> ListenSsh(std::string_view host, std::string_view port,
                                               const std::string& key_path, size_t input_buffer,
                                               size_t output_buffer, std::string* error);
  // The caller is on in_fd/out_fd already (inetd, a systemd socket unit).
  static std::unique_ptr<SocketLine> Stdio(int in_fd, int out_fd, bool telnet, size_t input_buffer,
                                           size_t output_buffer, std::string* error);
  ~SocketLine() override;

  int PollFds(pollfd* fds, int max) override;
  void Pump() override;
  void PumpInput() override;
  int PollIntervalMs() override;
  bool HasImmediateWork() override;

  size_t InputAvailable() override { return input_.size(); }
  size_t Read(uint8_t* buf, size_t max) override;
  void FlushInput() override;

  size_t Write(const uint8_t* buf, size_t n) override;
  size_t OutputPending() override {
    return output_.size() + (wire_.size() - wire_sent_) + (ssh_ && ssh_->WritePending() ? 1 : 0);
  }
  size_t OutputRoom() override { return output_.room(); }
  void FlushOutput() override { output_.Clear(); }

  bool Carrier() override { return session_ && !peer_gone_ && ShellUp(); }
  void SetDtr(bool on) override;
  bool Dtr() override { return dtr_; }
  bool TakeRingEdge() override { return false; }

  bool SetSettings(const LineSettings& s) override;
  LineSettings GetSettings() override { return settings_; }
  void SetHardwareFlow(bool, size_t, size_t) override {}
  // XON/XOFF both ways, as a UART library keeps it: the caller's XOFF holds the
  // node's output until XON (both bytes are taken out of the input), and the node
  // sends XOFF when its input buffer holds stop_at bytes, XON at resume_at.
  void SetSoftwareFlow(bool on, size_t stop_at, size_t resume_at) override;
  // A child program that has the line gets every byte as sent: flow control is the
  // node's own and is switched on again when the port is taken back.
  bool Release() override {
    SetSoftwareFlow(false, 0, 0);
    return true;
  }

  bool RequestBinary() override;
  WindowSize CallerWindow() override;
  std::string CallerTerminal() override;
  std::string CallerAddress() override { return session_ && !stdio_ ? peer_text_ : std::string(); }
  void SetAdmissionCheck(AdmissionCheck check) override { admission_ = std::move(check); }
  void SetAccountCheck(AccountCheck check) override { account_check_ = std::move(check); }
  Credentials TakeCallerCredentials() override;
  std::string HostKeyFingerprint() override { return host_key_fingerprint_; }
  std::string ErrorText() override { return error_; }
  std::string Describe() override;

  // The port the listener is bound to (tests bind port 0 through Listen).
  int LocalPort() const { return local_port_; }

 private:
  SocketLine(SocketKind kind, size_t input_buffer, size_t output_buffer);
  static std::unique_ptr<SocketLine> ListenAs(std::string_view host, std::string_view port, SocketKind kind,
                                              size_t input_buffer, size_t output_buffer, std::string* error);
  bool OpenListener();
  void CloseListener();
  int AcceptConnection(std::string* peer);
  static void RefuseConnection(int fd, const std::string& text);
  void SetAnswering(Answering answering) override { answering_ = answering; }
  void SetBusyText(const std::string& text) override {
    if (overflow_) overflow_->SetBusyText(text);
  }
  bool FreeForCaller() const;
  // False while an SSH client is still signing in (no shell yet).
  bool ShellUp() const {
    return kind_ != SocketKind::kSsh || (ssh_ && ssh_->state() == SshTransport::State::kOpen);
  }
  OverflowMode OverflowModeNow() const;
  bool TakeNextCaller();
  void TakeCallers();
  void StartSession(int in_fd, int out_fd, const std::string& peer);
  void EndSession();
  void ReadInput();
  void WriteOutput();
  void TakeInput(const uint8_t* data, size_t n);
  void SendFlowByte(uint8_t byte);
  void ResumeInputWhenDrained();
  void ReadSshInput();
  void WriteSshOutput();

  SocketKind kind_;
  bool stdio_ = false;
  sockaddr_storage address_{};
  socklen_t address_length_ = 0;
  std::string address_text_;
  int local_port_ = 0;
  int listen_fd_ = -1;
  std::unique_ptr<HandoffPoint> handoff_point_;  // open while this node waits for a call
  std::unique_ptr<OverflowCalls> overflow_;      // connections this node does not serve

  int in_fd_ = -1;
  int out_fd_ = -1;
  bool out_is_socket_ = false;
  int saved_in_flags_ = -1;  // stdio: file flags to give back
  termios saved_tty_{};      // stdio on a terminal: its settings to give back
  bool tty_raw_ = false;
  int saved_out_flags_ = -1;
  Answering answering_ = Answering::kTake;
  bool session_ = false;    // a caller's connection is open
  bool peer_gone_ = false;  // ... but the caller closed it or it failed
  std::string peer_text_;
  AdmissionCheck admission_;
  bool dtr_ = true;

  std::unique_ptr<TelnetCodec> codec_;
  std::unique_ptr<SshTransport> ssh_;  // the SSH side of the connection on an ssh:// line
  int64_t handshake_due_ms_ = 0;       // CurrentClock ms: the shell must be up by then
  AccountCheck account_check_;
  std::string host_key_fingerprint_;
  ByteRing input_;
  ByteRing output_;
  std::string wire_;  // bytes as they go on the wire, sent from wire_sent_ on
  size_t wire_sent_ = 0;
  LineSettings settings_;
  std::string error_;

  bool software_flow_ = false;
  size_t flow_stop_at_ = 0;
  size_t flow_resume_at_ = 0;
  bool held_by_caller_ = false;  // the caller sent XOFF and no XON yet
  bool caller_stopped_ = false;  // the node sent XOFF and no XON yet
};

}  // namespace qo::platform
