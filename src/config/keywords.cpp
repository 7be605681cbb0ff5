// The keyword table of QUILLOAK.CNF: for every keyword its value form and the field
// it sets, and the handlers of the keywords with several fields or special rules.
#include <optional>

#include "config/reader_state.h"
#include "config/value_parsers.h"
#include "support/numbers.h"
#include "support/text.h"

namespace qo::config {

namespace {

using Custom = void (*)(ReadState&, const ConfigLine&, int index);

enum class Form { kSwitch, kNumber, kText, kTypedText, kList, kCustom };

struct Keyword {
  std::string_view name;
  Form form = Form::kCustom;
  bool Settings::*flag = nullptr;
  int16_t Settings::*number = nullptr;
  std::string Settings::*text = nullptr;
  size_t max = 0;  // 0: no maximum
  SecurityList Settings::*list = nullptr;
  Custom custom = nullptr;
  int index = 0;  // for custom handlers shared by several keywords
};

constexpr Keyword Switch(std::string_view name, bool Settings::*flag) {
  Keyword k;
  k.name = name;
  k.form = Form::kSwitch;
  k.flag = flag;
  return k;
}
constexpr Keyword Number(std::string_view name, int16_t Settings::*number) {
  Keyword k;
  k.name = name;
  k.form = Form::kNumber;
  k.number = number;
  return k;
}
constexpr Keyword Text(std::string_view name, std::string Settings::*text, size_t max) {
  Keyword k;
  k.name = name;
  k.form = Form::kText;
  k.text = text;
  k.max = max;
  return k;
}
constexpr Keyword TypedText(std::string_view name, std::string Settings::*text, size_t max) {
  Keyword k = Text(name, text, max);
  k.form = Form::kTypedText;
  return k;
}
constexpr Keyword List(std::string_view name, SecurityList Settings::*list) {
  Keyword k;
  k.name = name;
  k.form = Form::kList;
  k.list = list;
  return k;
}
constexpr Keyword Handler(std::string_view name, Custom custom, int index = 0) {
  Keyword k;
  k.name = name;
  k.custom = custom;
  k.index = index;
  return k;
}

const Settings& Defaults() {
  static const Settings defaults;
  return defaults;
}

// Sets `field` from a 16-bit number; false (and the line marked bad) when bad.
std::optional<int16_t> NumberOrBad(ReadState& state, const ConfigLine& line,
                                   std::string_view text) {
  const std::optional<int16_t> value = ParseInt16(text);
  if (!value) MarkBad(state, line);
  return value;
}

bool ListOrBad(ReadState& state, const ConfigLine& line, std::string_view text,
               SecurityList& list) {
  if (ParseSecurityList(text, list)) return true;
  MarkBad(state, line);
  return false;
}

// A text field that must fit: false (line marked bad with the excess) when longer.
bool FitsOrBad(ReadState& state, const ConfigLine& line, const std::string& text, size_t max) {
  if (text.size() <= max) return true;
  MarkBad(state, line, text.size() - max);
  return false;
}

// --- single values with special rules ---

void ReadBaud(ReadState& state, const ConfigLine& line, int) {
  const std::optional<int32_t> value = ParseInt32(line.upper);
  if (!value) {
    MarkBad(state, line);
    return;
  }
  state.settings->baud = *value;
}

void ReadBatchOff(ReadState& state, const ConfigLine& line, int) {
  if (line.upper.empty()) return;
  switch (line.upper[0]) {
    case 'A': state.settings->batch_off = BatchOff::kAfterEveryCall; break;
    case 'B':
    case 'Y': state.settings->batch_off = BatchOff::kOnGoodbye; break;
    default: break;  // any other value is ignored
  }
}

void ReadNode(ReadState& state, const ConfigLine& line, int) {
  if (const auto value = NumberOrBad(state, line, line.upper)) {
    state.settings->node = (*value >= 1 && *value <= 9) ? *value : int16_t{1};
  }
}

// MODEMDELAY: a negative value gives 15.
void ReadModemDelay(ReadState& state, const ConfigLine& line, int) {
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

void ReadPort(ReadState& state, const ConfigLine& line, int) {
  if (!line.upper.empty() && line.upper[0] >= '1' && line.upper[0] <= '4') {
    state.settings->port = static_cast<int16_t>(line.upper[0] - '0');
  }
}

void ReadNetType(ReadState& state, const ConfigLine& line, int) {
  NetType& net = state.settings->net_type;
  if (line.upper == "DESQVIEW") net = NetType::kDesqview;
  else if (line.upper == "MSNET") net = NetType::kMsnet;
  else if (line.upper == "NOVELL") net = NetType::kNovell;
  else if (line.upper == "VINES") net = NetType::kVines;
}

// COMn_BASE (index n-1), COMn_IRQ (index 4+n-1), COMn_INT (index 8+n-1). A value out
// of range has no report; it leaves the setting as it was.
void ReadPortHardware(ReadState& state, const ConfigLine& line, int index) {
  const int32_t value = support::ParseNumber(line.upper);
  const int kind = index / kPortCount;
  const size_t port = static_cast<size_t>(index % kPortCount);
  const int32_t max = kind == 0 ? 32767 : 255;
  if (value < 0 || value > max) return;
  auto& table = kind == 0 ? state.settings->com_base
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
  const bool enters =
      request.directory_probe
          ? request.directory_probe(line.upper, request.start_directory, state.settings->drives)
          : HostDirectoryExists(line.upper, request.start_directory, state.settings->drives);
  if (!enters) {
    state.directory_error = index == 0 ? ConfigError::kBadDataPath : ConfigError::kBadTempDir;
    state.stop = true;
  }
}

void ReadCoSysop(ReadState& state, const ConfigLine& line, int) {
  if (!FitsOrBad(state, line, line.upper, 25)) return;
  const size_t slot = state.co_sysops_read == 0 ? 0 : 1;
  state.settings->co_sysop[slot] = line.upper;
  ++state.co_sysops_read;
}

// INITSTRING: longer than 40 characters is an error of its own; the first line sets
// the first string, the second line the second, later lines are ignored.
void ReadInitString(ReadState& state, const ConfigLine& line, int) {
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
void ReadEvent(ReadState& state, const ConfigLine& line, int) {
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
void ReadHours(ReadState& state, const ConfigLine& line, int) {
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
SecurityList* MenuCommandList(MenuLevels& m, const std::string& command) {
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

void ReadMenu(ReadState& state, const ConfigLine& line, int) {
  const Fields fields(line.upper);
  SecurityList* list = MenuCommandList(state.settings->menu, fields.Get(0));
  if (list == nullptr) return;  // any other command is ignored
  ListOrBad(state, line, fields.Get(1), *list);
}

void ReadReadMsg(ReadState& state, const ConfigLine& line, int) {
  ListOrBad(state, line, line.upper, state.settings->menu.read_msg);
}

// --- tables ---

void ReadConference(ReadState& state, const ConfigLine& line, int) {
  ConferenceTable& table = state.settings->conferences;
  if (state.conference_lines >= kMaxConferences) return;
  const Fields upper(line.upper);
  const Fields raw(line.raw);
  const auto id = NumberOrBad(state, line, upper.Get(0));
  if (!id) return;
  Conference entry = table[state.conference_lines];
  if (!ListOrBad(state, line, upper.Get(2), entry.levels)) return;
  entry.id = *id;
  entry.name = CutTo(upper.Get(1), 25);
  entry.description = CutTo(raw.Get(3), 25);
  table[state.conference_lines] = entry;
  ++state.conference_lines;
  table.count = state.conference_lines;
}

// DIRECTORY=path;list;description;area name, all taken from the line as typed.
void ReadDirectory(ReadState& state, const ConfigLine& line, int) {
  auto& table = state.settings->directories;
  if (table.Full()) return;
  const Fields raw(line.raw);
  DirectoryArea entry;
  if (!ListOrBad(state, line, raw.Get(1), entry.levels)) return;
  entry.path = support::UpperText(CutTo(raw.Get(0), 25));
  entry.description = CutTo(raw.Get(2), 25);
  entry.area_name = support::UpperText(CutTo(raw.Rest(3), 25));
  table.Add(entry);
}

void ReadProtect(ReadState& state, const ConfigLine& line, int) {
  auto& table = state.settings->protected_files;
  if (table.Full()) return;
  const Fields upper(line.upper);
  ProtectedFile entry;
  const std::string path = upper.Get(0);
  if (!FitsOrBad(state, line, path, 80)) return;
  if (!ListOrBad(state, line, upper.Get(1), entry.levels)) return;
  entry.path = path;
  table.Add(entry);
}

void ReadDirPassword(ReadState& state, const ConfigLine& line, int) {
  auto& table = state.settings->dir_passwords;
  if (table.Full()) return;
  const Fields upper(line.upper);
  table.Add({CutTo(upper.Get(0), 25), CutTo(upper.Get(1), 8)});
}

void ReadTrapDoor(ReadState& state, const ConfigLine& line, int) {
  auto& table = state.settings->trap_doors;
  if (table.Full()) return;
  const Fields raw(line.raw);
  const Fields upper(line.upper);
  TrapDoor entry;
  entry.name = raw.Get(0);
  entry.description = raw.Get(2);
  if (!FitsOrBad(state, line, entry.name, 25)) return;
  if (!ListOrBad(state, line, upper.Get(1), entry.levels)) return;
  if (!FitsOrBad(state, line, entry.description, 25)) return;
  table.Add(entry);
}

// OPTION=menu text;key;program;list
void ReadOption(ReadState& state, const ConfigLine& line, int) {
  auto& table = state.settings->options;
  if (table.Full()) return;
  const Fields raw(line.raw);
  const Fields upper(line.upper);
  MenuOption entry;
  entry.menu_text = raw.Get(0);
  if (!FitsOrBad(state, line, entry.menu_text, kOptionTextWidth)) return;
  entry.menu_text.resize(kOptionTextWidth, ' ');
  const std::string key = upper.Get(1);
  entry.key = key.empty() ? ' ' : key[0];
  entry.program = CutTo(raw.Get(2), 8);
  if (!ListOrBad(state, line, upper.Get(3), entry.levels)) return;
  table.Add(entry);
}

// The menu-file tables stay sorted by first level, highest first; equal first levels
// keep file order. An eleventh entry is ignored.
void ReadMenuFile(ReadState& state, const ConfigLine& line, int index) {
  Settings& s = *state.settings;
  MenuFileTable* tables[] = {&s.change_menu, &s.door_menu, &s.main_menu, &s.user_menu,
                             &s.mail_menu};
  MenuFileTable& table = *tables[index];
  if (table.Full()) return;
  const Fields upper(line.upper);
  MenuFile entry;
  entry.file = upper.Get(0);
  if (!FitsOrBad(state, line, entry.file, 80)) return;
  if (!ListOrBad(state, line, upper.Get(1), entry.levels)) return;
  int at = 0;
  while (at < table.count && table[at].levels.First() >= entry.levels.First()) ++at;
  for (int i = table.count; i > at; --i) table[i] = table[i - 1];
  table[at] = entry;
  ++table.count;
}

// PROTOCOL=SEND;definition or RECEIVE;definition: the type exactly SEND or RECEIVE
// (any letter case, no blanks); the definition is the rest of the line as typed.
void ReadProtocol(ReadState& state, const ConfigLine& line, int) {
  const Fields upper(line.upper);
  const std::string type = upper.Raw(0);
  ProtocolTable* table = type == "SEND"      ? &state.settings->send_protocols
                         : type == "RECEIVE" ? &state.settings->receive_protocols
                                             : nullptr;
  if (table == nullptr || table->Full()) return;
  const size_t semi = line.raw.find(';');
  const std::string definition =
      semi == std::string::npos ? std::string() : support::Trim(line.raw.substr(semi + 1));
  if (!FitsOrBad(state, line, definition, 127)) return;
  table->Add(definition);
}

void ReadCdFileDesc(ReadState& state, const ConfigLine& line, int) {
  auto& table = state.settings->cd_desc_files;
  if (table.Full()) return;
  const Fields upper(line.upper);
  table.Add({CutTo(upper.Get(0), 25), CutTo(upper.Get(1), 12)});
}

// DRIVE=letter;host directory. A later line for the same letter replaces it.
void ReadDrive(ReadState& state, const ConfigLine& line, int) {
  const Fields raw(line.raw);
  std::string letter = support::UpperText(raw.Get(0));
  if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
  const std::string directory = raw.Get(1);
  if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z' || directory.empty()) {
    MarkBad(state, line);
    return;
  }
  if (!FitsOrBad(state, line, directory, 80)) return;
  auto& drives = state.settings->drives;
  for (DriveMapping& d : drives) {
    if (d.letter == letter[0]) {
      d.directory = directory;
      return;
    }
  }
  drives.Add({letter[0], directory});
}

const Keyword kKeywords[] = {
    Switch("ACFILES", &Settings::ac_files),
    Switch("ALLOW300", &Settings::allow_300),
    Switch("ANSIDELAY", &Settings::ansi_delay),
    Text("ANSWERSTRING", &Settings::answer_string, 80),
    Switch("ASKANSI", &Settings::ask_ansi),
    Switch("CHECKANSI", &Settings::ask_ansi),
    Switch("ASKBIG", &Settings::ask_big),
    Switch("CHECKBIG", &Settings::ask_big),
    Switch("ASKCONDOR", &Settings::ask_condor),
    Switch("CHECKCONDOR", &Settings::ask_condor),
    Switch("ASKNAPLPS", &Settings::ask_naplps),
    Switch("CHECKNAPLPS", &Settings::ask_naplps),
    Switch("ASKRIP", &Settings::ask_rip),
    Switch("CHECKRIP", &Settings::ask_rip),
    Switch("ASKFILECHECK", &Settings::ask_file_check),
    Switch("ASKMAILCHECK", &Settings::ask_mail_check),
    Switch("AUTOINDUCTION", &Settings::auto_induction),
    Switch("BATCHLOG", &Settings::batch_log),
    Handler("BATCHOFF", ReadBatchOff),
    Switch("BATCHON", &Settings::batch_on),
    Handler("BAUD", ReadBaud),
    TypedText("BBSNAME", &Settings::bbs_name, 40),
    Number("BETWEENRINGS", &Settings::between_rings),
    Switch("BIOS", &Settings::bios),
    Number("BUMPNEWUSERSECURITY", &Settings::bump_new_user_security),
    Number("BUMPQUESTIONNAIRE", &Settings::bump_questionnaire),
    Switch("CALLBACK", &Settings::callback),
    Number("CALLERRECS", &Settings::caller_recs),
    Handler("CDFILEDESC", ReadCdFileDesc),
    Handler("CHANGEMENU", ReadMenuFile, 0),
    Switch("CHECKAPI", &Settings::check_api),
    Switch("CLOSEDSYSTEM", &Settings::closed_system),
    Switch("CMDLINE", &Settings::cmdline),
    Switch("COLOR", &Settings::color),
    Handler("COM1_BASE", ReadPortHardware, 0),
    Handler("COM2_BASE", ReadPortHardware, 1),
    Handler("COM3_BASE", ReadPortHardware, 2),
    Handler("COM4_BASE", ReadPortHardware, 3),
    Handler("COM1_IRQ", ReadPortHardware, 4),
    Handler("COM2_IRQ", ReadPortHardware, 5),
    Handler("COM3_IRQ", ReadPortHardware, 6),
    Handler("COM4_IRQ", ReadPortHardware, 7),
    Handler("COM1_INT", ReadPortHardware, 8),
    Handler("COM2_INT", ReadPortHardware, 9),
    Handler("COM3_INT", ReadPortHardware, 10),
    Handler("COM4_INT", ReadPortHardware, 11),
    Handler("COM1_DEVICE", ReadPortDevice, 0),
    Handler("COM2_DEVICE", ReadPortDevice, 1),
    Handler("COM3_DEVICE", ReadPortDevice, 2),
    Handler("COM4_DEVICE", ReadPortDevice, 3),
    Switch("CONDORSYS", &Settings::condor_sys),
    Handler("CONFERENCE", ReadConference),
    Handler("COSYSOP", ReadCoSysop),
    Switch("CTSCHECK", &Settings::hw_flow_ctl),
    Switch("HWFLOWCTL", &Settings::hw_flow_ctl),
    Handler("DATAPATH", ReadTestedDirectory, 0),
    Switch("DEBUG", &Settings::debug),
    List("DEFAULTS", &Settings::defaults),
    Text("DIALSTRING", &Settings::dial_string, 80),
    Switch("DIRECT", &Settings::direct),
    Switch("LAN", &Settings::direct),
    Handler("DIRECTORY", ReadDirectory),
    Handler("DIRPW", ReadDirPassword),
    Handler("DOORMENU", ReadMenuFile, 1),
    Number("DOORSYS", &Settings::door_sys),
    Handler("DRIVE", ReadDrive),
    Switch("ENABLEFIFO", &Settings::enable_fifo),
    List("ENTERMSG", &Settings::enter_msg),
    Handler("EVENT", ReadEvent),
    Switch("EXECSWAP", &Settings::exec_swap),
    Handler("HOURS", ReadHours),
    Handler("INITSTRING", ReadInitString),
    Handler("INPUTBUFFER", ReadBufferSize, 0),
    Switch("INTERNALXFRS", &Settings::internal_xfrs),
    Number("KBDTIMER", &Settings::kbd_timer),
    Switch("LOCKBAUD", &Settings::lock_baud),
    Switch("LOGFILE", &Settings::log_file),
    Switch("LOGONALIAS", &Settings::logon_alias),
    Number("LPT", &Settings::lpt),
    Handler("MAILMENU", ReadMenuFile, 4),
    Handler("MAINMENU", ReadMenuFile, 2),
    Switch("MATCHLEVEL", &Settings::match_level),
    Handler("MDM300", ReadModemResult, kMdm300),
    Handler("MDM1200", ReadModemResult, kMdm1200),
    Handler("MDM2400", ReadModemResult, kMdm2400),
    Handler("MDM4800", ReadModemResult, kMdm4800),
    Handler("MDM9600", ReadModemResult, kMdm9600),
    Handler("MDM12000", ReadModemResult, kMdm12000),
    Handler("MDM14400", ReadModemResult, kMdm14400),
    Handler("MDM16800", ReadModemResult, kMdm16800),
    Handler("MDM19200", ReadModemResult, kMdm19200),
    Handler("MDM38400", ReadModemResult, kMdm38400),
    Handler("MDM57600", ReadModemResult, kMdm57600),
    Handler("MENU", ReadMenu),
    Handler("MODEMDELAY", ReadModemDelay),
    Number("MSGRECS", &Settings::msg_recs),
    Handler("NAPLPSDELAY", ReadPacingDelay, 0),
    Handler("NETTYPE", ReadNetType),
    Switch("NEWPVTMSG", &Settings::new_pvt_msg),
    Number("NEWUSERSECURITY", &Settings::new_user_security),
    Number("NEWUSERTIMELIMIT", &Settings::new_user_time_limit),
    Handler("NODE", ReadNode),
    List("NOTIMERS", &Settings::no_timers),
    Switch("OFFHOOK", &Settings::off_hook),
    Handler("OPTION", ReadOption),
    Handler("OUTPUTBUFFER", ReadBufferSize, 1),
    Handler("PIPDELAY", ReadPacingDelay, 1),
    Handler("PORT", ReadPort),
    Switch("PRINTER", &Settings::printer),
    Handler("PROTECT", ReadProtect),
    Handler("PROTOCOL", ReadProtocol),
    Switch("QUIET", &Settings::quiet),
    Handler("READMSG", ReadReadMsg),
    Text("RESETSTRING", &Settings::reset_string, 80),
    Switch("RESTARTCOMM", &Settings::restart_comm),
    Number("RETRIES", &Settings::retries),
    Switch("REVMSGFILE", &Settings::rev_msg_file),
    Switch("RINGBACK", &Settings::ring_back),
    Switch("RINGPIN", &Settings::ring_pin),
    Switch("SAVESCRN", &Settings::save_scrn),
    Switch("SEPARATORS", &Settings::separators),
    Switch("SHOWSWAPMSG", &Settings::show_swap_msg),
    Switch("SKIPFILECHECK", &Settings::skip_file_check),
    Switch("SKIPMAILCHECK", &Settings::skip_mail_check),
    Text("START", &Settings::start_dir, 80),
    Switch("SWAPTOEMS", &Settings::swap_to_ems),
    Text("SYSOP", &Settings::sysop, 25),
    TypedText("TDSTRING", &Settings::td_string, 0),
    Handler("TEMPDIR", ReadTestedDirectory, 1),
    Handler("TRAPDOOR", ReadTrapDoor),
    Text("UPLOAD", &Settings::upload_dir, 80),
    List("UPLOADINPLACE", &Settings::upload_in_place),
    Switch("USERLOCK", &Settings::user_lock),
    Switch("USEPS2", &Settings::use_ps2),
    Handler("USERMENU", ReadMenuFile, 3),
    Switch("XONXOFF", &Settings::xon_xoff),
};

}  // namespace

void ApplyKeyword(ReadState& state, const ConfigLine& line) {
  Settings& s = *state.settings;
  for (const Keyword& k : kKeywords) {
    if (line.keyword != k.name) continue;
    switch (k.form) {
      case Form::kSwitch:
        ApplySwitch(s.*k.flag, Defaults().*k.flag, line.upper);
        break;
      case Form::kNumber:
        if (const auto value = NumberOrBad(state, line, line.upper)) s.*k.number = *value;
        break;
      case Form::kText:
      case Form::kTypedText: {
        const std::string& value = k.form == Form::kText ? line.upper : line.raw;
        if (k.max == 0 || FitsOrBad(state, line, value, k.max)) s.*k.text = value;
        break;
      }
      case Form::kList:
        ListOrBad(state, line, line.upper, s.*k.list);
        break;
      case Form::kCustom:
        k.custom(state, line, k.index);
        break;
    }
    return;
  }
}

}  // namespace qo::config
