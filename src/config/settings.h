// The settings record: every configuration value of the node, one instance for the
// whole run, with the defaults it holds before QUILLOAK.CNF is read. The reader
// (config/reader.h) fills it; every other module only reads it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qo::config {

// ---------------------------------------------------------------------------
// Security lists

inline constexpr int kMaxLevels = 10;

// Up to ten 16-bit levels. The first level is the one that matters unless
// MATCHLEVEL is Y. An empty list has count 0 and keeps its previous first level.
struct SecurityList {
  int count = 0;                             // 0..10
  std::array<int16_t, kMaxLevels> levels{};  // levels[0] is the first level
  int16_t First() const { return levels[0]; }
  bool operator==(const SecurityList&) const = default;
};

// A list of exactly one level.
SecurityList SingleLevel(int16_t level);

// May a caller of `level` use the thing `list` gates? A negative first level means
// nobody; SysOp rights pass; with match_level the level must equal one of the
// listed levels (count 0 lets nobody pass); otherwise it must reach the first level.
[[nodiscard]] bool PassesLevels(const SecurityList& list, int level, bool sysop_rights, bool match_level);
// The same with MATCHLEVEL taken from CurrentSettings().
[[nodiscard]] bool PassesLevels(const SecurityList& list, int level, bool sysop_rights);
// Menu-file tables: as PassesLevels but without the SysOp step, so the SysOp is
// tested like anybody else.
[[nodiscard]] bool PassesLevelsStrict(const SecurityList& list, int level, bool match_level);
[[nodiscard]] bool PassesLevelsStrict(const SecurityList& list, int level);

// ---------------------------------------------------------------------------
// Tables: fixed capacity, entries [0, count) in file order (the menu-file tables
// sorted by first level).

template <typename T, size_t N>
struct Table {
  static constexpr int kCapacity = static_cast<int>(N);
  std::array<T, N> entries{};
  int count = 0;  // 0..N

  bool Full() const { return count >= kCapacity; }
  // Appends; false (nothing changed) when the table is full.
  bool Add(const T& entry) {
    if (Full()) return false;
    entries[static_cast<size_t>(count++)] = entry;
    return true;
  }
  const T* begin() const { return entries.data(); }
  const T* end() const { return entries.data() + count; }
  T* begin() { return entries.data(); }
  T* end() { return entries.data() + count; }
  const T& operator[](int i) const { return entries[static_cast<size_t>(i)]; }
  T& operator[](int i) { return entries[static_cast<size_t>(i)]; }
};

// CONFERENCE=id;name;list;description
struct Conference {
  std::string name;         // text 25, upper case
  std::string description;  // text 25, as typed
  SecurityList levels;
  int16_t id = 0;  // unique, greater than zero (checked at start-up)
};
inline constexpr int kMaxConferences = 15;
inline constexpr int kDefaultConferences = 10;  // slots preset to GENERAL before reading

// DIRECTORY=path;list;description;area name
struct DirectoryArea {
  std::string area_name;    // text 25, upper case; callers see it in place of the path
  std::string path;         // text 25, upper case
  std::string description;  // text 25, as typed
  SecurityList levels;
};
inline constexpr int kMaxDirectories = 50;

// PROTECT=file or path;list
struct ProtectedFile {
  std::string path;  // text 80, upper case
  SecurityList levels;
};
inline constexpr int kMaxProtected = 50;

// DIRPW=directory;password
struct DirectoryPassword {
  std::string directory;  // text 25, upper case
  std::string password;   // text 8, upper case
};
inline constexpr int kMaxDirPasswords = 10;

// TRAPDOOR=door name;list;description (lettered A..Z in file order)
struct TrapDoor {
  std::string name;         // text 25, as typed
  std::string description;  // text 25, as typed
  SecurityList levels;
};
inline constexpr int kMaxTrapDoors = 26;

// OPTION=menu text;key;program;list
struct MenuOption {
  char key = ' ';         // upper case
  std::string program;    // text 8, as typed
  std::string menu_text;  // as typed, padded with blanks (or cut) to exactly 21
  SecurityList levels;
};
inline constexpr int kMaxOptions = 35;
inline constexpr size_t kOptionTextWidth = 21;

