// Random bytes as QUILLOAK.CNF: the reader never crashes, a refusal always carries
// its message and exit code 1, and the settings it leaves stay inside their limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/reader.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckLimits(const qo::config::Settings& s) {
  using namespace qo::config;
  Require(s.node >= 1 && s.node <= 9);
  Require(s.port >= 1 && s.port <= 4);
  Require(s.conferences.count >= 1 && s.conferences.count <= kMaxConferences);
  Require(s.directories.count <= kMaxDirectories && s.options.count <= kMaxOptions);
  Require(s.trap_doors.count <= kMaxTrapDoors && s.drives.count <= kMaxDrives);
  Require(s.modem_delay >= 0 && s.naplps_delay >= 0 && s.pip_delay >= 0);
  Require(s.input_buffer >= 0 && s.output_buffer >= 0);
  Require(s.bbs_name.size() <= 40 && s.sysop.size() <= 25);
  Require(s.init_strings[0].size() <= 40 && s.init_strings[1].size() <= 40);
  for (const MenuOption& o : s.options) Require(o.menu_text.size() == kOptionTextWidth);
  for (const SecurityList* l : {&s.defaults, &s.enter_msg, &s.no_timers, &s.menu.help}) {
    Require(l->count >= 0 && l->count <= kMaxLevels);
  }
  for (const MenuFileTable* t : {&s.main_menu, &s.mail_menu, &s.user_menu, &s.door_menu,
                                 &s.change_menu}) {
    Require(t->count <= kMaxMenuFiles);
    for (int i = 1; i < t->count; ++i) {
      Require((*t)[i - 1].levels.First() >= (*t)[i].levels.First());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qo::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadRequest request;
  request.file_path = "QUILLOAK.CNF";
  request.start_directory = "/srv/bbs";
  // No filesystem: a directory is missing when its name holds "BAD".
  request.directory_probe = [](std::string_view dir, const std::string&,
                               const Table<DriveMapping, kMaxDrives>&) {
    return dir.find("BAD") == std::string_view::npos;
  };
  for (bool checks : {true, false}) {
    request.run_checks = checks;
    request.started_with_parameters = size % 2 == 1;
    Settings settings;
    const ConfigResult result = ReadConfigurationText(text, request, settings);
    Require(result.ok() == result.message.empty());
    Require(result.exit_code == (result.ok() ? 0 : 1));
    if (!checks) {
      Require(result.ok() || result.error == ConfigError::kBadDataPath ||
              result.error == ConfigError::kBadTempDir);
    }
    if (result.ok()) CheckLimits(settings);
  }
  return 0;
}
