// Keywords of one value with rules of their own: numbers with replacements or
// bounds, the port hardware, the tested directories, COSYSOP and INITSTRING in
// turn, EVENT, HOURS, the modem results and the MENU command gates.
#include "config/keyword_handlers.h"
#include "config/value_parsers.h"
#include "support/numbers.h"
#include "support/text.h"

namespace qo::config {

std::optional<int16_t> NumberOrBad(ReadState& state, const ConfigLine& line, std::string_view text) {
  const std::optional<int16_t> value = ParseInt16(text);
  if (!value) MarkBad(state, line);
  return value;
}

bool ListOrBad(ReadState& state, const ConfigLine& line, std::string_view text, SecurityList& list) {
  if (ParseSecurityList(text, list)) return true;
  MarkBad(state, line);
  return false;
}

bool FitsOrBad(ReadState& state, const ConfigLine& line, const std::string& text, size_t max) {
  if (text.size() <= max) return true;
  MarkBad(state, line, text.size() - max);
  return false;
}

void ReadBaud(ReadState& state, const ConfigLine& line, int /*index*/) {
  const std::optional<int32_t> value = ParseInt32(line.upper);
  if (!value) {
    MarkBad(state, line);
    return;
  }
  state.settings->baud = *value;
}

void ReadBatchOff(ReadState& state, const ConfigLine& line, int /*index*/) {
  if (line.upper.empty()) return;
  switch (line.upper[0]) {
    case 'A': state.settings->batch_off = BatchOff::kAfterEveryCall; break;
    case 'B':
    case 'Y': state.settings->batch_off = BatchOff::kOnGoodbye; break;
    default: break;  // any other value is ignored
  }
}

// NODE: 1 to 35, or the node's own character (1 to 9, then A to Z for 10 to 35,
// so every per-node file keeps its 8.3 name); a number outside gives node 1.
void ReadNode(ReadState& state, const ConfigLine& line, int /*index*/) {
  if (line.upper.size() == 1 && line.upper[0] >= 'A' && line.upper[0] <= 'Z') {
    state.settings->node = static_cast<int16_t>(10 + (line.upper[0] - 'A'));
    return;
  }
  if (const auto value = NumberOrBad(state, line, line.upper)) {
    state.settings->node = (*value >= 1 && *value <= kMaxNode) ? *value : int16_t{1};
  }
}

// MODEMDELAY: a negative value gives 15.
void ReadModemDelay(ReadState& state, const ConfigLine& line, int /*index*/) {
  if (const auto value = NumberOrBad(state, line, line.upper)) {
    state.settings->modem_delay = *value < 0 ? int16_t{15} : *value;
  }
}

// NAPLPSDELAY (index 0) and PIPDELAY (index 1): a negative value gives 0.
void ReadPacingDelay(ReadState& state, const ConfigLine& line, int index) {
  if (const auto value = NumberOrBad(state, line, line.upper)) {
    int16_t& field = index == 0 ? state.settings->naplps_delay : state.settings->pip_delay;
    field = *value < 0 ? int16_t{0} : *value;
  }
}

// INPUTBUFFER (index 0) and OUTPUTBUFFER (index 1): a negative value is bad.
void ReadBufferSize(ReadState& state, const ConfigLine& line, int index) {
  const auto value = NumberOrBad(state, line, line.upper);
  if (!value) return;
  if (*value < 0) {
    MarkBad(state, line);
    return;
  }
  (index == 0 ? state.settings->input_buffer : state.settings->output_buffer) = *value;
}

void ReadPort(ReadState& state, const ConfigLine& line, int /*index*/) {
  if (!line.upper.empty() && line.upper[0] >= '1' && line.upper[0] <= '4') {
    state.settings->port = static_cast<int16_t>(line.upper[0] - '0');
  }
}

void ReadNetType(ReadState& state, const ConfigLine& line, int /*index*/) {
  NetType& net = state.settings->net_type;
  if (line.upper == "DESQVIEW")
    net = NetType::kDesqview;
  else if (line.upper == "MSNET")
    net = NetType::kMsnet;
  else if (line.upper == "NOVELL")
    net = NetType::kNovell;
  else if (line.upper == "VINES")
    net = NetType::kVines;
}

// COMn_BASE (index n-1), COMn_IRQ (index 4+n-1), COMn_INT (index 8+n-1). A value out
// of range has no report; it leaves the setting as it was.
void ReadPortHardware(ReadState& state, const ConfigLine& line, int index) {
  const int32_t value = support::ParseNumber(line.upper);
  const int kind = index / kPortCount;
  const size_t port = static_cast<size_t>(index % kPortCount);
  const int32_t max = kind == 0 ? 32767 : 255;
  if (value < 0 || value > max) return;
  auto& table = kind == 0   ? state.settings->com_base
                : kind == 1 ? state.settings->com_irq
                            : state.settings->com_int;
  table[port] = static_cast<int16_t>(value);
}

void ReadPortDevice(ReadState& state, const ConfigLine& line, int index) {
  if (!FitsOrBad(state, line, line.raw, 80)) return;
  state.settings->com_device[static_cast<size_t>(index)] = line.raw;
}

// DATAPATH (index 0) and TEMPDIR (index 1) are tested as they are read: a directory
// that cannot be entered ends reading, also when re-reading.
void ReadTestedDirectory(ReadState& state, const ConfigLine& line, int index) {
  if (!FitsOrBad(state, line, line.upper, 80)) return;
  (index == 0 ? state.settings->data_path : state.settings->temp_dir) = line.upper;
  const ReadRequest& request = *state.request;
  const bool enters = request.directory_probe
                          ? request.directory_probe(line.upper, request.start_directory, state.settings->drives)
                          : HostDirectoryExists(line.upper, request.start_directory, state.settings->drives);
  if (!enters) {
    state.directory_error = index == 0 ? ConfigError::kBadDataPath : ConfigError::kBadTempDir;
    state.stop = true;
  }
}

void ReadCoSysop(ReadState& state, const ConfigLine& line, int /*index*/) {
  if (!FitsOrBad(state, line, line.upper, 25)) return;
  const size_t slot = state.co_sysops_read == 0 ? 0 : 1;
  state.settings->co_sysop[slot] = line.upper;
  ++state.co_sysops_read;
}

// INITSTRING: longer than 40 characters is an error of its own; the first line sets
// the first string, the second line the second, later lines are ignored.
void ReadInitString(ReadState& state, const ConfigLine& line, int /*index*/) {
  if (line.upper.size() > 40) {
    if (state.init_string_over == 0 && !state.bad_value) {
      state.init_string_over = line.upper.size() - 40;
    }
    state.stop = true;
    return;
  }
  if (state.init_strings_read < 2) {
    state.settings->init_strings[static_cast<size_t>(state.init_strings_read)] = line.upper;
  }
  ++state.init_strings_read;
}

// EVENT=Y or N;hour: the hour field cut to 2 characters; 0..24 enable the event when
// the first field is Y, 24 meaning 0.
void ReadEvent(ReadState& state, const ConfigLine& line, int /*index*/) {
  const Fields fields(line.upper);
  const auto hour = NumberOrBad(state, line, CutTo(fields.Get(1), 2));
  if (!hour) return;
  Settings& s = *state.settings;
  if (fields.Get(0) == "Y" && *hour >= 0 && *hour <= 24) {
    s.event_enabled = true;
    s.event_hour = static_cast<int16_t>(*hour % 24);
  } else {
    s.event_enabled = false;
  }
}

// HOURS=start;end: each field cut to 2 characters; while 25 or more its last digit
// is dropped ("30" gives 3).
void ReadHours(ReadState& state, const ConfigLine& line, int /*index*/) {
  const Fields fields(line.upper);
  const auto start = NumberOrBad(state, line, CutTo(fields.Get(0), 2));
  if (!start) return;
  const auto end = NumberOrBad(state, line, CutTo(fields.Get(1), 2));
  if (!end) return;
  auto drop = [](int16_t hour) {
    while (hour >= 25) hour = static_cast<int16_t>(hour / 10);
    return hour;
  };
  Settings& s = *state.settings;
  s.hours_set = true;
  s.hours_start = drop(*start);
  s.hours_end = drop(*end);
}

// MDMnnn=result text;code (index: the rate).
void ReadModemResult(ReadState& state, const ConfigLine& line, int index) {
  const Fields fields(line.upper);
  const std::string text = CutTo(support::RemoveBlanks(fields.Get(0)), 80);
  const std::string code = fields.Get(1);
  if (!FitsOrBad(state, line, code, 2)) return;
  state.settings->modem_results[static_cast<size_t>(index)] = {text, code};
}

// MENU=command;list, and READMSG=list (the MENU command READMSG).
static SecurityList* MenuCommandList(MenuLevels& m, const std::string& command) {
  struct Entry {
    std::string_view name;
    SecurityList MenuLevels::*list;
  };
  static constexpr Entry kCommands[] = {
      {"ANSI", &MenuLevels::ansi},
      {"BUZZBACK", &MenuLevels::buzz_back},
      {"CHANGEDIR", &MenuLevels::change_dir},
      {"DOWNLOAD", &MenuLevels::download},
      {"ECHODOOR", &MenuLevels::echo_door},
      {"FILEDESC", &MenuLevels::file_desc},
      {"PROGRAM", &MenuLevels::file_desc},
      {"HELP", &MenuLevels::help},
      {"KNOWNCALLER", &MenuLevels::known_caller},
      {"LOGDRIVE", &MenuLevels::log_drive},
      {"MSGTOSYSOP", &MenuLevels::msg_to_sysop},
      {"OPERATOR", &MenuLevels::operator_page},
      {"FILES", &MenuLevels::files},
      {"PROGRAMDIR", &MenuLevels::files},
      {"QUESTIONNAIRE", &MenuLevels::questionnaire},
      {"QUESTIONAIRE", &MenuLevels::questionnaire},
      {"READLOG", &MenuLevels::read_log},
      {"READMSG", &MenuLevels::read_msg},
      {"SEARCH", &MenuLevels::search},
      {"TRAPDOOR", &MenuLevels::trap_door},
      {"UPLOAD", &MenuLevels::upload},
      {"VIEWBULL", &MenuLevels::view_bull},
      {"ZIPPYDIRSCAN", &MenuLevels::zippy_dir_scan},
  };
  for (const Entry& e : kCommands) {
    if (command == e.name) return &(m.*e.list);
  }
  return nullptr;
}

void ReadMenu(ReadState& state, const ConfigLine& line, int /*index*/) {
  const Fields fields(line.upper);
  SecurityList* list = MenuCommandList(state.settings->menu, fields.Get(0));
  if (list == nullptr) return;  // any other command is ignored
  ListOrBad(state, line, fields.Get(1), *list);
}

void ReadReadMsg(ReadState& state, const ConfigLine& line, int /*index*/) {
  ListOrBad(state, line, line.upper, state.settings->menu.read_msg);
}

}  // namespace qo::config
