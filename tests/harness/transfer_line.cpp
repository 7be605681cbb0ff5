// The real-line world of transfer tests: set up and taken down again.
#include "harness/transfer_line.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "config/settings.h"
#include "harness/node_process.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/line.h"
#include "call/session_state.h"

namespace qo::test {

// Puts the process-wide settings, session, console and port into a known state around a fresh
// directory, and the destructor takes them down again. Because that state is global, two of these
// objects must not be alive together. Connected tells whether the port opened and, for telnet,
// waits for a caller; Reconnect then readies the same port for the next one.
TransferLine::TransferLine(bool telnet) : telnet_(telnet) {
  platform::InstallClock(nullptr);
  config::CurrentSettings() = config::DefaultSettings(dir_.path());
  call::CurrentSession() = call::Session{};
  call::Session& s = call::CurrentSession();
  s.local = false;
  s.connect_rate = 38400;
  s.port_rate = 38400;
  console_ = std::make_unique<platform::HeadlessConsole>(-1);
  platform::CurrentHost().console = console_.get();
  start_cwd_ = platform::CurrentFiles().CurrentDirectory();
  (void)platform::CurrentFiles().ChangeDirectory(dir_.path());

  std::string device;
  if (telnet_) {
    port_ = FreeLoopbackPort();
    device = "telnet://127.0.0.1:" + std::to_string(port_);
  } else {
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master_fd_, &slave, name, nullptr, nullptr) == 0) {
      device = name;
      ::close(slave);  // the line opens it by name
    }
  }
  platform::LineSettings settings;
  settings.rate = 38400;
  std::string error;
  // A failed open does not throw: no line is attached, and the test learns of it from Connected.
  std::unique_ptr<platform::Line> line = platform::OpenLine(device, settings, 65536, 65536, &error);
  if (line) platform::AttachLine(std::move(line), 65536, 65536);
  platform::SetAnswering(platform::Answering::kTake);
}

TransferLine::~TransferLine() {
  platform::ClosePort();
  // The host holds a plain pointer to console_, so it is cleared before that member is destroyed.
  platform::CurrentHost().console = nullptr;
  if (master_fd_ >= 0) ::close(master_fd_);
  // Members are destroyed after this body, so the process has left the directory by the time dir_
  // removes it.
  if (!start_cwd_.empty()) (void)platform::CurrentFiles().ChangeDirectory(start_cwd_);
  call::CurrentSession() = call::Session{};
  config::CurrentSettings() = config::DefaultSettings(".");
}

bool TransferLine::Connected() {
  if (!platform::PortOpen()) return false;
  if (!telnet_) return true;
  const int64_t deadline = platform::CurrentClock().NowMs() + 10'000;
  while (!platform::CarrierPresent() && platform::CurrentClock().NowMs() < deadline)
    platform::WaitUntil(platform::kWaitCarrier, deadline);
  // Testing once more after the loop counts a caller who arrives just at the deadline.
  if (!platform::CarrierPresent()) return false;
  platform::SetAnswering(platform::Answering::kBusy);  // serving the caller, as a node does
  return true;
}

void TransferLine::Reconnect() {
  if (telnet_) {
    // Lowering DTR hangs up the caller and raising it makes the line ready again; kTake undoes the
    // kBusy that Connected set.
    platform::SetDtr(false);
    platform::SetDtr(true);
    platform::SetAnswering(platform::Answering::kTake);
  } else {
    ::tcflush(master_fd_, TCIOFLUSH);
  }
  platform::FlushInput();
}

std::string TransferLine::LocalText() {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += console_->RowText(row) + "\n";
  return text;
}

}  // namespace qo::test