// CHANGEMENU / DOORMENU / MAINMENU / USERMENU / MAILMENU = file;list
struct MenuFile {
  std::string file;  // display file name, text 80, upper case
  SecurityList levels;
};
inline constexpr int kMaxMenuFiles = 10;
using MenuFileTable = Table<MenuFile, kMaxMenuFiles>;  // highest first level first

// PROTOCOL=SEND;definition or RECEIVE;definition (definition text 127, as typed)
inline constexpr int kMaxProtocols = 10;
using ProtocolTable = Table<std::string, kMaxProtocols>;

// CDFILEDESC=directory;file name
struct CdDescriptionFile {
  std::string directory;  // text 25, upper case
  std::string file_name;  // text 12, upper case
};
inline constexpr int kMaxCdDescFiles = 5;

// DRIVE=letter;host directory (host extension): maps a drive letter to a host
// directory. Without DRIVE lines there is one drive, C, whose root is "/".
struct DriveMapping {
  char letter = 'C';      // 'A'..'Z'
  std::string directory;  // host directory, text 80, as typed
};
inline constexpr int kMaxDrives = 26;

// MDM300 .. MDM57600 = result text;numeric code
enum ModemRate : int {
  kMdm300,
  kMdm1200,
  kMdm2400,
  kMdm4800,
  kMdm9600,
  kMdm12000,
  kMdm14400,
  kMdm16800,
  kMdm19200,
  kMdm38400,
  kMdm57600,
  kModemRateCount
};
inline constexpr std::array<int32_t, kModemRateCount> kModemRates = {300,   1200,  2400,  4800,  9600, 12000,
                                                                     14400, 16800, 19200, 38400, 57600};
struct ModemResult {
  std::string text;  // text 80, upper case, blanks removed ("CONNECT2400")
  std::string code;  // numeric result code, text 2 ("10", "-1")
};

// BATCHOFF=A, B or Y (only the first character counts).
enum class BatchOff : uint8_t {
  kNone,            // not set
  kAfterEveryCall,  // A
  kOnGoodbye,       // B or Y: when the caller logs off with G
};

// NETTYPE: the network type code handed to the keyed record service.
enum class NetType : int16_t {
  kNone = 0,
  kNovell = 1,
  kMsnet = 2,
  kVines = 6,
  kDesqview = 8,
};

// MENU=command;list: the gate of each built-in command.
struct MenuLevels {
  SecurityList ansi;            // ANSI: main menu A, colour toggle; default 0
  SecurityList buzz_back;       // BUZZBACK: main menu B, buzz-back request; 32767
  SecurityList change_dir;      // CHANGEDIR: main menu C; 0
  SecurityList download;        // DOWNLOAD: main menu D; 0
  SecurityList echo_door;       // ECHODOOR: main menu E, echo-mail program; 32767
  SecurityList file_desc;       // FILEDESC, alias PROGRAM: main menu F; 0
  SecurityList help;            // HELP: main menu H; 0
  SecurityList known_caller;    // KNOWNCALLER: main menu K, caller system; 0
  SecurityList log_drive;       // LOGDRIVE: main menu L, change drive; 0
  SecurityList msg_to_sysop;    // MSGTOSYSOP: comment choice of the logoff question; 0
  SecurityList operator_page;   // OPERATOR: main menu O, page the SysOp; 0
  SecurityList files;           // FILES, alias PROGRAMDIR: main menu P; 0
  SecurityList questionnaire;   // QUESTIONNAIRE, alias QUESTIONAIRE: main menu Q; 0
  SecurityList read_log;        // READLOG: main menu *, read the activity log; 32767
  SecurityList read_msg;        // READMSG (also the keyword READMSG): main menu M; 0
  SecurityList search;          // SEARCH: main menu S; 0
  SecurityList trap_door;       // TRAPDOOR: main menu +; 0
  SecurityList upload;          // UPLOAD: main menu U; 0
  SecurityList view_bull;       // VIEWBULL: main menu V and bulletins after logon; 0
  SecurityList zippy_dir_scan;  // ZIPPYDIRSCAN: main menu Z; 0
};

inline constexpr int kPortCount = 4;

using ConferenceTable = Table<Conference, kMaxConferences>;
using ModemResults = std::array<ModemResult, kModemRateCount>;

