// The configuration form: its layout, the value texts, the effect of each key and the
// conflicts that keep ESC from leaving.
#include "node/config_screen.h"

#include <array>
#include <functional>
#include <string_view>

#include "call/console_state.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "node/call_answer.h"
#include "node/modem.h"
#include "node/screens.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "support/numbers.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace qo::node {
namespace {

// Draws a full-screen form over the live settings and lets function keys change them in place.
// KeyTable ties each scan code to its label, value text and action, so drawing and key handling
// share one list. ConfigurationScreen saves the screen, then loops: draw everything, take a key
// from NextFormKey, run its action through ConfigurationKey, and draw again. CurrentConflicts
// works out clashing settings afresh each time; they make values blink and keep ESC from leaving.
// The other two tables are for display only.
constexpr int kValueColumn = 31;
// The values must fit between the columns: a list value padded to 6 from column 55 ends at 60,
// before the label at 62, and one from 73 ends at 78, inside the frame.
constexpr int kRightLabel1 = 42, kRightValue1 = 55;
constexpr int kRightLabel2 = 62, kRightValue2 = 73;
constexpr int kFirstRow = 2;  // rows 2..24 inside the frame
constexpr uint8_t kEsc = 27;

config::Settings& S() { return config::CurrentSettings(); }

// TRUE carries a trailing blank so both texts are five characters wide.
std::string Flag(bool on) { return on ? "TRUE " : "FALSE"; }

// The form's colours; with COLOR off every attribute is white.
struct Palette {
  uint8_t frame, title, key, label, value;
};
Palette Colours() {
  using terminal::CellAttribute, terminal::kBlue, terminal::kLightCyan, terminal::kWhite, terminal::kYellow;
  if (S().color) {
    return Palette{CellAttribute(kLightCyan, kBlue), CellAttribute(kYellow, kBlue), CellAttribute(kWhite, kBlue),
                   CellAttribute(kLightCyan, kBlue), CellAttribute(kYellow, kBlue)};
  }
  return Palette{kWhite, kWhite, kWhite, kWhite, kWhite};
}

// Which conflict a left-hand value takes part in.
enum class Pair : uint8_t { kNone, kCallback, kClosed, kBatch, kDirect, kRingBack };

// One row per key of the form: its scan code, how the form names it, its label,
// the conflict its value takes part in, the value shown, and what the key does.
// A row without a key name is a key the form does not show.
struct KeyEntry {
  // The second code of an extended key, the one that follows a 0 from the console.
  uint8_t scan;
  std::string_view key;
  std::string_view label;
  Pair pair;
  // Called on each draw, so it must read the current state and not a stored copy. It is null in
  // the row the form does not show, which DrawForm skips before calling it.
  std::function<std::string()> value;
  std::function<void()> act;
};

// Declared ahead because KeyTable names these functions before their definitions.
void ChangeSecurity(int delta);
void ToggleSoftwareFlow();
void DrawForm();
void StepInitialRate();
void DtrDisconnect();

void Toggle(bool& flag) { flag = !flag; }

std::string LptText() {
  // A number outside 0 to 2 is shown as it is, so an unusual setting stays visible; F5 then brings
  // it back to 0.
  switch (S().lpt) {
    case 0: return "FILE";
    case 1: return "LPT1";
    case 2: return "LPT2";
    default: return std::to_string(S().lpt);
  }
}

std::string EventText() {
  if (!S().event_enabled) return "FALSE";
  // Midnight is shown as 24, so hour 0 gives "2400 " and hour 3 gives "0300 ".
  return (S().event_hour == 0 ? std::string("24") : support::TwoDigits(S().event_hour)) + "00 ";
}

std::string HoursText() {
  // The available flag overrides the hours, so they are shown only while it is off, for example
  // "9-17".
  if (call::CurrentConsoleState().sysop_available) return "ANY  ";
  return std::to_string(S().hours_start) + "-" + std::to_string(S().hours_end);
}

std::string SecurityText() { return std::to_string(call::CurrentSession().caller.security); }

// Kept outside the functions because the table's lambda captures nothing and has to read it while
// DtrDisconnect has it set.
bool dtr_disconnect_shown = false;  // Ctrl+F3 shows TRUE while it hangs up

// Built once on first use; the lambdas go through S() and the session on each call, so the values
// stay current. A row's index is also its screen row: the 23 shown entries fill rows 2 to 24. An
// entry without a key name must stay last, or it would leave a gap in the form.
const std::vector<KeyEntry>& KeyTable() {
  using platform::ScanCtrlF, platform::ScanF, platform::ScanShiftF;
  static const std::vector<KeyEntry> table = {
      {ScanF(1), "F1", "Debug Toggle", Pair::kNone, [] { return Flag(S().debug); }, [] { Toggle(S().debug); }},
      {ScanF(2), "F2", "RingBack Toggle", Pair::kRingBack, [] { return Flag(S().ring_back); },
       [] { Toggle(S().ring_back); }},
      {ScanF(3), "F3", "Log to File", Pair::kNone, [] { return Flag(S().log_file); },
       [] { Toggle(S().log_file); }},
      {ScanF(4), "F4", "Log to Printer", Pair::kNone, [] { return Flag(S().printer); },
       [] { Toggle(S().printer); }},
      {ScanF(5), "F5", "Printer Port", Pair::kNone, LptText,
       [] { S().lpt = static_cast<int16_t>(S().lpt >= 2 || S().lpt < 0 ? 0 : S().lpt + 1); }},
      {ScanF(6), "F6", "Off Hook Toggle", Pair::kNone, [] { return Flag(S().off_hook); },
       [] { Toggle(S().off_hook); }},
      {ScanF(7), "F7", "Color Toggle", Pair::kNone, [] { return Flag(S().color); }, [] { Toggle(S().color); }},
      {ScanF(8), "F8", "Initial Baud", Pair::kNone, [] { return std::to_string(S().baud); }, StepInitialRate},
      {ScanF(9), "F9", "Security - 1", Pair::kNone, SecurityText, [] { ChangeSecurity(-1); }},
      {ScanF(10), "F10", "Security + 1", Pair::kNone, SecurityText, [] { ChangeSecurity(+1); }},
      {ScanShiftF(1), "Sh-F1", "Xon/Xoff Toggle", Pair::kNone, [] { return Flag(platform::SoftwareFlowActive()); },
       ToggleSoftwareFlow},
      {ScanShiftF(2), "Sh-F2", "Match Level", Pair::kNone, [] { return Flag(S().match_level); },
       [] { Toggle(S().match_level); }},
      {ScanShiftF(3), "Sh-F3", "Bios Writes", Pair::kNone, [] { return Flag(S().bios); },
       [] {
         Toggle(S().bios);
         // The two screen-writing settings are kept as opposites, so changing one here always sets
         // the other.
         S().direct_video = !S().bios;
       }},
      {ScanShiftF(4), "Sh-F4", "Direct Toggle", Pair::kDirect, [] { return Flag(S().direct); },
       [] { Toggle(S().direct); }},
      {ScanShiftF(5), "Sh-F5", "ExecSwap Toggle", Pair::kNone, [] { return Flag(S().exec_swap); },
       [] { Toggle(S().exec_swap); }},
      {ScanShiftF(6), "Sh-F6", "Event Toggle", Pair::kNone, EventText, [] { Toggle(S().event_enabled); }},
      {ScanShiftF(7), "Sh-F7", "Batch Logon", Pair::kBatch, [] { return Flag(S().batch_log); },
       [] { Toggle(S().batch_log); }},
      {ScanShiftF(8), "Sh-F8", "CallBack Toggle", Pair::kCallback, [] { return Flag(S().callback); },
       [] { Toggle(S().callback); }},
      {ScanShiftF(9), "Sh-F9", "Closed System", Pair::kClosed, [] { return Flag(S().closed_system); },
       [] { Toggle(S().closed_system); }},
      {ScanShiftF(10), "Sh-F10", "Available Hours", Pair::kNone, HoursText,
       [] { Toggle(call::CurrentConsoleState().sysop_available); }},
      {ScanCtrlF(1), "Ctl-F1", "Save Screen", Pair::kNone, [] { return Flag(S().save_scrn); },
       [] { Toggle(S().save_scrn); }},
      {ScanCtrlF(2), "Ctl-F2", "AnsiDelay Toggle", Pair::kNone, [] { return Flag(S().ansi_delay); },
       [] { Toggle(S().ansi_delay); }},
      {ScanCtrlF(3), "Ctl-F3", "DTR Disconnect", Pair::kNone, [] { return Flag(dtr_disconnect_shown); },
       DtrDisconnect},
      // Not on the form: the built-in transfers on or off, with a beep to say so.
      {ScanCtrlF(4), "", "", Pair::kNone, nullptr,
       [] {
         Toggle(S().internal_xfrs);
         terminal::Beep();
       }},
  };
  return table;
}

// The pairs that stand now.
struct Conflicts {
  // Each flag names two settings that cannot stand together. CallBack needs a closed system and
  // excludes batch logon and DIRECT, and RingBack excludes DIRECT as well.
  bool callback_open = false, callback_batch = false, callback_direct = false, ringback_direct = false;
  bool Any() const { return callback_open || callback_batch || callback_direct || ringback_direct; }
  // Both sides of a clash blink, since changing either one resolves it. With CallBack TRUE and
  // Closed System FALSE, the rows Sh-F8 and Sh-F9 blink; Sh-F9 then clears both.
  bool Blinks(Pair p) const {
    switch (p) {
      case Pair::kCallback: return callback_open || callback_batch || callback_direct;
      case Pair::kClosed: return callback_open;
      case Pair::kBatch: return callback_batch;
      case Pair::kDirect: return callback_direct || ringback_direct;
      case Pair::kRingBack: return ringback_direct;
      case Pair::kNone: return false;
    }
    return false;
  }
};

Conflicts CurrentConflicts() {
  const config::Settings& s = S();
  Conflicts c;
  c.callback_open = s.callback && !s.closed_system;
  c.callback_batch = s.callback && s.batch_log;
  c.callback_direct = s.callback && s.direct;
  c.ringback_direct = s.ring_back && s.direct;
  return c;
}

struct Shown {
  std::string_view label;
  std::function<std::string()> value;
};

// A security list may hold more than one level; the form has room for the first only.
std::string Level(const config::SecurityList& list) { return std::to_string(list.First()); }

// Filled in pairs, even index left and odd index right, so inserting an entry shifts all the later
// ones to the other side. The number of entries also sets where the text rows begin.
const std::vector<Shown>& ListTable() {
  static const std::vector<Shown> table = {
      {"ANSI", [] { return Level(S().menu.ansi); }},
      {"BuzzBack", [] { return Level(S().menu.buzz_back); }},
      {"ChangeDir", [] { return Level(S().menu.change_dir); }},
      {"Download", [] { return Level(S().menu.download); }},
      {"EnterMsg", [] { return Level(S().enter_msg); }},
      {"FileDesc", [] { return Level(S().menu.file_desc); }},
      {"EchoDoor", [] { return Level(S().menu.echo_door); }},
      {"LogDrive", [] { return Level(S().menu.log_drive); }},
      {"MsgSysop", [] { return Level(S().menu.msg_to_sysop); }},
      {"Operator", [] { return Level(S().menu.operator_page); }},
      {"ProgDir", [] { return Level(S().menu.files); }},
      {"Question", [] { return Level(S().menu.questionnaire); }},
      {"ReadLog", [] { return Level(S().menu.read_log); }},
      {"ReadMsg", [] { return Level(S().menu.read_msg); }},
      {"Search", [] { return Level(S().menu.search); }},
      {"TrapDoor", [] { return Level(S().menu.trap_door); }},
      {"Upload", [] { return Level(S().menu.upload); }},
      {"View Bull", [] { return Level(S().menu.view_bull); }},
      {"ZippyScan", [] { return Level(S().menu.zippy_dir_scan); }},
      {"Defaults", [] { return Level(S().defaults); }},
      {"CallrRecs", [] { return std::to_string(S().caller_recs); }},
      {"KbdTimer", [] { return std::to_string(S().kbd_timer); }},
      {"MdmDelay", [] { return std::to_string(S().modem_delay); }},
      {"MsgLines", [] { return std::string("25"); }},
      {"MsgRecs", [] { return std::to_string(S().msg_recs); }},
      {"New User", [] { return std::to_string(S().new_user_security); }},
      {"Port", [] { return std::to_string(S().port); }},
      {"Retries", [] { return std::to_string(S().retries); }},
  };
  return table;
}

// One entry takes one row below the list table. With 28 list entries the texts start at row 16 and
// these eight end at row 23, so only one more row fits above the frame's bottom line.
const std::vector<Shown>& TextTable() {
  static const std::vector<Shown> table = {
      {"INITSTR1", [] { return S().init_strings[0]; }}, {"INITSTR2", [] { return S().init_strings[1]; }},
      {"ANSWERSTR", [] { return S().answer_string; }},  {"RESETSTR", [] { return S().reset_string; }},
      {"TEMPDIR", [] { return S().temp_dir; }},         {"DATAPATH", [] { return S().data_path; }},
      {"START", [] { return S().start_dir; }},          {"UPLOAD", [] { return S().upload_dir; }},
  };
  return table;
}

void Put(int row, int col, std::string_view text, uint8_t attr) { terminal::PutLocalText(row, col, text, attr); }

// The value, padded so a shorter value covers a longer one drawn before.
void PutValue(int row, int col, const std::string& text, int width, uint8_t attr) {
  // Padding only: a text longer than the width is not cut here. When 57600 steps to 300, five
  // blanks follow the digits and wipe the old ones.
  std::string v = text;
  if (static_cast<int>(v.size()) < width) v.append(static_cast<size_t>(width) - v.size(), ' ');
  Put(row, col, v, attr);
}

void DrawForm() {
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return;
  const Palette p = Colours();
  Frame(1, 1, 25, 80, true, p.frame);
  Put(1, 29, " QUILLOAK Configuration ", p.title);
  Put(25, 33, " ESC to leave ", p.title);
  // The form changes the running node only; QUILLOAK.CNF is left as it is.
  Put(25, 48, " Changes last for this run only ", p.title);
  // Taken once per draw, so all the rows blink by the same state.
  const Conflicts conflicts = CurrentConflicts();
  const auto& keys = KeyTable();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].key.empty()) continue;
    const int row = kFirstRow + static_cast<int>(i);
    Put(row, 3, keys[i].key, p.key);
    Put(row, 10, keys[i].label, p.label);
    // Blinking is one attribute bit added to the value colour, so the colour itself stays the
    // same.
    const uint8_t attr = conflicts.Blinks(keys[i].pair) ? static_cast<uint8_t>(p.value | terminal::kBlinking)
                                                        : p.value;
    PutValue(row, kValueColumn, keys[i].value(), 8, attr);
  }
  const auto& lists = ListTable();
  for (size_t i = 0; i < lists.size(); ++i) {
    const int row = kFirstRow + static_cast<int>(i / 2);
    const bool left = i % 2 == 0;
    Put(row, left ? kRightLabel1 : kRightLabel2, lists[i].label, p.label);
    PutValue(row, left ? kRightValue1 : kRightValue2, lists[i].value(), 6, p.value);
  }
  const auto& texts = TextTable();
  // The +1 rounds up, so an odd number of list entries still keeps its half-filled last row: 28
  // and 27 entries both take 14 rows.
  const int first_text_row = kFirstRow + static_cast<int>((lists.size() + 1) / 2);
  for (size_t i = 0; i < texts.size(); ++i) {
    const int row = first_text_row + static_cast<int>(i);
    Put(row, kRightLabel1, texts[i].label, p.label);
    // The width 79 - 55 = 24 reaches column 78 and leaves the frame at 80 untouched. FormText
    // gives at most 23 characters, so the value fits.
    PutValue(row, kRightValue1, FormText(texts[i].value()), 79 - kRightValue1, p.value);
  }
  // GotoXY takes the column first, unlike Put, which takes the row first.
  console->GotoXY(79, 25);
}

