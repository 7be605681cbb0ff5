// The node tests' world: the session harness with the simulated modem on its line,
// the node's own state (quit flag, command-line mode, event and console switches)
// fresh, and a fake process service for the event program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "call/session_state.h"
#include "doors/door_services.h"
#include "harness/session_harness.h"
#include "harness/sim_modem.h"
#include "harness/sim_modem_link.h"
#include "call/console_state.h"
#include "node/lifecycle.h"
#include "node/timed_event.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/process.h"

namespace qo::node {

struct ModemWorld {
  // Without `with_modem` the line is a direct one: the caller is on it (carrier up).
  explicit ModemWorld(platform::LocalTime start = {2026, 12, 18, 12, 0, 0, 0, 5}, bool with_modem = true)
      : h(start) {
    if (with_modem) link = std::make_unique<test::SimModemLink>(h, modem);
    call::NodeState& node = call::CurrentNode();
    node.quit = false;
    node.command_line_mode = false;
    node.terminal_word.clear();
    node.parameters.clear();
    node.node_char = '1';
    CurrentEventState() = EventState{};
    call::CurrentConsoleState() = call::ConsoleState{};
    platform::InstallProcess(&process);
    doors::CurrentDoorServices() = doors::DoorServices{};
    call::Session& s = h.session();
    s.caller = call::CallerRecord{};
    s.caller.name = "JOHN SMITH";
    s.caller.security = 10;
    s.terminal_mode = call::kModePlain;
    h.settings().baud = 2400;
    platform::SetLine(2400, platform::Parity::kNone, 8, 1);
  }
  ~ModemWorld() {
    platform::InstallProcess(nullptr);
    doors::CurrentDoorServices() = doors::DefaultDoorServices();
    call::CurrentNode().quit = false;
  }

  // Schedules a ring `ms` after the previous scripted step.
  void RingAfter(int64_t ms) {
    h.After(ms).Then([this] { modem.Ring(h.NowMs()); });
  }

  test::SessionHarness h;
  test::SimModem modem;
  std::unique_ptr<test::SimModemLink> link;
  platform::FakeProcess process;
};

}  // namespace qo::node