// The built-in command gates before reading (table of MENU commands).
MenuLevels DefaultMenuLevels();
// Conferences 1..10 "GENERAL" / "MISCELLANEOUS TOPICS", empty list, id = number;
// count 0 (it becomes 1 after reading a file without CONFERENCE lines).
ConferenceTable DefaultConferences();
// CONNECT / 1, CONNECT1200 / 5, ... CONNECT57600 / -1.
ModemResults DefaultModemResults();

// ---------------------------------------------------------------------------
// The settings record. Field comments give the keyword, value form, default.
// "Y/N" fields change only on the exact value opposite to their default.

struct Settings {
  // --- switches (Y/N) ---
  bool ac_files = false;         // ACFILES, N: file names in descriptions kept as typed
  bool allow_300 = true;         // ALLOW300, Y: N refuses remote callers at 300 bps
  bool ansi_delay = true;        // ANSIDELAY, Y: pause after colour-sequence characters
  bool ask_ansi = true;          // ASKANSI, alias CHECKANSI, Y
  bool ask_big = false;          // ASKBIG, alias CHECKBIG, N
  bool ask_condor = false;       // ASKCONDOR, alias CHECKCONDOR, N
  bool ask_naplps = false;       // ASKNAPLPS, alias CHECKNAPLPS, N
  bool ask_rip = false;          // ASKRIP, alias CHECKRIP, N
  bool ask_file_check = false;   // ASKFILECHECK, N: ask "Check for NEW files? "
  bool ask_mail_check = false;   // ASKMAILCHECK, N: ask "Check for NEW messages? "
  bool auto_induction = false;   // AUTOINDUCTION, N
  bool batch_log = false;        // BATCHLOG, N: callers identified through the batch log
  bool batch_on = false;         // BATCHON, N: run BATCHON after logon
  bool bios = true;              // BIOS, Y: N writes the local screen straight to video memory
  bool callback = false;         // CALLBACK, N: call callers back after the password
  bool check_api = false;        // CHECKAPI, N: carry out the interface file after programs
  bool closed_system = true;     // CLOSEDSYSTEM, Y: refuse callers not in the database
  bool cmdline = false;          // CMDLINE, N: command-line mode (needs a program parameter)
  bool color = false;            // COLOR, N: local screen in colour
  bool condor_sys = false;       // CONDORSYS, N: local sessions use CONDOR mode
  bool hw_flow_ctl = true;       // CTSCHECK, alias HWFLOWCTL, Y: RTS/CTS flow control
  bool debug = false;            // DEBUG, N
  bool direct = false;           // DIRECT, alias LAN, N: no modem
  bool enable_fifo = true;       // ENABLEFIFO, Y: use the 16550A FIFO
  bool exec_swap = false;        // EXECSWAP, N: kept and shown; no swapping on Linux
  bool internal_xfrs = true;     // INTERNALXFRS, Y: offer the built-in protocols
  bool lock_baud = false;        // LOCKBAUD, N: keep the port at BAUD
  bool log_file = false;         // LOGFILE, N: only shown on the configuration screen
  bool logon_alias = false;      // LOGONALIAS, N: single-word alias log-on
  bool match_level = false;      // MATCHLEVEL, N: security lists match exact levels
  bool new_pvt_msg = false;      // NEWPVTMSG, N: private messages despite ENTERMSG
  bool off_hook = false;         // OFFHOOK, N
  bool printer = false;          // PRINTER, N: copy log lines to the printer of LPT
  bool quiet = false;            // QUIET, N: no sound when a caller connects
  bool restart_comm = true;      // RESTARTCOMM, Y: re-open the port after each call
  bool rev_msg_file = false;     // REVMSGFILE, N: new descriptions near the front
  bool ring_back = false;        // RINGBACK, N
  bool ring_pin = false;         // RINGPIN, N: ring from the RI signal
  bool save_scrn = true;         // SAVESCRN, Y: waiting screen moves about
  bool separators = false;       // SEPARATORS, N
  bool show_swap_msg = true;     // SHOWSWAPMSG, Y
  bool skip_file_check = false;  // SKIPFILECHECK, N
  bool skip_mail_check = false;  // SKIPMAILCHECK, N
  bool swap_to_ems = true;       // SWAPTOEMS, Y: kept and shown; no swapping on Linux
  bool user_lock = false;        // USERLOCK, N: lock out after too many bad passwords
  bool use_ps2 = false;          // USEPS2, N: serial library gets no base/IRQ
  bool xon_xoff = false;         // XONXOFF, N: software flow control