void ChangeSecurity(int delta) {
  call::Session& session = call::CurrentSession();
  // The level belongs to the caller's session, not to the settings, so with nobody online there is
  // nothing to change and the key only beeps.
  if (!terminal::Online()) {
    terminal::Beep();
    return;
  }
  const int level = session.caller.security + delta;
  // The sum is formed as an int and stored only if it fits 16 bits. At 32767 a further +1 leaves
  // the level as it is instead of wrapping to -32768.
  if (level >= -32768 && level <= 32767) session.caller.security = static_cast<int16_t>(level);
}

// The state of the port decides the direction, and the setting is then made to agree with it. The
// form's value also comes from the port.
void ToggleSoftwareFlow() {
  config::Settings& s = S();
  if (platform::SoftwareFlowActive()) {
    platform::SoftwareFlowOff();
    s.xon_xoff = false;
    return;
  }
  // A zero or negative size counts as 1, because a negative number converted to size_t would
  // become enormous. Buffers of 4096 and 2048 give 3072 and 512 in the call below.
  const size_t in = static_cast<size_t>(s.input_buffer > 0 ? s.input_buffer : 1);
  const size_t out = static_cast<size_t>(s.output_buffer > 0 ? s.output_buffer : 1);
  platform::SoftwareFlowOn(in * 3 / 4, out / 4);
  s.xon_xoff = true;
}

