// The installed door services and the system's own defaults.
#include "doors/door_services.h"

#include "callers/caller_store.h"
#include "config/settings.h"
#include "node/maintenance_guard.h"

namespace qo::doors {

DoorServices DefaultDoorServices() {
  DoorServices s;
  s.close_databases = [] { callers::CloseDatabases(); };
  s.open_databases = [] { return callers::OpenDatabases(config::CurrentSettings().net_type, true); };
  s.end_node = [](int exit_code) {
    callers::CloseDatabases();
    node::FlagRemovingExit(exit_code);
  };
  return s;
}

DoorServices& CurrentDoorServices() {
  static DoorServices services = DefaultDoorServices();
  return services;
}

}  // namespace qo::doors