  // --- numbers (16-bit unless noted) ---
  int32_t baud = 1200;                 // BAUD, 32-bit: 300,1200,2400,9600,19200,38400,57600
  int16_t between_rings = -1;          // BETWEENRINGS, seconds; -1 selects the fixed window
  int16_t bump_new_user_security = 0;  // BUMPNEWUSERSECURITY, levels added at induction
  int16_t bump_questionnaire = 0;      // BUMPQUESTIONNAIRE, levels added after questionnaire
  int16_t caller_recs = 500;           // CALLERRECS, caller database capacity
  int16_t door_sys = 0;                // DOORSYS, selects the drop files
  int16_t input_buffer = 2078;         // INPUTBUFFER, bytes 0..32767 (negative is bad)
  int16_t kbd_timer = 0;               // KBDTIMER, minutes of idle time-out; 0 = off
  // Host extensions against callers who hold nodes or guess passwords:
  int16_t logon_minutes = 3;         // LOGONMINUTES, connect to completed log-on; 0 = no limit
  int16_t max_per_address = 2;       // MAXPERADDRESS, callers online at once from one address; 0 = any
  int16_t calls_per_minute = 10;     // CALLSPERMINUTE, new calls a minute from one address; 0 = any
  int16_t lpt = 1;                   // LPT: 0 = file in DATAPATH, 1 = LPT1, 2 = LPT2
  int16_t modem_delay = 5;           // MODEMDELAY, delay units (2 ticks); negative gives 15
  int16_t msg_recs = 200;            // MSGRECS, message database capacity
  int16_t naplps_delay = 0;          // NAPLPSDELAY, delay units / ms per byte; negative gives 0
  int16_t new_user_security = 0;     // NEWUSERSECURITY, level of a new caller
  int16_t new_user_time_limit = 60;  // NEWUSERTIMELIMIT, daily minutes of a new caller
  int16_t node = 1;                  // NODE, 1..kMaxNode; a value outside gives 1
  int16_t output_buffer = 2078;      // OUTPUTBUFFER, bytes 0..32767 (negative is bad)
  int16_t pip_delay = 0;             // PIPDELAY, delay units / ms per byte; negative gives 0
  int16_t port = 1;                  // PORT, 1..4 (COM1..COM4); first character counts
  int16_t retries = 2;               // RETRIES, attempts at name and password

