// Defaults of the settings record, the security-list tests every gate uses, and the
// node's one settings instance. Reading the file is config/reader.cpp's business.
#include "config/settings.h"

#include "support/path_names.h"

namespace qo::config {

SecurityList SingleLevel(int16_t level) {
  SecurityList list;
  list.count = 1;
  list.levels[0] = level;
  return list;
}

// An empty list matches nobody. The second bound keeps the loop inside the array even if count
// were above ten.
static bool MatchesListed(const SecurityList& list, int level) {
  for (int i = 0; i < list.count && i < kMaxLevels; ++i) {
    if (list.levels[static_cast<size_t>(i)] == level) return true;
  }
  return false;
}

// With the list 50, 20 a caller of level 30 fails either way, while level 20 passes only with
// match_level. An empty list whose first level is 0 admits level 0 and up, but nobody under
// match_level.
bool PassesLevelsStrict(const SecurityList& list, int level, bool match_level) {
  if (list.levels[0] < 0) return false;  // nobody, SysOp included
  if (match_level) return MatchesListed(list, level);
  return level >= list.levels[0];
}

// The negative test must come before the SysOp step, or SysOp rights would open a list meant for
// nobody.
bool PassesLevels(const SecurityList& list, int level, bool sysop_rights, bool match_level) {
  if (list.levels[0] < 0) return false;
  if (sysop_rights) return true;
  return PassesLevelsStrict(list, level, match_level);
}

// Reads MATCHLEVEL on each call, so a re-read configuration counts at once.
bool PassesLevels(const SecurityList& list, int level, bool sysop_rights) {
  return PassesLevels(list, level, sysop_rights, CurrentSettings().match_level);
}

bool PassesLevelsStrict(const SecurityList& list, int level) {
  return PassesLevelsStrict(list, level, CurrentSettings().match_level);
}

// 32767 is the highest 16-bit level. Under match_level an open gate admits level 0 exactly, not
// everybody.
MenuLevels DefaultMenuLevels() {
  MenuLevels m;
  const SecurityList open = SingleLevel(0);
  const SecurityList closed = SingleLevel(32767);
  m.ansi = open;
  m.buzz_back = closed;
  m.change_dir = open;
  m.download = open;
  m.echo_door = closed;
  m.file_desc = open;
  m.help = open;
  m.known_caller = open;
  m.log_drive = open;
  m.msg_to_sysop = open;
  m.operator_page = open;
  m.files = open;
  m.questionnaire = open;
  m.read_log = closed;
  m.read_msg = open;
  m.search = open;
  m.trap_door = open;
  m.upload = open;
  m.view_bull = open;
  m.zippy_dir_scan = open;
  return m;
}

// The slots are filled although count is 0, so FinishReading can offer the first one just by
// setting count to 1, and Add overwrites from slot 0.
ConferenceTable DefaultConferences() {
  ConferenceTable table;
  for (int i = 0; i < kDefaultConferences; ++i) {
    Conference& c = table[i];
    c.name = "GENERAL";
    c.description = "MISCELLANEOUS TOPICS";
    c.levels = SecurityList{};
    c.id = static_cast<int16_t>(i + 1);
  }
  table.count = 0;
  return table;
}

// Entries must stay in ModemRate order, since the position is the rate.
ModemResults DefaultModemResults() {
  return {{{"CONNECT", "1"},
           {"CONNECT1200", "5"},
           {"CONNECT2400", "10"},
           {"CONNECT4800", "18"},
           {"CONNECT9600", "13"},
           {"CONNECT12000", "21"},
           {"CONNECT14400", "25"},
           {"CONNECT16800", "43"},
           {"CONNECT19200", "-1"},
           {"CONNECT38400", "-1"},
           {"CONNECT57600", "-1"}}};
}

// FinishReading takes a TEMPDIR equal to the start directory as unset and replaces it with
// DATAPATH.
Settings DefaultSettings(const std::string& start_directory) {
  Settings s;
  s.data_path = start_directory;
  s.start_dir = start_directory;
  s.temp_dir = start_directory;
  s.direct_video = !s.bios;
  return s;
}

// Until a configuration is read into it, the directory texts are empty.
Settings& CurrentSettings() {
  static Settings settings;
  return settings;
}

namespace {

// The support layer reads the few settings it needs through this source, installed
// before main runs, so a log line written at any time sees the settings as they stand.
[[maybe_unused]] const bool kNodeFilesSourceInstalled = [] {
  support::SetNodeFilesSource([] {
    const Settings& s = CurrentSettings();
    return support::NodeFiles{s.data_path, s.temp_dir, NodeChar(s), s.printer, s.lpt};
  });
  return true;
}();

}  // namespace

char NodeChar(const Settings& settings) { return NodeCharOf(settings.node); }

// Node 10 gives A and node 35 gives Z; 0 or 36 gives 1.
char NodeCharOf(int node) {
  if (node < 1 || node > kMaxNode) node = 1;
  return node <= 9 ? static_cast<char>('0' + node) : static_cast<char>('A' + (node - 10));
}

// The default text makes 4 + 12 = 16 characters, padded to 18. TDSTRING has no limit when read, so
// resize also cuts it.
std::string TrapDoorMenuText(const Settings& settings) {
  std::string text = "(+)-" + settings.td_string;
  text.resize(18, ' ');
  return text + "  ";
}

// A port outside 1 to 4 falls back to COM1, as in FinishReading. The reference points into the
// given settings and must not outlive them.
const std::string& PortDeviceText(const Settings& settings) {
  const int index = settings.port >= 1 && settings.port <= kPortCount ? settings.port - 1 : 0;
  return settings.com_device[static_cast<size_t>(index)];
}

}  // namespace qo::config
