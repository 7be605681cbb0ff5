// Random bytes as QUILLOAK.CNF: the reader never crashes, a refusal always carries
// its message and exit code 1, and the settings it leaves stay inside their limits.
// Each input is also read with CR-only line ends, with its first line stretched to
// 10,000 characters, some short ones as 10,000 lines, and followed by a bad line, which must be
// reported by its number when the input itself was accepted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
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

using qo::config::ConfigError;
using qo::config::ConfigResult;

ConfigResult ReadChecked(std::string_view text, bool started_with_parameters);

// The number the reader gives the line after `text` once "\n" is added: line ends
// are CR LF, LF or a lone CR, and the added LF only pairs with a CR that ends text.
int NumberAfter(std::string_view text) {
  int ends = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') continue;
    if (text[i] == '\n' || text[i] == '\r') ++ends;
  }
  const bool added_lf_pairs = !text.empty() && text.back() == '\r';
  return ends + (added_lf_pairs ? 1 : 2);
}

void ReadShapes(std::string_view text, bool parameters) {
  std::string cr_only(text);
  for (char& c : cr_only)
    if (c == '\n') c = '\r';
  (void)ReadChecked(cr_only, parameters);

  const size_t first_end = std::min(text.find_first_of("\r\n"), text.size());
  std::string stretched(text.substr(0, first_end));
  stretched.append(10000 - std::min<size_t>(stretched.size(), 10000), 'A');
  stretched.append(text.substr(first_end));
  (void)ReadChecked(stretched, parameters);

  // Slow: only for a share of the short inputs.
  if (!text.empty() && text.size() <= 24 && text.back() == '~') {
    std::string many;
    many.reserve((text.size() + 1) * 10000);
    for (int i = 0; i < 10000; ++i) many.append(text).push_back('\n');
    (void)ReadChecked(many, parameters);
  }

  // Only a Ctrl-Z keeps a line after the input from being read.
  if (text.find('\x1A') == std::string_view::npos && ReadChecked(text, parameters).ok()) {
    const int number = NumberAfter(text);
    const ConfigResult bad = ReadChecked(std::string(text) + "\nKBDTIMER=x\nNODE=y\n", parameters);
    Require(bad.error == ConfigError::kBadValue);
    Require(bad.message.find("Line number is " + std::to_string(number) + "\r\n") != std::string::npos);
  }
}

ConfigResult ReadChecked(std::string_view text, bool started_with_parameters) {
  using namespace qo::config;
  ReadRequest request;
  request.file_path = "QUILLOAK.CNF";
  request.start_directory = "/srv/bbs";
  request.directory_probe = [](std::string_view dir, const std::string&,
                               const Table<DriveMapping, kMaxDrives>&) {
    return dir.find("BAD") == std::string_view::npos;
  };
  request.started_with_parameters = started_with_parameters;
  Settings settings;
  const ConfigResult result = ReadConfigurationText(text, request, settings);
  Require(result.ok() == result.message.empty());
  Require(result.exit_code == (result.ok() ? 0 : 1));
  if (result.ok()) CheckLimits(settings);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qo::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ReadShapes(text, size % 2 == 1);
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