void StepInitialRate() {
  config::Settings& s = S();
  // With a carrier up, a new rate would break the connection in progress, so the key does nothing.
  if (platform::CarrierPresent()) return;
  // The second argument is what a rate outside the sequence turns into. With 300 there, 14400
  // becomes 300 and joins the sequence; passing the rate itself would leave it stuck.
  s.baud = NextSteppedRate(s.baud, 300);  // the rates in turn, 57600 back to 300
  platform::SetLine(s.baud, platform::Parity::kNone, 8, 1);
}

void DtrDisconnect() {
  // The form must be drawn between setting the flag and the reset, or TRUE would never be seen.
  // The flag is cleared afterwards and the screen's next draw shows FALSE again.
  dtr_disconnect_shown = true;
  DrawForm();
  ResetModem();
  dtr_disconnect_shown = false;
}

// The next key of the form as a scan code (ESC as kEsc, other plain keys 0xFF);
// 0 when the node is shutting down.
uint8_t NextFormKey() {
  platform::Console* console = platform::CurrentHost().console;
  for (;;) {
    if (platform::ShutdownRequested()) return 0;
    // With a remote caller connected, keys come through the terminal layer, which tells the
    // caller's from the SysOp's. Otherwise the console is read directly. The choice is made anew
    // on each pass, so a caller arriving or leaving switches the source.
    if (platform::CarrierPresent() && !call::CurrentSession().local) {
      bool local = false;
      const uint8_t key = terminal::WaitKey(&local);
      if (platform::ShutdownRequested()) return 0;
      if (!local) {
        if (key == kEsc) return kEsc;
        continue;  // of the caller's keys only ESC counts; a lost carrier reads locally
      }
      // A local 0 announces an extended key; the second read fetches its scan code, which is what
      // KeyTable is searched for.
      if (key == 0) return terminal::WaitKey(&local);
      return key == kEsc ? kEsc : 0xFF;
    }
    if (console && console->KeyReady()) {
      const int key = console->ReadKey();
      if (key == 0) {
        const int scan = console->ReadKey();
        // A negative result means no second code came. It becomes 0xFF, which matches no table
        // entry, so the form is merely redrawn.
        return scan < 0 ? 0xFF : static_cast<uint8_t>(scan);
      }
      return key == kEsc ? kEsc : 0xFF;
    }
    // Waking for the carrier as well lets the loop change to the caller's branch. The one-minute
    // limit only bounds the sleep; when it passes, the loop checks again and waits on.
    platform::WaitUntil(platform::kWaitConsoleKey | platform::kWaitCarrier,
                        platform::CurrentClock().NowMs() + 60'000);
  }
}

}  // namespace

