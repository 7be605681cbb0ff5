// DownloadCommand, UploadCommand, ChooseProtocol and AskDownloadNames, step by step,
// over the carriers of ascii_transfer, xmodem_transfer and external_programs.
#include "transfers/transfer_commands.h"

#include <algorithm>

#include "call/clock_reading.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "files/descriptions.h"
#include "files/directories.h"
#include "platform/comm.h"
#include "platform/dos_names.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/shell_words.h"
#include "support/log.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"
#include "transfers/ascii_transfer.h"
#include "transfers/external_programs.h"
#include "transfers/xmodem_transfer.h"

namespace qo::transfers {
namespace {

using terminal::CallerOutput;
using terminal::CallerOutputLine;
using terminal::SetColour;

// One protocol with a digit key. ChooseProtocol prints menu_line, DescribeProtocol copies title,
// engine_code and batch into a ProtocolChoice, and DefaultText shows default_text behind the ENTER
// prompt.
struct BuiltInKey {
  char key;
  const char* menu_line;
  const char* title;  // + " Download" / " Upload"
  const char* default_text;
  // The value handed to WriteExchangeFile, so that the transfer engine is told which protocol the
  // caller picked.
  uint8_t engine_code;
  // Decides how DownloadCommand and UploadCommand ask for names: true takes a list, false takes
  // one name and refuses wildcards.
  bool batch;
};

// Must stay in menu order without gaps: ChooseProtocol prints the leading entries by index, while
// BuiltIn searches by key. A new key also has to be added to the strings in KeysOfMenu, or it is
// shown but not taken.
const BuiltInKey kBuiltIn[] = {
    {'1', "Internals:  1 - ASCII", "ASCII", "ASCII: ", kEngineAscii, false},
    {'2', "            2 - Xmodem", "Xmodem", "Xmodem : ", kEngineXmodem, false},
    {'3', "            3 - Xmodem-1K", "Xmodem-1K", "Xmodem-1K: ", kEngineXmodem1K, false},
    {'4', "            4 - Xmodem-1KG", "Xmodem-1KG", "Xmodem-1KG: ", kEngineXmodem1KG, false},
    {'5', "            5 - Ymodem Batch", "Ymodem Batch", "Ymodem Batch: ", kEngineYmodem, true},
    {'6', "            6 - Ymodem-G Batch", "Ymodem-G Batch", "Ymodem-G Batch: ", kEngineYmodemG, true},
    {'7', "            7 - Zmodem Batch", "Zmodem", "Zmodem Batch: ", kEngineZmodem, true},
    {'8', "            8 - Kermit Batch", "Kermit", "Kermit: ", kEngineKermit, false},
};

// Returns a pointer into the static table, or null for a key that is not in it. Callers use the
// null result to tell the lettered external protocols from the built-in ones.
const BuiltInKey* BuiltIn(char key) {
  for (const BuiltInKey& k : kBuiltIn) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

// Beginnings of file names in upper case. IsSystemFile compares them as prefixes, so DSZ also
// covers a name such as DSZLOG.LOG.
const char* const kSystemFiles[] = {"QOJUMP",   "ANSIMENU", "AUTOEXEC", "BATCHON", "BATCHOFF", "BATCHLG",
                                    "CALLERS",  "CLINK",    "COMMAND",  "DOORWAY", "DSZ",      "EVENT",
                                    "QUILSPUR", "QUILBEAM", "QUILLOAK", "USRSFIL", "MAILFIL",  "QUILAPI",
                                    "PCKERMIT", "PUMA",     "TRAPDOO",  "WXMODEM"};
// Each entry is exactly three characters because IsSystemFile compares it with the last three of
// the name. That is why the two-letter extension is written with its dot.
const char* const kSystemExtensions[] = {"BAT", "COM", "EXE", "LOG", "LST", "MSG", "PRN", ".QO", "$$$"};

// Hands out a reference, so a write through it, such as the remembered protocol key in
// ChooseProtocol, changes the running session itself.
call::Session& Caller() { return call::CurrentSession(); }
// Checks a list of levels against the caller's security and SysOp rights. It guards the file
// areas, the PROTECT entries and the right to upload in place.
bool Passes(const config::SecurityList& list) {
  return config::PassesLevels(list, Caller().caller.security, Caller().sysop_rights);
}

// Changes only the letters a to z. Bytes above 127 stay as they are, so the result does not depend
// on a locale.
std::string UpperText(std::string_view text) {
  std::string u(text);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

// Names with wildcards take their own way through the checks below, since they cannot be looked up
// or created as one file.
bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// An empty line, the message in bold red, a line end and PressEnter.
void Refuse(std::string_view message) {
  // Returns nothing, which lets DownloadCommand write "return Refuse(...)" to show the message and
  // leave in one statement.
  CallerOutputLine();
  SetColour("BOLD", "RED", "BLACK");
  CallerOutputLine(message);
  terminal::PressEnter(true);
}

// The message in bold red after an empty line (no PressEnter).
void Warn(std::string_view message) {
  // Used in the name loop of UploadCommand, where the caller goes straight on to the next prompt
  // and a pause would be in the way.
  CallerOutputLine();
  SetColour("BOLD", "RED", "BLACK");
  CallerOutputLine(message);
}

// Accepted keys of the menu and the built-in default.
struct MenuKeys {
  // The digit keys in force. It stays empty when the built-in protocols are off; letters are not
  // kept here but checked by ExternalExists.
  std::string accepted;
  char built_in_default = '2';
};

// Without the engine the keys 5 to 8 are left out. Both commands call RunTransferEngine for those
// keys without testing for the engine again, so this string is what keeps them from doing so when
// it is absent.
MenuKeys KeysOfMenu() {
  MenuKeys k;
  if (!config::CurrentSettings().internal_xfrs) {
    // With the built-in protocols off no digit is accepted, so ENTER falls back to the first
    // external protocol instead of Xmodem.
    k.built_in_default = 'A';
    return k;
  }
  k.accepted = TransferEnginePresent() ? "12345678" : "1234";
  return k;
}

// Letters count from A: with three definitions A, B and C exist, and D gives index 3, which is
// refused. Digits and control keys lie below A, give a negative index and are refused too.
bool ExternalExists(char direction, char key) {
  const int index = key - 'A';
  return index >= 0 && index < ProtocolDefinitions(direction).count;
}

// The single test for a valid key, shared by the key loop of ChooseProtocol and the remembered
// default, so that both follow the same settings.
bool Accepted(char direction, const MenuKeys& keys, char key) {
  return (key != 0 && keys.accepted.find(key) != std::string::npos) || ExternalExists(direction, key);
}

// The menu's default: the remembered key, else the built-in one; a remembered
// built-in key while the built-in protocols are off becomes "A".
char DefaultKey(char direction, const MenuKeys& keys) {
  // The remembered key may come from a time when other protocols were set up, so it is tested
  // again. For example, a remembered 7 without the engine is not among "1234", and the default
  // becomes 2.
  char remembered = static_cast<char>(Caller().caller.protocol);
  if (remembered >= '1' && remembered <= '8' && !config::CurrentSettings().internal_xfrs) remembered = 'A';
  if (remembered != 0 && Accepted(direction, keys, remembered)) return remembered;
  return keys.built_in_default;
}

// The built-in texts carry their own colon and blank. An external one is put together from its
// name, so a batch protocol named Foo reads "Foo Batch: ".
std::string DefaultText(char direction, char key) {
  if (const BuiltInKey* k = BuiltIn(key)) return k->default_text;
  const ProtocolChoice c = DescribeProtocol(direction, key);
  return c.name + (c.batch ? " Batch: " : ": ");
}

// The rate for time estimates: the connect rate when known, else the port rate, else 38400. The
// result is above zero in each case, so TransferSeconds gets a rate it can divide by.
int32_t CallRate() {
  const call::Session& s = Caller();
  const int32_t rate = s.connect_rate > 0 ? s.connect_rate : s.port_rate;
  return rate > 0 ? rate : 38400;
}

// The binary protocols use all eight bits of a byte, so parity is turned off for the transfer.
// Stop bits are kept, and the port's own rate is set, not the connect rate. Each call is paired
// with RestoreLine after the transfer.
void SetEightBits() {
  // Without an open port there are no line settings to read or change.
  if (!platform::PortOpen()) return;
  const platform::LineSettings now = platform::GetLine();
  const int32_t rate = Caller().port_rate > 0 ? Caller().port_rate : now.rate;
  (void)platform::SetLine(rate, platform::Parity::kNone, 8, now.stop_bits);
}

// Puts back the parity and data bits held in the session, not a copy taken by SetEightBits, so it
// needs no saved state and can be called after any transfer.
void RestoreLine() {
  if (!platform::PortOpen()) return;
  const call::Session& s = Caller();
  const platform::LineSettings now = platform::GetLine();
  const int32_t rate = s.port_rate > 0 ? s.port_rate : now.rate;
  (void)platform::SetLine(rate, s.even_parity ? platform::Parity::kEven : platform::Parity::kNone, s.data_bits,
                          now.stop_bits);
}

// Keys other than 3 and 4 give plain Xmodem; the callers use this for 2 to 4 only.
XmodemMode ModeOf(char key) {
  return key == '3' ? XmodemMode::kXmodem1K : key == '4' ? XmodemMode::kXmodem1KG : XmodemMode::kXmodem;
}

// The blank at the end belongs to the text, as "Send ready." or "Receive ready." is appended
// directly.
const char* XmodemName(char key) { return key == '3' ? "Xmodem-1K " : key == '4' ? "Xmodem-1KG " : "Xmodem "; }

// The result line, in green: the engine's text unless it is empty or "OK".
void ResultLine() {
  SetColour("RESET", "GREEN", "BLACK");
  if (TransferEnginePresent()) {
    // The result is optional: when none can be read, the code falls through to the general
    // completion line below.
    const std::optional<std::string> result = ReadExchangeResult();
    if (result) {
      // Trimming and upper case serve the comparison only; the caller sees the engine's text as it
      // was read.
      const std::string trimmed = UpperText(support::Trim(*result));
      if (!trimmed.empty() && trimmed != "OK") {
        CallerOutputLine(*result);
        return;
      }
    }
  }
  CallerOutputLine("File Transfer Completed");
}

void ChangeTo(const std::string& dir) {
  // An empty name means stay where we are. The result is dropped, so a caller that needs to know
  // the directory reads it back, as UploadCommand does.
  if (!dir.empty()) (void)platform::CurrentFiles().ChangeDirectory(dir);
}

// A found file is protected for callers without SysOp rights: a system file, or
// one a PROTECT entry names (a pattern, with its directory when it has one) that
// the caller fails.
bool Protected(const FoundTransferFile& f) {
  // System files count as protected whatever the PROTECT entries say, and are settled before those
  // are read.
  if (IsSystemFile(f.entry.name)) return true;
  for (const config::ProtectedFile& p : config::CurrentSettings().protected_files) {
    std::string pattern = p.path;
    // With one kind of slash a single search finds the last separator. C:\GAMES\*.ZIP splits into
    // C:/GAMES/ and *.ZIP, and C:*.ZIP splits at the colon into C: and *.ZIP.
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    const size_t slash = pattern.rfind('/');
    const size_t colon = pattern.find(':');
    std::string dir;
    if (slash != std::string::npos) {
      dir = pattern.substr(0, slash + 1);
      pattern = pattern.substr(slash + 1);
    } else if (colon != std::string::npos) {
      dir = pattern.substr(0, colon + 1);
      pattern = pattern.substr(colon + 1);
    }
    // An entry that ends in a slash or colon leaves no pattern and protects nothing here.
    if (pattern.empty() || !platform::DosMatch(pattern, f.entry.name)) continue;
    // The directory goes through ConfiguredDirectory because f.directory was made the same way for
    // a file area; the two are compared as plain text.
    if (!dir.empty() && files::ConfiguredDirectory(dir) != f.directory) continue;
    // One matching entry that the caller fails is enough. An entry he passes does not end the
    // search, since a later one may still protect the file.
    if (!Passes(p.levels)) return true;
  }
  return false;
}

// The directory groups: distinct directory numbers in order of first appearance.
std::vector<int16_t> Groups(const std::vector<FoundTransferFile>& found) {
  // FindDownloadFiles searches the current directory first, so its number -1, when present, leads
  // the list and that transfer comes first.
  std::vector<int16_t> groups;
  for (const FoundTransferFile& f : found) {
    if (std::find(groups.begin(), groups.end(), f.entry.directory) == groups.end())
      groups.push_back(f.entry.directory);
  }
  return groups;
}

bool OfferAutoLogoff() {
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("Answering (");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("Y");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput(")es to the following ");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("will log you off ");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutputLine();
  CallerOutput("whether the file transfer is ");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("successful or not.");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutputLine();
  CallerOutput("Log Off after transfer? ");
  // An answer other than Y leaves the caller connected after the transfer.
  return terminal::AskYesNo() == 'Y';
}

// "Press ENTER to begin your FIRST/NEXT download or (Q)uit "; false for Q.
bool BeginNext(const char* which) {
  // The word passed in brings its own blanks on both sides, as in " FIRST ", because the texts
  // around it have none.
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("Press ENTER to begin your");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput(which);
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("download or (");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("Q");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput(")uit ");
  return terminal::GetChoice("Q\r", true) != 'Q';
}

void AutoLogoffCountdown(bool* auto_logoff) {
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("This system will ");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("disconnect");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutputLine(" in 10 seconds");
  CallerOutput("Press (");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput("H");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput(")ang Up or another key to abort.");
  const char key = terminal::WaitWithDots(10, 'H');
  // A result of 0 is treated like H, in keeping with the announced disconnect after ten seconds;
  // another key cancels.
  if (key == 'H' || key == 0) {
    CallerOutputLine();
    TransferServices& services = CurrentTransferServices();
    // The service is an optional callback, so it is tested before the call.
    if (services.log_off) services.log_off();
  } else {
    *auto_logoff = false;
    CallerOutputLine();
  }
}

// The names of a download command, from the caller.
std::string AskSingleName() {
  // The single-file protocols offer only the first marked file. DownloadCommand takes that one off
  // the marks afterwards, so repeated downloads work through the list.
  const std::vector<std::string>& marked = Caller().marked_files;
  CallerOutput("Enter Filename to Download");
  if (!marked.empty()) {
    CallerOutput(" or ENTER for ");
    SetColour("BOLD", "GREEN", "BLACK");
    CallerOutput(marked.front());
    SetColour("RESET", "GREEN", "BLACK");
  }
  CallerOutput(": ");
  SetColour("RESET", "WHITE", "BLACK");
  std::string name = terminal::InputField(13, terminal::Echo::kCaller, true);
  if (name.empty() && !marked.empty()) name = marked.front();
  return name;
}

// An early check while names are being typed, so a mistake is reported at once. It looks in the
// current directory and in the areas whose levels the caller passes; wildcards are let through and
// resolved later by FindDownloadFiles.
bool FileAcceptable(const std::string& name) {
  if (HasWildcard(name)) return true;
  if (!platform::IsDosFileName(name)) return false;
  if (platform::FileExists(name)) return true;
  for (const config::DirectoryArea& area : config::CurrentSettings().directories) {
    if (!Passes(area.levels)) continue;
    if (platform::FileExists(support::PathName(files::ConfiguredDirectory(area.path), name))) return true;
  }
  return false;
}

// Unlike FileAcceptable this ignores the levels of the areas: an upload is refused as a duplicate
// even when the existing copy lies in an area closed to the caller.
bool ExistsAnywhere(const std::string& target, const std::string& name) {
  if (HasWildcard(name)) return false;
  if (platform::FileExists(support::PathName(target, name))) return true;
  for (const config::DirectoryArea& area : config::CurrentSettings().directories) {
    if (platform::FileExists(support::PathName(files::ConfiguredDirectory(area.path), name))) return true;
  }
  return false;
}

// A trial file, created and deleted again; names with wildcards pass.
bool CanCreate(const std::string& target, const std::string& name) {
  // No trial file can be made for a pattern, so only its form is checked, with the flag that
  // permits wildcards.
  if (HasWildcard(name)) return platform::IsDosFileName(name, true);
  if (!platform::IsDosFileName(name)) return false;
  const std::string path = support::PathName(target, name);
  // Writing and deleting would destroy a file of the same name. UploadCommand therefore calls
  // ExistsAnywhere first, and that order must be kept.
  if (platform::WriteWholeFile(path, {}) != 0) return false;
  return platform::DeleteFile(path) == 0;
}

// Gives a line such as "  Foo Batch Download - GAME.ZIP", with the word Batch left out for a
// single-file protocol.
void LogFor(const ProtocolChoice& c, const std::string& verb, const std::string& name) {
  support::LogLine("  " + c.name + (c.batch ? " Batch " : " ") + verb + " - " + name);
}

}  // namespace

// Turns a menu key into the data both commands work with. A digit is filled from the built-in
// table, anything else is taken as an external letter.
ProtocolChoice DescribeProtocol(char direction, char key) {
  ProtocolChoice c;
  c.key = key;
  if (const BuiltInKey* k = BuiltIn(key)) {
    c.batch = k->batch;
    c.name = k->title;
    c.engine_code = k->engine_code;
    return c;
  }
  c.external = true;
  const int index = key - 'A';
  const config::ProtocolTable& table = ProtocolDefinitions(direction);
  // The index is checked because ENTER can give the key A even when no external protocol is
  // defined; the name then stays empty.
  if (index >= 0 && index < table.count) c.name = ProtocolName(table.entries[static_cast<size_t>(index)]);
  c.batch = !IsSingleFileProtocol(c.name);
  return c;
}

// Built-in titles already contain the word Batch where it is wanted, so it is added for external
// protocols only.
std::string ProtocolTitle(char direction, const ProtocolChoice& c) {
  const char* verb = direction == 'S' ? "Download" : "Upload";
  if (!c.external) return c.name + " " + verb;
  return c.name + (c.batch ? " Batch " : " ") + verb;
}

// Shows the menu for direction S (download) or R (upload) and waits for a valid key. It returns 0
// when the call ends first, which both commands test before going on.
char ChooseProtocol(char direction) {
  const config::Settings& settings = config::CurrentSettings();
  const MenuKeys keys = KeysOfMenu();
  // The built-in protocols (all eight with the engine installed), then the
  // external ones by letter.
  SetColour("RESET", "GREEN", "BLACK");
  if (settings.internal_xfrs) {
    const int shown = TransferEnginePresent() ? 8 : 3;
    for (int i = 0; i < shown; ++i) CallerOutputLine(kBuiltIn[i].menu_line);
    CallerOutputLine();
  }
  const config::ProtocolTable& table = ProtocolDefinitions(direction);
  for (int i = 0; i < table.count; ++i) {
    const std::string name = ProtocolName(table.entries[static_cast<size_t>(i)]);
    const char letter = static_cast<char>('A' + i);
    // The twelve blanks line up the later letters under the A of the first line, since "Externals:
    // " is also twelve characters long.
    CallerOutput(i == 0 ? std::string("Externals:  A - ") : std::string(12, ' ') + letter + " - ");
    CallerOutputLine(name + (IsSingleFileProtocol(name) ? "" : " Batch"));
  }
  const char fallback = DefaultKey(direction, keys);
  CallerOutput("\r\n\r\nPress a key or ENTER for ");
  SetColour("BOLD", "GREEN", "BLACK");
  CallerOutput(DefaultText(direction, fallback));
  // Only a key of the menu, or ENTER for the default, is taken.
  SetColour("RESET", "WHITE", "BLACK");
  while (terminal::Online()) {
    uint8_t key = terminal::WaitKey();
    // Letters are raised to upper case before the test, because external protocols are counted
    // from a capital A.
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 'a' + 'A');
    if (key == '\r') {
      CallerOutputLine();
      CallerOutputLine();
      // ENTER returns the default without storing it, so a fallback used for this one transfer
      // does not replace the remembered key.
      return fallback;
    }
    if (Accepted(direction, keys, static_cast<char>(key))) {
      CallerOutput(static_cast<char>(key));
      CallerOutputLine();
      CallerOutputLine();
      Caller().caller.protocol = static_cast<int16_t>(key);
      return static_cast<char>(key);
    }
  }
  return 0;
}

// A colon counts as well as the slashes, since a drive letter alone already leads out of the
// current directory.
bool HasPath(std::string_view name) { return name.find_first_of(":\\/") != std::string_view::npos; }

// Both conditions must hold: a listed ending and a listed beginning. COMMAND.COM matches, while
// COMMAND.TXT and GAME.COM do not. Downloads use it through Protected, uploads to refuse the name.
bool IsSystemFile(std::string_view name) {
  const std::string upper = UpperText(name);
  if (upper.size() < 3) return false;
  const std::string tail = upper.substr(upper.size() - 3);
  bool extension = false;
  for (const char* e : kSystemExtensions) extension |= tail == e;
  if (!extension) return false;
  for (const char* f : kSystemFiles) {
    if (upper.rfind(f, 0) == 0) return true;
  }
  return false;
}

// Estimates the time from the size and the line rate, rounded down. At 9600, 128000 bytes are 1000
// units of 128, and 1000 * 1516 / 9600 gives 157 seconds. The work is done in floating point, so
// large sizes do not overflow on the way.
int64_t TransferSeconds(uint64_t bytes, int32_t rate) {
  if (rate <= 0) return 0;
  return static_cast<int64_t>(static_cast<double>(bytes) / 128.0 * 1516.0 / rate);
}

// Fills the list with what the patterns match, first from the current directory, then from the
// open areas in table order. False means that the limit of kMaxTransferFiles was passed; finding
// nothing still returns true with an empty list.
bool FindDownloadFiles(const std::vector<std::string>& patterns, std::vector<FoundTransferFile>* found) {
  const std::string current = files::CurrentDirectory();
  auto add_from = [&](const std::string& dir, int16_t number, const std::string& pattern) {
    std::vector<platform::FoundFile> matches;
    const std::string search = support::PathName(dir, pattern.empty() ? "*.*" : pattern);
    // A search that fails or matches nothing is no error here; the next directory may have the
    // file. Only the file limit makes the lambda return false.
    if (platform::FindFiles(search, 0, &matches) != 0) return true;
    for (const platform::FoundFile& m : matches) {
      if (m.attributes & platform::kAttrDirectory) continue;
      const std::string upper = UpperText(m.name);
      if (!platform::IsDosFileName(upper)) continue;
      // The first place a name is found wins. If GAME.ZIP lies in areas 2 and 5, the copy from 2
      // is sent, and overlapping patterns do not list a file twice.
      const bool known = std::any_of(found->begin(), found->end(),
                                     [&](const FoundTransferFile& f) { return f.entry.name == upper; });
      if (known) continue;
      // Tested after the duplicate check, so a repeated name does not count against the limit.
      if (found->size() >= static_cast<size_t>(kMaxTransferFiles)) return false;
      FoundTransferFile f;
      f.entry.name = upper;
      f.entry.directory = number;
      f.entry.size = static_cast<double>(m.size);
      f.entry.found = true;
      f.directory = dir;
      found->push_back(std::move(f));
    }
    return true;
  };
  // The start directory and DATAPATH (the caller and message files, the flags)
  // never open to a caller without SysOp rights, so nothing is sent from there.
  const bool current_open = Caller().sysop_rights || !files::NeverOpenDirectory(current);
  for (const std::string& p : patterns) {
    // The number -1 marks the current directory; file areas are numbered from 1. DownloadCommand
    // relies on this value to choose the directory to send from.
    if (current_open && !add_from(current, -1, p)) return false;
  }
  const auto& table = config::CurrentSettings().directories;
  for (int i = 0; i < table.count; ++i) {
    const config::DirectoryArea& area = table.entries[static_cast<size_t>(i)];
    if (!Passes(area.levels)) continue;
    const std::string dir = files::ConfiguredDirectory(area.path);
    // The current directory is dealt with above. Skipping it here also keeps it closed when
    // current_open is false, even if it is listed as an area.
    if (dir.empty() || dir == current) continue;
    for (const std::string& p : patterns) {
      if (!add_from(dir, static_cast<int16_t>(i + 1), p)) return false;
    }
  }
  return true;
}

// Returns the names as one text separated by blanks, which DownloadCommand splits again. An empty
// text means that there is nothing to send.
std::string AskDownloadNames() {
  call::Session& session = Caller();
  std::vector<std::string>& marked = session.marked_files;
  std::string list;
  int number = 1;
  // The files marked while listing are the list so far.
  if (!marked.empty()) {
    for (const std::string& m : marked) list += (list.empty() ? "" : " ") + m;
    SetColour("BOLD", "MAGENTA", "BLACK");
    CallerOutputLine("Marked files:");
    SetColour("RESET", "CYAN", "BLACK");
    for (const std::string& m : marked) CallerOutputLine("   " + m);
    CallerOutputLine();
    SetColour("RESET", "GREEN", "BLACK");
    // Marked files count towards the number shown: with three marked, the first prompt is [4].
    number = static_cast<int>(marked.size()) + 1;
    CallerOutputLine("[" + std::to_string(number) + "] Enter Filename to add, (C)lear,");
    CallerOutput("  or ENTER for above marked files: ");
  } else {
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutput("[1] Enter Filename to Download: ");
  }
  SetColour("RESET", "WHITE", "BLACK");
  std::string name = terminal::InputField(13, terminal::Echo::kCaller, true);
  if (name.empty()) return list;
  // Clearing also ends the command, as the empty result makes DownloadCommand return.
  if (name == "C") {
    marked.clear();
    return {};
  }
  // More names, each checked, until an empty one or ten in all.
  for (;;) {
    // Twelve characters are the longest DOS name: eight, the dot and three.
    if (name.size() > 12) name.resize(12);
    if (FileAcceptable(name)) {
      list += (list.empty() ? "" : " ") + name;
      // Only an accepted name moves the number on, so after a refused one the same number is asked
      // again. With no marks, the tenth accepted name makes it 11 and ends the loop.
      ++number;
    } else {
      SetColour("BOLD", "RED", "BLACK");
      CallerOutputLine("* Cannot Find File *");
    }
    if (number >= 11 || !terminal::Online()) break;
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutput("[" + std::to_string(number) + "] Enter Filename to Download: ");
    SetColour("RESET", "WHITE", "BLACK");
    name = terminal::InputField(13, terminal::Echo::kCaller, true);
    if (name.empty()) break;
  }
  return list;
}

// Goes from protocol to names, found files, checks and then one transfer per directory. The
// refusals come before a directory is changed or a byte is sent, and leave the counters as they
// were.
void DownloadCommand() {
  call::Session& session = Caller();
  // Kept because the transfer loop changes the directory; the ways out after that point go back to
  // it.
  const std::string start = files::CurrentDirectory();
  terminal::ClearScreen();
  const char key = ChooseProtocol('S');
  if (key == 0 || !terminal::Online()) return;
  const ProtocolChoice choice = DescribeProtocol('S', key);
  terminal::ClearScreen();
  SetColour("BOLD", "CYAN", "BLACK");
  CallerOutputLine(ProtocolTitle('S', choice));
  SetColour("RESET", "GREEN", "BLACK");
  terminal::FlushCaller();
  // The names: the marked files and up to ten in all for a batch protocol, one name
  // else.
  std::string names = choice.batch ? AskDownloadNames() : AskSingleName();
  names = support::Trim(names);
  if (names.empty()) return;
  if (!choice.batch && names.size() > 12) names.resize(12);
  // Names are looked up in the open directories only, so a path is refused before the search.
  if (HasPath(names)) return Refuse("* Cannot specify Drive or Directory *");
  if (!choice.batch && HasWildcard(names)) return Refuse("* Bad Filename *");
  // Each name or wildcard is looked for in the file areas.
  std::vector<std::string> patterns = platform::SplitBlanks(names);
  if (patterns.size() > static_cast<size_t>(kMaxTransferFiles)) patterns.resize(kMaxTransferFiles);
  std::vector<FoundTransferFile> found;
  if (!FindDownloadFiles(patterns, &found)) return Refuse("* Too Many Files *");
  if (found.empty()) return Refuse(choice.batch ? "* Cannot Find File(s) *" : "* Cannot Find File *");
  // Protected files go to the SysOp only.
  uint64_t total = 0;
  bool any_protected = false;
  for (const FoundTransferFile& f : found) {
    total += static_cast<uint64_t>(f.entry.size);
    any_protected |= Protected(f);
  }
  if (any_protected && !session.sysop_rights) return Refuse("* Protected File(s) *");
  // The transfer must fit in the time left, unless the caller has no time limit.
  const int64_t seconds = TransferSeconds(total, CallRate());
  TransferServices& services = CurrentTransferServices();
  // Both services are optional callbacks; without the first one the caller is taken to have time
  // limits.
  const bool no_timers = services.passes_no_timers && services.passes_no_timers();
  // Whole minutes are compared: 659 seconds count as 10 and fit into 10 minutes left, while 660
  // count as 11 and do not.
  if (!session.sysop_rights && session.caller.allowed_minutes > 0 && !no_timers && services.minutes_left &&
      seconds / 60 > services.minutes_left()) {
    CallerOutputLine();
    SetColour("RESET", "MAGENTA", "BLACK");
    CallerOutputLine(std::to_string(total) + " bytes in file(s)");
    return Refuse("* Not Enough Time Left *");
  }
  // Files of several areas take one transfer per area, and no auto-logoff.
  const std::vector<int16_t> groups = Groups(found);
  bool auto_logoff = false;
  if (groups.size() == 1) {
    if (terminal::Online()) auto_logoff = OfferAutoLogoff();
  } else {
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutputLine("Since the files you requested are in different");
    CallerOutput("file areas, you will be required to initiate ");
    SetColour("BOLD", "GREEN", "BLACK");
    CallerOutput("[ " + std::to_string(groups.size()) + " ]");
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutputLine();
    CallerOutputLine("separate downloads and auto-logoff is not available.");
    if (!BeginNext(" FIRST ")) return;
  }
  SetColour("RESET", "MAGENTA", "BLACK");
  CallerOutputLine(std::to_string(total) + " bytes in file(s)");
  // Per area: the files into the protocol's list (an external command line holds
  // 125 characters; the rest stay marked), then the transfer from that area.
  std::vector<std::string> left_over;
  bool built_in_failed = false;
  const config::ProtocolTable& definitions = ProtocolDefinitions('S');
  // An external definition and the file names share one command line, so its length is part of the
  // limit tested below. Built-in protocols have no such line.
  const size_t definition_length = choice.external ? definitions.entries[static_cast<size_t>(key - 'A')].size()
                                                   : 0;
  for (size_t g = 0; g < groups.size() && terminal::Online(); ++g) {
    std::vector<FoundTransferFile> members;
    std::string file_list;
    for (const FoundTransferFile& f : found) {
      if (f.entry.directory != groups[g]) continue;
      // With a definition of 40 characters and names of 12, each name adds 13 with its blank. The
      // sixth gives 40 + 65 + 12 = 117 and fits; the seventh gives 130 and is left out. The loop
      // goes on, as a shorter name may still fit.
      if (choice.external && definition_length + file_list.size() + f.entry.name.size() >= 125) {
        SetColour("RESET", "RED", "BLACK");
        CallerOutputLine("* Exceeded External Protocol Command Line Limit - " + f.entry.name + " ***");
        left_over.push_back(f.entry.name);
        continue;
      }
      file_list += f.entry.name + " ";
      members.push_back(f);
    }
    // Files are sent by bare name, so the current directory must be the group's own. When every
    // name of the group was left out there is no member to take it from, and the start directory
    // is used.
    ChangeTo(groups[g] == -1 ? start : members.empty() ? start : members.front().directory);
    if (TransferEnginePresent()) {
      std::vector<TransferFileEntry> entries;
      entries.reserve(found.size());
      for (const FoundTransferFile& f : found) entries.push_back(f.entry);
      if (!WriteExchangeFile('S', choice.engine_code, session.caller.downloads, static_cast<int16_t>(found.size()),
                             entries)) {
        SetColour("BOLD", "RED", "BLACK");
        CallerOutputLine("* Error writing " + ExchangeFileShownName() + "! *");
        terminal::PressEnter(true);
        // Leaves before the marks and the download count are touched, so the caller can try again
        // with the same marked files.
        ChangeTo(start);
        return;
      }
    }
    const FoundTransferFile* first = members.empty() ? nullptr : &members.front();
    if (key == '1' && first) {
      SendAscii(first->entry.name);
    } else if (key >= '2' && key <= '4' && first) {
      const uint64_t size = static_cast<uint64_t>(first->entry.size);
      const uint64_t block = key == '2' ? 128 : 1024;
      SetColour("RESET", "GREEN", "BLACK");
      // Rounded up, as a last part block is still sent: 1000 bytes make (1000 + 127) / 128 = 8
      // blocks of 128, or one block of 1024.
      CallerOutputLine(std::to_string((size + block - 1) / block) + " blocks in file.");
      CallerOutputLine(std::string(XmodemName(key)) + "Send ready.");
      CallerOutputLine("<Ctrl X> aborts transfer.");
      const int64_t each = TransferSeconds(size, CallRate());
      CallerOutputLine("Download time: " + std::to_string(each / 60) + " Minutes, " + std::to_string(each % 60) +
                       " seconds.");
      SetColour("RESET", "CYAN", "BLACK");
      CallerOutputLine("Start your transfer now");
      SetEightBits();
      if (TransferEnginePresent())
        RunTransferEngine();
      else
        built_in_failed = XmodemTransfer('S', ModeOf(key), first->entry.name);
      RestoreLine();
      terminal::WaitSeconds(1);
    } else if (key >= '5' && key <= '8') {
      SetColour("RESET", "CYAN", "BLACK");
      CallerOutputLine("Start your transfer now");
      // For key 8 the line settings are left as they are, so nothing has to be restored afterwards
      // either.
      if (key != '8') SetEightBits();
      RunTransferEngine();
      if (key != '8') {
        RestoreLine();
        terminal::WaitSeconds(1);
      }
    } else if (choice.external && !members.empty()) {
      SetColour("RESET", "CYAN", "BLACK");
      CallerOutputLine();
      CallerOutputLine("Start your transfer now");
      if (terminal::Online()) RunExternalProtocol('S', file_list, key);
    }
    // Asked only between two groups; after the last one the command goes on to the result.
    if (terminal::Online() && g + 1 < groups.size()) {
      CallerOutputLine();
      if (!BeginNext(" NEXT ")) break;
    }
  }
  ChangeTo(start);
  // The log names the files sent.
  if (!built_in_failed) {
    const std::string& first_name = found.front().entry.name;
    if (key == '1')
      support::LogLine("  ASCII Download - " + first_name);
    else if (key == '2' && !TransferEnginePresent())
      support::LogLine("  XMODEM Download - " + first_name);
    else if (key == '3' && !TransferEnginePresent())
      support::LogLine("  XMODEM-1K Download - " + first_name);
    else if (choice.external) {
      for (const FoundTransferFile& f : found) {
        if (std::find(left_over.begin(), left_over.end(), f.entry.name) == left_over.end())
          LogFor(choice, "Download", f.entry.name);
      }
    }
  }
  // One download more on the caller's record, which stops at 32767.
  if (total > 0 && session.caller.downloads != 32767) ++session.caller.downloads;
  ResultLine();
  if (auto_logoff && terminal::Online())
    AutoLogoffCountdown(&auto_logoff);
  else
    terminal::PressEnter(true);
  // A single-file download takes the first marked file off the marks; after a batch
  // only the files left out stay marked.
  std::vector<std::string>& marked = session.marked_files;
  if (!choice.batch) {
    if (!marked.empty()) marked.erase(marked.begin());
  } else {
    // Assigning the list replaces the old marks, so it is empty again when nothing had to be left
    // out.
    marked = left_over;
  }
}

// Settles the target directory, takes the names, runs the transfer and then looks on disk for what
// arrived. The time spent is given back at the end by moving the session's start.
void UploadCommand() {
  call::Session& session = Caller();
  const config::Settings& settings = config::CurrentSettings();
  const std::string start = files::CurrentDirectory();
  // Uploads go to UPLOAD unless the caller may upload where he is; at least 32K
  // must be free there.
  std::string target = start;
  if (!Passes(settings.upload_in_place)) {
    target = files::ConfiguredDirectory(settings.upload_dir);
    ChangeTo(target);
    // Read back after the change, so the free space, the path shown and the later checks all refer
    // to the directory that is really current.
    target = files::CurrentDirectory();
  }
  uint64_t free_bytes = 0;
  if (platform::FreeSpace(target, &free_bytes) != 0 || free_bytes < 32767) {
    SetColour("BOLD", "RED", "BLACK");
    CallerOutputLine("* Less than 32K of Free Space *");
    terminal::PressEnter(true);
    ChangeTo(start);
    return;
  }
  terminal::ClearScreen();
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutput("Uploads will go to ");
  SetColour("RESET", "CYAN", "BLACK");
  CallerOutputLine(terminal::FilterForCaller(files::CallerPathName(target)));
  SetColour("RESET", "MAGENTA", "BLACK");
  CallerOutputLine(std::to_string(free_bytes) + " bytes available for upload.");
  const char key = ChooseProtocol('R');
  if (key == 0 || !terminal::Online()) {
    ChangeTo(start);
    return;
  }
  const ProtocolChoice choice = DescribeProtocol('R', key);
  terminal::ClearScreen();
  SetColour("BOLD", "CYAN", "BLACK");
  CallerOutputLine(ProtocolTitle('R', choice));
  // The names, each refused with its reason or accepted: one for a single-file
  // protocol, until an empty one for a batch.
  std::vector<std::string> accepted;
  for (;;) {
    CallerOutputLine();
    SetColour("BOLD", "YELLOW", "BLACK");
    CallerOutput(choice.batch ? "Enter Filename(" + std::to_string(accepted.size() + 1) + ") to Upload: "
                              : std::string("Enter Filename to Upload: "));
    SetColour("RESET", "WHITE", "BLACK");
    std::string name = terminal::InputField(13, terminal::Echo::kCaller, true);
    // The field takes one character more than a DOS name can hold; the rest is cut before the
    // checks, so they see the name that will be used.
    if (name.size() > 12) name.resize(12);
    CallerOutputLine();
    if (!name.empty()) {
      // The order matters: a path is refused before the name is joined to target, and CanCreate
      // comes last because its trial write would wipe out an existing file.
      if (HasPath(name)) Warn("* Can't specify path - " + name + " *");
      // One file a transfer: a wildcard would become the stored file's name.
      else if (!choice.batch && HasWildcard(name))
        Warn("* ERROR Creating - " + name + " *");
      else if (ExistsAnywhere(target, name))
        Warn("* " + name + " - Already EXISTS! *");
      else if (IsSystemFile(name))
        Warn("* " + name + " - QUILLOAK system file *");
      else if (!CanCreate(target, name))
        Warn("* ERROR Creating - " + name + " *");
      else
        accepted.push_back(name);
    }
    // A single-file protocol gets one try, even when its name was refused; a batch goes on until
    // an empty name, the file limit or the end of the call.
    if (!choice.batch || name.empty() || accepted.size() >= static_cast<size_t>(kMaxTransferFiles) ||
        !terminal::Online())
      break;
  }
  if (accepted.empty()) {
    terminal::PressEnter(true);
    ChangeTo(start);
    return;
  }
  // The transfer's time does not count against the call (given back below).
  SetColour("RESET", "CYAN", "BLACK");
  CallerOutputLine("Suspending Time Limits");
  TransferServices& services = CurrentTransferServices();
  if (services.update_used_minutes) services.update_used_minutes();
  // Taken just before the transfer starts; the time used for choosing the protocol and the names
  // still counts.
  const int suspended_at = call::ReadClockMinute();
  SetColour("RESET", "MAGENTA", "BLACK");
  // The engine takes the names from the exchange file.
  if (TransferEnginePresent()) {
    std::vector<TransferFileEntry> entries;
    entries.reserve(accepted.size());
    // The size, directory number and found flag are zero or false, because the files do not exist
    // here yet.
    for (const std::string& n : accepted) entries.push_back({n, 0, 0, false});
    if (!WriteExchangeFile('R', choice.engine_code, session.caller.uploads, 1, entries)) {
      SetColour("BOLD", "RED", "BLACK");
      CallerOutputLine("* Error writing " + ExchangeFileShownName() + "! *");
      terminal::PressEnter(true);
      ChangeTo(start);
      return;
    }
  }
  if (key == '1') {
    ReceiveAscii(accepted.front());
  } else if (key >= '2' && key <= '4') {
    CallerOutputLine(std::string(XmodemName(key)) + "Receive ready.");
    CallerOutputLine("<Ctrl X> aborts transfer.");
    SetColour("RESET", "CYAN", "BLACK");
    CallerOutputLine("Start your transfer now.");
    // The engine and the built-in Xmodem both run between SetEightBits and RestoreLine, so the
    // caller's own line settings are back before more text is sent.
    SetEightBits();
    if (TransferEnginePresent())
      RunTransferEngine();
    else
      (void)XmodemTransfer('R', ModeOf(key), accepted.front());
    RestoreLine();
    terminal::WaitSeconds(1);
  } else if (key >= '5' && key <= '7') {
    SetColour("RESET", "CYAN", "BLACK");
    CallerOutputLine();
    CallerOutputLine("Start your transfer now");
    SetEightBits();
    RunTransferEngine();
    RestoreLine();
    terminal::WaitSeconds(1);
  } else if (key == '8') {
    CallerOutputLine();
    CallerOutputLine("Start your transfer now");
    RunTransferEngine();
  } else if (choice.external) {
    std::string file_list;
    // Each name is followed by a blank, the same form the download side passes to
    // RunExternalProtocol.
    for (const std::string& n : accepted) file_list += n + " ";
    SetColour("RESET", "CYAN", "BLACK");
    CallerOutputLine("Start your transfer now.");
    RunExternalProtocol('R', file_list, key);
  }
  SetColour("RESET", "GREEN", "BLACK");
  terminal::SendByte('\r');
  CallerOutputLine();
  ResultLine();
  // Each file that arrived is described by the caller and logged.
  uint64_t total = 0;
  for (const std::string& n : accepted) {
    const std::string path = support::PathName(target, n);
    platform::FileInfo info;
    // Whether a file arrived is judged by its presence in target, not by a result of the transfer.
    // ExistsAnywhere refused names that were already there, so one found now is new. Wildcards
    // cannot be checked this way and are reported as skipped.
    if (!HasWildcard(n) && platform::FileExists(path) &&
        platform::CurrentFiles().Stat(platform::HostFileName(path), &info) == 0) {
      total += info.size;
      terminal::FlushCaller();
      files::DescribeFile(n);
      if (key == '1')
        support::LogLine("  ASCII Upload - " + n);
      else if (choice.external)
        LogFor(choice, "Protocol Upload", n);
    } else {
      SetColour("BOLD", "RED", "BLACK");
      CallerOutputLine(HasWildcard(n) ? "* Wildcard Upload - " + n + " - Descriptions Skipped *"
                                      : "* Upload - " + n + " - Unsuccessful! *");
    }
  }
  ChangeTo(start);
  // The total holds only files found on disk, so an upload that brought nothing, or only empty
  // files, is not counted.
  if (total > 0 && session.caller.uploads != 32767) ++session.caller.uploads;
  // The minutes the upload took move the session's start on by as much.
  CallerOutputLine();
  SetColour("RESET", "CYAN", "BLACK");
  CallerOutputLine("Resuming Time Limits");
  int passed = call::ReadClockMinute() - suspended_at;
  // The clock counts minutes of the day. From 1435 to 5 gives -1430, and adding 1440 makes it the
  // 10 minutes that passed over midnight.
  if (passed < 0) passed += 1440;
  // Moving the start by the same amount leaves the used time as it was before the transfer. The
  // remainder keeps it within one day: 1435 + 10 becomes 5.
  session.session_start_minute = (session.session_start_minute + passed) % 1440;
  terminal::PressEnter(true);
}

}  // namespace qo::transfers
