// The doors' test world: the session harness, a FakeProcess standing in for the
// programs, and door services that record what RunDoor asked of them.
#pragma once

#include <string>
#include <vector>

#include "doors/door_services.h"
#include "harness/session_harness.h"
#include "platform/process.h"

namespace qo::doors {

struct DoorWorld {
  DoorWorld() {
    platform::InstallProcess(&process);
    DoorServices& s = CurrentDoorServices();
    s = DoorServices{};
    s.close_databases = [this] { events.push_back("close"); };
    s.open_databases = [this] {
      events.push_back("open");
      return reopen_ok;
    };
    s.end_node = [this](int code) { events.push_back("end " + std::to_string(code)); };
    s.update_used_minutes = [this] { events.push_back("minutes"); };
    s.process_interface_file = [this] { events.push_back("interface"); };
    process.on_run = [this](const platform::ChildRun& run, platform::ChildResult&) {
      events.push_back("run " + run.command);
    };
  }
  ~DoorWorld() {
    platform::InstallProcess(nullptr);
    CurrentDoorServices() = DefaultDoorServices();
  }

  test::SessionHarness h;
  platform::FakeProcess process;
  std::vector<std::string> events;
  bool reopen_ok = true;
};

}  // namespace qo::doors