std::string FormText(const std::string& text) {
  // A text of 23 characters is shown whole; from 24 on, the first 20 and three dots are shown,
  // again 23 in all.
  if (text.size() >= 24) return text.substr(0, 20) + "...";
  return text;
}

bool ConfigurationConflict() { return CurrentConflicts().Any(); }

bool ConfigurationKey(uint8_t scan_code) {
  // Searches the hidden entry too, so Ctrl-F4 works though the form does not list it. An unknown
  // code changes nothing and gives false.
  for (const KeyEntry& entry : KeyTable()) {
    if (entry.scan != scan_code) continue;
    entry.act();
    return true;
  }
  return false;
}

void ConfigurationScreen() {
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return;
  // Saved before the first draw, so that the screen the form covers can be put back when it
  // closes.
  const platform::ScreenArea saved = console->SaveArea(1, 1, platform::kScreenRows, platform::kScreenColumns);
  for (;;) {
    DrawForm();
    const uint8_t key = NextFormKey();
    // Shutdown leaves even while settings conflict; only ESC is held back.
    if (key == 0) break;
    if (key == kEsc) {
      // Nothing is undone here: the form is redrawn with the clashing values blinking, and the
      // SysOp has to change one before ESC works.
      if (ConfigurationConflict()) continue;
      break;
    }
    // The result is ignored on purpose, since an unknown key needs no answer beyond the redraw at
    // the top of the loop.
    ConfigurationKey(key);
  }
  console->RestoreArea(saved);
  terminal::SetLocalColour(terminal::kYellow, terminal::kBlack, 0);
  terminal::FlushCaller();
}

}  // namespace qo::node
