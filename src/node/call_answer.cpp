// The wait for a call with its ring rules and local keys, the local session start,
// and ConnectCall's rate table, greeting and terminal choice.
#include "node/call_answer.h"

#include <string>

#include "call/clock_reading.h"
#include "call/session_state.h"
#include "node/config_screen.h"
#include "node/interface_file.h"
#include "node/lifecycle.h"
#include "node/modem.h"
#include "node/screens.h"
#include "node/timed_event.h"
#include "node/waiting_screen.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "support/log.h"
#include "support/numbers.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::node {
namespace {

constexpr uint8_t kEsc = 27;
constexpr int kSecondsPerDay = 86400;
// The ring indicator is a modem line the wait cannot sleep on everywhere; with
// RINGPIN the wait looks at it at least this often.
constexpr int64_t kRingPinPollMs = 100;

platform::Console* LocalConsole() { return platform::CurrentHost().console; }

int SecondsOfDay(const platform::LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

void ClearLocalScreen() {
  if (platform::Console* console = LocalConsole()) console->Clear();
}

platform::Parity SessionParity() {
  return call::CurrentSession().even_parity ? platform::Parity::kEven : platform::Parity::kNone;
}

void SetSessionLine(int32_t port_rate) {
  if (port_rate <= 0) return;  // no rate to set: the line stays as found
  platform::SetLine(port_rate, SessionParity(), call::CurrentSession().data_bits, 1);
}

// The waiting loop's own memory.
struct Waiting {
  std::optional<int> previous_ring;  // seconds of the day
  int redraw_minute = 0;
};

void NoteMinute(Waiting& w) { w.redraw_minute = platform::MinuteOfDay(); }

// One local key of the waiting screen; true when it started a local session.
bool LocalKey(Waiting& w) {
  platform::Console* console = LocalConsole();
  const config::Settings& s = config::CurrentSettings();
  const int key = console->ReadKey();
  if (key == kEsc) {
    StartLocalSession();
    return true;
  }
  if (key == '?') {
    InformationScreen();
    ClearLocalScreen();
    DrawWaitingScreen(false);
    NoteMinute(w);
    return false;
  }
  if (key == 0) {
    if (console->ReadKey() == platform::scan::kF1) {
      ConfigurationScreen();
      DrawWaitingScreenMoved();
      NoteMinute(w);
      w.previous_ring.reset();
    }
    return false;
  }
  if (s.save_scrn) DrawWaitingScreen(false);
  NoteMinute(w);
  return false;
}

// True when the modem (or the ring indicator) reported a ring.
constexpr int64_t kInterfacePollMs = 5000;

bool RingSeen() {
  if (config::CurrentSettings().ring_pin) return platform::RingEnded();
  bool ring = false;
  // A few answers at a time, so a modem that never stops talking cannot keep the
  // local keys waiting; the wait comes straight back for the rest.
  for (int answers = 0;
       answers < 5 && platform::PortOpen() && platform::CharReady() && !platform::ShutdownRequested(); ++answers) {
    if (ModemCommand("") == "2") ring = true;
    platform::FlushInput();
  }
  return ring;
}

// Blocks until a local key, a received byte (a ring, a direct caller), the next
// minute boundary (event and redraw checks) or, with RINGPIN, the next look at RI.
void WaitForSomething() {
  const config::Settings& s = config::CurrentSettings();
  const platform::LocalTime t = platform::Now();
  int64_t wait_ms = (60 - t.second) * 1000 - t.hundredths * 10;
  if (wait_ms < 10) wait_ms = 10;
  if (s.ring_pin && !s.direct && wait_ms > kRingPinPollMs) wait_ms = kRingPinPollMs;
  // With CHECKAPI the interface file is looked at every few seconds.
  if (s.check_api && wait_ms > kInterfacePollMs) wait_ms = kInterfacePollMs;
  unsigned what = platform::kWaitConsoleKey | platform::kWaitLineInput | platform::kWaitLineLost;
  if (s.direct) what |= platform::kWaitCarrier;
  platform::WaitUntil(what, platform::CurrentClock().NowMs() + wait_ms);
}

}  // namespace

RingWindow RingWindowOf(const config::Settings& settings) {
  if (settings.between_rings == -1) return RingWindow{7, 60};
  return RingWindow{settings.between_rings, settings.between_rings + 3};
}

bool RingAnswered(const config::Settings& settings, std::optional<int> previous_ring_seconds, int now_seconds) {
  if (settings.between_rings == -1 && !settings.ring_back) return true;
  if (!previous_ring_seconds) return false;
  int since = now_seconds - *previous_ring_seconds;
  if (since < 0) since += kSecondsPerDay;
  const RingWindow window = RingWindowOf(settings);
  return since > window.start && since < window.end;
}

void StartLocalSession() {
  const config::Settings& s = config::CurrentSettings();
  call::Session& session = call::CurrentSession();
  session.local = true;
  session.caller.ansi = session.terminal_mode != call::kModePlain;
  session.connect_rate = s.baud;
  terminal::WaitTicks(s.modem_delay, false);
  if (s.off_hook && !s.direct) {
    SendModemString("ATM0D;\r");
    terminal::WaitTicks(s.modem_delay, false);
  }
}

CallStart WaitForCall() {
  // A listening line takes a caller only now, so none lands in a hang-up; from the
  // moment the wait ends the node is busy with whoever it serves.
  struct AnsweringScope {
    AnsweringScope() { platform::SetAnswering(platform::Answering::kTake); }
    ~AnsweringScope() { platform::SetAnswering(platform::Answering::kBusy); }
  } answering;
  call::NodeState& node = call::CurrentNode();
  const config::Settings& s = config::CurrentSettings();
  call::Session& session = call::CurrentSession();
  Waiting w;
  terminal::SetLocalColour(terminal::kLightGrey, terminal::kBlack, 0);
  ClearLocalScreen();
  DrawWaitingScreen(false);
  NoteMinute(w);
  for (;;) {
    if (platform::ShutdownRequested()) return CallStart::kShutdown;
    // A device that went away is opened again, or the node ends (CommFatal).
    if (platform::PortLost()) ReopenPort();
    // 1. The daily event.
    if (EventCheck(call::ReadClock())) {
      const call::ClockTexts& clock = call::CurrentClockTexts();
      support::LogLine("* EVENT Called - " + clock.date_text + " " + clock.time_text + " *");
      support::LogLine("");
      // A listening line takes nobody while the program runs, or the caller would
      // get its screen and keyboard: whoever connects meanwhile goes to another
      // node or reads the busy text.
      platform::SetAnswering(platform::Answering::kBusy);
      RunEvent();
      platform::SetAnswering(platform::Answering::kTake);
      DrawWaitingScreen(false);
      w.previous_ring.reset();
      platform::FlushInput();
    }
    // Between calls a SysOp's script may leave commands in the interface file.
    if (ProcessWaitingInterfaceFile()) DrawWaitingScreen(false);
    // 2. A caller on a direct line is there once connected.
    if (s.direct && (platform::CarrierPresent() || platform::CharReady())) return CallStart::kDirect;
    // 3. Command-line mode serves its one session.
    if (node.command_line_mode) {
      if (node.terminal_word == "LOCAL") {
        StartLocalSession();
        node.terminal_word.clear();
        return CallStart::kLocal;
      }
      terminal::WaitTicks(s.modem_delay, false);
      if (node.terminal_word.empty() && session.local) {
        session.local = false;
        node.quit = true;
      }
      return CallStart::kCommandLine;
    }
    // 4. The periodic check.
    int passed = platform::MinuteOfDay() - w.redraw_minute;
    if (passed < 0) passed += 1440;
    if (passed > 1) {
      if (s.save_scrn) DrawWaitingScreen(false);
      NoteMinute(w);
      w.previous_ring.reset();
    }
    // 5. The local keyboard.
    platform::Console* console = LocalConsole();
    if (console && console->KeyReady() && LocalKey(w)) return CallStart::kLocal;
    // 6 and 7. Rings and the answer.
    if (!s.direct && RingSeen()) {
      DrawWaitingScreen(true);
      const int now = SecondsOfDay(call::ReadClock());
      const bool answer = RingAnswered(s, w.previous_ring, now);
      w.previous_ring = now;
      if (answer) {
        terminal::WaitSeconds(1);
        SendModemString(s.answer_string + "\r");
        terminal::WaitSeconds(1);
        return CallStart::kAnswered;
      }
    }
    // 8. Nothing more to do: a key already typed is taken at once, else the node
    // waits for a byte, a key or the next minute.
    if (console && console->KeyReady()) continue;
    WaitForSomething();
  }
}

int32_t PortRateForConnect(int rate, int32_t baud, bool lock_baud) {
  if (rate < 0 || rate >= config::kModemRateCount) return baud;
  const int32_t connect = config::kModemRates[static_cast<size_t>(rate)];
  const bool between_9600_and_19200 = rate == config::kMdm12000 || rate == config::kMdm14400 ||
                                      rate == config::kMdm16800;
  if (!lock_baud) return between_9600_and_19200 ? 19200 : connect;
  if (rate == config::kMdm300) return baud;
  if (between_9600_and_19200) return baud > 9600 ? baud : 19200;
  return baud > connect ? baud : connect;
}

int32_t NextSteppedRate(int32_t rate, int32_t baud) {
  switch (rate) {
    case 300: return 1200;
    case 1200: return 2400;
    case 2400: return 9600;
    case 9600: return 19200;
    case 19200: return 38400;
    case 38400: return 57600;
    case 57600: return 300;
    default: return baud;
  }
}

namespace {

void Greet() {
  const config::Settings& s = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();
  terminal::CallerOutputLine();
  terminal::CallerOutputLine(std::string("NODE-") + call::CurrentNode().node_char + " Connected at " +
                             std::to_string(session.connect_rate) + " Baud, " + std::to_string(session.data_bits) +
                             " data bits, " + (session.even_parity ? "E" : "N") + " Parity");
  std::string name;
  for (char c : s.bbs_name) name.push_back(terminal::FilterChar(c));
  terminal::CallerOutputLine("Welcome to the " + name);
  terminal::CallerOutputLine(kReleaseLine);
}

void ShowChoiceMenu() {
  const config::Settings& s = config::CurrentSettings();
  if (!s.ask_ansi) {
    terminal::CallerOutput("Press ENTER to start BBS");
    return;
  }
  const std::string indent(13, ' ');
  terminal::CallerOutputLine("Do you wish: (1) NO color");
  terminal::CallerOutputLine(indent + "(2) ANSI color");
  if (s.ask_rip) terminal::CallerOutputLine(indent + "(3) RIP graphics");
  if (s.ask_big) terminal::CallerOutputLine(indent + "(4) BIG graphics");
  if (s.ask_condor) terminal::CallerOutputLine(indent + "(5) CONDOR graphics");
  if (s.ask_naplps) terminal::CallerOutputLine(indent + "(6) NAPLPS graphics");
  terminal::CallerOutputLine();
  terminal::CallerOutput("Your choice?  ");
}

bool ValidChoice(uint8_t key) {
  const config::Settings& s = config::CurrentSettings();
  if (!s.ask_ansi) return key == '\r';
  switch (key) {
    case '1':
    case '2': return true;
    case '3': return s.ask_rip;
    case '4': return s.ask_big;
    case '5': return s.ask_condor;
    case '6': return s.ask_naplps;
    default: return false;
  }
}

// The next key from the caller; local keys are not the caller's answer.
uint8_t CallerKey() {
  for (;;) {
    bool local = false;
    const uint8_t key = terminal::WaitKey(&local);
    if (!platform::CarrierPresent() || platform::ShutdownRequested()) return 0;
    if (!local && terminal::CallerScanCode() == 0) return key;  // a cursor key is no choice
  }
}

constexpr int kMostChoiceKeys = 10;

// The terminal choice with its parity switch and rate stepping.
char TerminalChoice(bool rate_known) {
  const config::Settings& s = config::CurrentSettings();
  call::Session& session = call::CurrentSession();
  // A caller who keeps sending wrong keys must not hold the node: after this many
  // keys the question takes its default answer.
  int keys_left = kMostChoiceKeys;
  while (platform::CarrierPresent() && !platform::ShutdownRequested()) {
    // Only a wrong key counts as a try: the parity switch shows the menu again on
    // the new line format without bringing the rate stepping nearer.
    for (int tries = 0; tries < 2;) {
      ShowChoiceMenu();
      terminal::FlushCaller();
      const uint8_t key = CallerKey();
      if (!platform::CarrierPresent() || platform::ShutdownRequested()) return 0;
      if (--keys_left < 0) {
        const char answer = s.ask_ansi ? '1' : '\r';
        if (answer != '\r') terminal::CallerOutput(answer);
        terminal::CallerOutputLine();
        return answer;
      }
      // A top-bit byte is a 7E1 terminal's only on a line with a rate of its own; a
      // telnet, TCP or stdio caller's "é" is a character, and a wrong key here.
      if ((key & 0x80) && platform::LineHasOwnRate()) {
        const bool to_seven = session.data_bits == 8;
        session.data_bits = to_seven ? 7 : 8;
        session.even_parity = to_seven;
        SetSessionLine(session.port_rate);
        continue;
      }
      if (ValidChoice(key)) {
        if (key != '\r') terminal::CallerOutput(static_cast<char>(key));
        terminal::CallerOutputLine();
        return static_cast<char>(key);
      }
      terminal::CallerOutputLine();
      ++tries;
    }
    // A telnet, TCP or stdio caller gets the bytes at any rate: stepping would only
    // change the rate reported (and with ALLOW300=N refuse the caller at 300).
    if (!rate_known && !s.lock_baud && platform::LineHasOwnRate()) {
      session.port_rate = NextSteppedRate(session.port_rate, s.baud);
      session.connect_rate = session.port_rate;
      SetSessionLine(session.port_rate);
    }
  }
  return 0;
}

}  // namespace

char ConnectCall() {
  call::NodeState& node = call::CurrentNode();
  const config::Settings& s = config::CurrentSettings();
  call::Session& session = call::CurrentSession();
  const int u = s.modem_delay;
  // 1. A command-line caller who is gone ends the run.
  if (node.command_line_mode && !session.local && !platform::CarrierPresent()) {
    node.quit = true;
    return 0;
  }
  // 2. The rate as the port has it, and 8 bits without parity unless a buzz-back
  // caller's settings stand.
  if (platform::PortOpen()) session.port_rate = platform::GetLine().rate;
  session.connect_rate = session.port_rate;
  if (!session.buzz_back_pending) {
    session.data_bits = 8;
    session.even_parity = false;
  }
  bool rate_known = false;
  if (session.local && !node.command_line_mode) {
    // 3. A local session runs at BAUD.
    session.port_rate = s.baud;
    session.connect_rate = s.baud;
    SetSessionLine(s.baud);
    ClearLocalScreen();
    return 0;
  }
  if (node.command_line_mode) {
    // 4. A handed-over caller's rate is the first command-line word.
    const std::string first = node.parameters.empty() ? std::string() : node.parameters.front();
    // Read as a 32-bit number: a handed-over caller at 38400 or 57600 keeps the rate
    // (a 16-bit reading would make those -1, "not a number").
    const int32_t rate = support::TextToLong(first);
    session.connect_rate = rate >= 0 ? rate : -1;
    session.port_rate = s.lock_baud ? s.baud : session.connect_rate;
    SetSessionLine(session.port_rate);
    if (session.local) {
      ClearLocalScreen();
      return 0;
    }
  } else if (s.direct) {
    session.connect_rate = s.baud;
    session.port_rate = s.baud;
    SetSessionLine(s.baud);
  } else {
    // 5. The modem's connect answer.
    terminal::WaitTicks(180, true);
    std::string code;
    const int entry = ModemCommandEntry("", &code);
    if (entry >= kFirstConnectEntry) {
      const int rate = entry - kFirstConnectEntry;
      rate_known = true;
      session.connect_rate = config::kModemRates[static_cast<size_t>(rate)];
      session.port_rate = PortRateForConnect(rate, s.baud, s.lock_baud);
    }
    SetSessionLine(session.port_rate);
    terminal::WaitTicks(2 * u, false);
  }
  // 6. A second for the line to settle, then a clean screen and no stale input.
  if (!session.local) terminal::WaitSeconds(1);
  ClearLocalScreen();
  platform::FlushInput();
  // 7 and 8. A caller still there is greeted and asked for a terminal.
  if (!platform::CarrierPresent()) return 0;
  Greet();
  return TerminalChoice(rate_known);
}

}  // namespace qo::node
