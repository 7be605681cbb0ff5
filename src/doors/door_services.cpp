// The installed door services and the system's own defaults: the caller store's
// databases, the node's exit and the display files of the terminal module.
#include "doors/door_services.h"

#include "call/maintenance_guard.h"
#include "callers/caller_store.h"
#include "config/settings.h"
#include "terminal/display_files.h"

namespace qo::doors {

DoorServices DefaultDoorServices() {
  DoorServices s;
  s.close_databases = [] { callers::CloseDatabases(); };
  s.open_databases = [] { return callers::OpenDatabases(config::CurrentSettings().net_type, true); };
  s.end_node = [](int exit_code) {
    callers::CloseDatabases();
    call::FlagRemovingExit(exit_code);
  };
  s.show_terminal_file = [](const std::string& file, std::string_view stop_keys, char* typed) {
    const terminal::TerminalFileResult shown = terminal::ShowTerminalFile(file, stop_keys);
    *typed = shown.key;
    return shown.shown;
  };
  return s;
}

DoorServices& CurrentDoorServices() {
  static DoorServices services = DefaultDoorServices();
  return services;
}

}  // namespace qo::doors