  // COM1_BASE..COM4_BASE, 0..32767, decimal or "$" hex; not a number gives 0.
  std::array<int16_t, kPortCount> com_base = {1016, 760, 1000, 744};
  // COM1_IRQ..COM4_IRQ, 0..255, same forms.
  std::array<int16_t, kPortCount> com_irq = {4, 3, 4, 3};
  // COM1_INT..COM4_INT, 0..255, same forms.
  std::array<int16_t, kPortCount> com_int = {12, 11, 12, 11};
  // COM1_DEVICE..COM4_DEVICE (host extension), text 80, as typed: a device path,
  // telnet://ADDR:PORT, tcp://ADDR:PORT, rfc2217://HOST:PORT or stdio.
  std::array<std::string, kPortCount> com_device = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};

  // --- texts ---
  std::string answer_string = "ATS7=60A";          // ANSWERSTRING, text 80
  std::string bbs_name = "QUILLOAK Release 2.21";  // BBSNAME, text 40, as typed
  // BUSYTEXT (host extension), text 80, as typed: what a caller reads, below the
  // board's name, when every node on a listening line's address is busy.
  std::string busy_text = "All lines are busy, please call again in a few minutes.";
  std::array<std::string, 2> co_sysop;    // COSYSOP, text 25: first line, later lines
  std::string data_path;                  // DATAPATH, text 80; default the start directory
  std::string dial_string = "ATS7=60DP";  // DIALSTRING, text 80
  // INITSTRING, text 40 (longer is an error of its own): first line, second line.
  std::array<std::string, 2> init_strings = {"ATE0M0Q0V0X1S0=3S1=0S7=60", ""};
  std::string reset_string = "ATZ";        // RESETSTRING, text 80
  std::string start_dir;                   // START, text 80; default the start directory
  std::string sysop;                       // SYSOP, text 25
  std::string td_string = "Trap DOOR(s)";  // TDSTRING, as typed (see TrapDoorMenuText)
  std::string temp_dir;                    // TEMPDIR, text 80; default DATAPATH
  std::string upload_dir;                  // UPLOAD, text 80; must exist

  // --- switches with a value ---
  BatchOff batch_off = BatchOff::kNone;  // BATCHOFF, A / B / Y
  NetType net_type = NetType::kNone;     // NETTYPE: DESQVIEW, MSNET, NOVELL, VINES
  bool event_enabled = false;            // EVENT=Y;hour (hour 0..24, 24 meaning 0)
  int16_t event_hour = 0;                // 0..23
  bool hours_set = false;                // HOURS given: SysOp unavailable outside
  int16_t hours_start = 0;               // HOURS start;end, hours (-9..24 after the cut)
  int16_t hours_end = 0;

  // --- security lists ---
  SecurityList defaults = SingleLevel(32767);         // DEFAULTS: unprotected drives/dirs
  SecurityList enter_msg = SingleLevel(0);            // ENTERMSG: who may enter messages
  SecurityList no_timers = SingleLevel(32767);        // NOTIMERS: no limit, no time-out
  SecurityList upload_in_place = SingleLevel(32767);  // UPLOADINPLACE
  MenuLevels menu = DefaultMenuLevels();              // MENU=command;list, READMSG

  // --- tables ---
  ConferenceTable conferences = DefaultConferences();        // CONFERENCE
  Table<DirectoryArea, kMaxDirectories> directories;         // DIRECTORY
  Table<ProtectedFile, kMaxProtected> protected_files;       // PROTECT
  Table<DirectoryPassword, kMaxDirPasswords> dir_passwords;  // DIRPW
  Table<TrapDoor, kMaxTrapDoors> trap_doors;                 // TRAPDOOR
  Table<MenuOption, kMaxOptions> options;                    // OPTION
  MenuFileTable change_menu;                                 // CHANGEMENU
  MenuFileTable door_menu;                                   // DOORMENU
  MenuFileTable main_menu;                                   // MAINMENU
  MenuFileTable user_menu;                                   // USERMENU
  MenuFileTable mail_menu;                                   // MAILMENU
  ProtocolTable send_protocols;                              // PROTOCOL=SEND;...
  ProtocolTable receive_protocols;                           // PROTOCOL=RECEIVE;...
  Table<CdDescriptionFile, kMaxCdDescFiles> cd_desc_files;   // CDFILEDESC
  ModemResults modem_results = DefaultModemResults();        // MDMnnn
  Table<DriveMapping, kMaxDrives> drives;                    // DRIVE (host extension)

  // --- derived after reading ---
  bool direct_video = false;  // the opposite of BIOS
  int16_t port_base = 1016;   // COMn_BASE of the port PORT chooses
  int16_t port_irq = 4;       // COMn_IRQ of that port
  int16_t port_int = 12;      // COMn_INT of that port
};

// A record holding every default, DATAPATH, START and TEMPDIR set to the start
// directory (TEMPDIR becomes DATAPATH after reading).
Settings DefaultSettings(const std::string& start_directory);

// The node's one settings record.
Settings& CurrentSettings();

// The highest node number: nodes 1 to 9 and then A to Z, one character each.
inline constexpr int kMaxNode = 35;
// The node character of NODE: "1".."9" for nodes 1 to 9, "A".."Z" for 10 to 35.
char NodeChar(const Settings& settings);
char NodeCharOf(int node);  // the same for a node number; outside 1..35 that of node 1

// The trap-door entry of the built-in main menu: "(+)-" and TDSTRING, padded with
// blanks or cut to 18 characters, then two blanks (20 characters).
std::string TrapDoorMenuText(const Settings& settings);

// The COMn_DEVICE of the port PORT chooses.
const std::string& PortDeviceText(const Settings& settings);

}  // namespace qo::config
