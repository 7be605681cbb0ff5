// Writing the drop files before a door: the system definition first, then DOOR.SYS
// in the layout DOORSYS selects, then DORINFOn.DEF when nothing failed.
#include "doors/drop_files.h"
#include "platform/comm.h"
#include "support/log.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/output.h"

namespace qo::doors {

// Writes the files that tell a door about the caller and reports whether the door can rely on
// them. WriteDropFiles first decides whether any are due, then has the system definition written,
// then DOOR.SYS and DORINFOn.DEF, each of which must be both created and completely written. A
// failed system definition only gives a message, so the other two still follow.
void WriteSystemDefinition(const config::Settings& settings, const call::Session& session) {
  const std::string path = SystemDefinitionPath(settings);
  bool write_failed = false;
  if (!WriteTextLines(path, SystemDefinitionLines(settings, session, platform::CarrierPresent()), &write_failed)) {
    terminal::SetColour("BOLD", "RED", "BLACK");
    terminal::CallerOutputLine("Cannot Create " + path);
    support::LogLine("  *** Cannot Create " + path + " ***");
  }
}

bool WriteDropFiles(const config::Settings& settings, const call::Session& session) {
  if (settings.door_sys <= 0 || support::RemoveBlanks(session.caller.name).empty()) return true;
  WriteSystemDefinition(settings, session);
  bool write_failed = false;
  const auto door_sys = settings.door_sys == 3 ? DoorSysLong(settings, session) : DoorSysShort(settings, session);
  if (!WriteTextLines(DoorSysPath(settings), door_sys, &write_failed)) return false;
  if (write_failed) return false;
  if (!WriteTextLines(DorInfoPath(settings), DorInfoLines(settings, session), &write_failed)) return false;
  // A line of DORINFOn.DEF that could not be written makes the result false as well.
  return !write_failed;
}

}  // namespace qo::doors
