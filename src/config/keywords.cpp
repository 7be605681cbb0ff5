// The keyword table of QUILLOAK.CNF: for every keyword its value form and the field
// it sets, or the handler of a keyword with fields or rules of its own.
#include "config/keyword_handlers.h"
#include "config/value_parsers.h"

namespace qo::config {

namespace {

using Custom = void (*)(ReadState&, const ConfigLine&, int index);

// Names the one field pointer of a Keyword row that is set and the branch of ApplyKeyword that
// handles it. kText stores the upper-case copy of the value and kTypedText the value as typed;
// otherwise the two work alike. A new form needs its own builder below and its own case, since the
// switch there has no default branch.
enum class Form { kSwitch, kNumber, kText, kTypedText, kList, kCustom };

// One row of the table. The form decides which of the pointers ApplyKeyword dereferences, and the
// others stay null, so a row whose form and pointer disagree would dereference a null member
// pointer. The builders below set both together; add rows through them rather than by filling in
// the struct.
struct Keyword {
  std::string_view name;
  Form form = Form::kCustom;
  bool Settings::*flag = nullptr;
  int16_t Settings::*number = nullptr;
  std::string Settings::*text = nullptr;
  size_t max = 0;  // 0: no maximum
  SecurityList Settings::*list = nullptr;
  Custom custom = nullptr;
  // Only the handler gives this number a meaning. ReadPortHardware gets 0 to 11, four ports for
  // each of three kinds, so COM2_IRQ is 4 + 1 = 5 and COM3_INT is 8 + 2 = 10. ReadMenuFile gets 0
  // to 4, and those numbers do not follow the order of the rows.
  int index = 0;  // for custom handlers shared by several keywords
};

// Takes a pointer to a member, not to a variable, so the same row can address the field both in
// the record being filled and in Defaults().
constexpr Keyword Switch(std::string_view name, bool Settings::*flag) {
  Keyword k;
  k.name = name;
  k.form = Form::kSwitch;
  k.flag = flag;
  return k;
}
// Fits 16-bit fields only. BAUD is held in 32 bits and therefore goes through a handler.
constexpr Keyword Number(std::string_view name, int16_t Settings::*number) {
  Keyword k;
  k.name = name;
  k.form = Form::kNumber;
  k.number = number;
  return k;
}
// A max of 0 makes ApplyKeyword skip the length test altogether.
constexpr Keyword Text(std::string_view name, std::string Settings::*text, size_t max) {
  Keyword k;
  k.name = name;
  k.form = Form::kText;
  k.text = text;
  k.max = max;
  return k;
}
// Reuses Text and changes only the form, so the field and the limit mean the same and just the
// copy of the value differs.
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
// Leaves the form at its default, kCustom, and every field pointer null. The handler receives the
// reading state and the whole line, so storing the value and refusing a bad one are both its own
// work.
constexpr Keyword Handler(std::string_view name, Custom custom, int index = 0) {
  Keyword k;
  k.name = name;
  k.custom = custom;
  k.index = index;
  return k;
}

// A plain Settings, not DefaultSettings(), so its directory texts are empty; that does no harm
// because only switches are looked up here. Being local to the function, it is built on the first
// call and does not depend on the order in which globals are initialized.
const Settings& Defaults() {
  static const Settings defaults;
  return defaults;
}

// Searched from the top and the first equal name wins, so a second row with the same name would
// never be reached. Names must be in upper case because ReadLine compares with the upper-case copy
// of the line. An alias is simply a second row with the same field, as ASKANSI and CHECKANSI are.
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
    TypedText("BUSYTEXT", &Settings::busy_text, 80),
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
    Number("LOGONMINUTES", &Settings::logon_minutes),
    Number("MAXPERADDRESS", &Settings::max_per_address),
    Number("CALLSPERMINUTE", &Settings::calls_per_minute),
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

// ReadLine calls this for each line that has an "=", in file order, and the fields are written at
// once. A repeated keyword therefore acts on whatever the earlier line left in the record.
void ApplyKeyword(ReadState& state, const ConfigLine& line) {
  Settings& s = *state.settings;
  for (const Keyword& k : kKeywords) {
    if (line.keyword != k.name) continue;
    switch (k.form) {
      // The default goes along because a Y/N field changes only on the value opposite to it: BIOS
      // starts as Y, so N is the value that counts.
      case Form::kSwitch: ApplySwitch(s.*k.flag, Defaults().*k.flag, line.upper); break;
      case Form::kNumber:
        // Without a number the field is not touched and keeps its default or the value of an
        // earlier line.
        if (const auto value = NumberOrBad(state, line, line.upper)) s.*k.number = *value;
        break;
      case Form::kText:
      case Form::kTypedText: {
        // Both choices are existing const strings, so the reference binds to one of them and
        // nothing is copied.
        const std::string& value = k.form == Form::kText ? line.upper : line.raw;
        // The test for 0 comes first, so FitsOrBad never sees a row without a limit; TDSTRING is
        // the only such row. A text that does not fit is not cut to size: the field keeps its old
        // value.
        if (k.max == 0 || FitsOrBad(state, line, value, k.max)) s.*k.text = value;
        break;
      }
      // Hands over the field itself and not a fresh list, because a list given without levels
      // keeps its previous first level.
      case Form::kList: ListOrBad(state, line, line.upper, s.*k.list); break;
      case Form::kCustom: k.custom(state, line, k.index); break;
    }
    // Leaving here matters: running past the end of the loop is what marks a keyword as unknown.
    return;
  }
  state.unknown_keywords.push_back(line.keyword + "= in line " + std::to_string(line.number));
}

}  // namespace qo::config
