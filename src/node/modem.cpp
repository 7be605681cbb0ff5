// Talking to the Hayes modem: pacing of command strings, reading and classifying
// its answers, the ten steps of ResetModem, the UART warning box and CommFatal.
#include "node/modem.h"

#include <cmath>

#include "call/session_state.h"
#include "node/lifecycle.h"
#include "node/screens.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::node {
namespace {

constexpr size_t kCommandLimit = 40;
constexpr size_t kAnswerLimit = 80;
constexpr size_t kAnswerLines = 5;
// A modem that never falls quiet (a flood of RING or of noise) still ends a read:
// after this many ticks (about 3 seconds) the answer is taken as it stands.
constexpr int kAnswerTickLimit = 55;

int Unit() { return config::CurrentSettings().modem_delay; }

// Blocks until the tick counter moves on or a byte arrives.
void WaitNextTickOrByte() {
  const int64_t next = platform::Ticks() + 1;
  while (platform::Ticks() < next && !platform::ShutdownEndsWaits()) {
    if (platform::WaitUntil(platform::kWaitLineInput, platform::TicksToMs(next)) != 0) return;
  }
}

// The caller's terminal is given back in its default colours before the line
// drops, not left in the last colour the session set; plain-text callers get no
// sequences.
void ResetCallerColours() {
  if (call::CurrentSession().local || !platform::CarrierPresent()) return;
  if (terminal::ColourSequence("RESET", "WHITE", "BLACK").empty()) return;
  terminal::SendString("\x1b[0m", 0, 0);
  platform::DrainOutput(18);
}

void SwitchOnFlowControl() {
  const config::Settings& s = config::CurrentSettings();
  const size_t in = static_cast<size_t>(s.input_buffer > 0 ? s.input_buffer : 1);
  const size_t out = static_cast<size_t>(s.output_buffer > 0 ? s.output_buffer : 1);
  if (s.xon_xoff) platform::SoftwareFlowOn(in * 3 / 4, out / 4);
  if (s.hw_flow_ctl) platform::HardwareFlowOn(in * 9 / 10, out / 10);
}

void ClearLocalScreen() {
  if (platform::Console* console = platform::CurrentHost().console) console->Clear();
}

void Notice(const std::string& text) {
  if (platform::Console* console = platform::CurrentHost().console) console->Notice(text);
}

}  // namespace

ResultTable BuildResultTable(const config::Settings& settings) {
  ResultTable table = {{{"OK", "0"},
                        {"RING", "2"},
                        {"NOCARRIER", "3"},
                        {"ERROR", "4"},
                        {"NODIALTONE", "6"},
                        {"BUSY", "7"},
                        {"NOANSWER", "8"}}};
  for (int i = 0; i < config::kModemRateCount; ++i) {
    const config::ModemResult& r = settings.modem_results[static_cast<size_t>(i)];
    table[static_cast<size_t>(7 + i)] = ResultEntry{r.text, r.code};
  }
  return table;
}

std::vector<std::string> SplitModemAnswer(std::string_view raw) {
  // Bit 7 goes first, so a CR sent with a parity bit (8Dh) still ends a line.
  std::string answer(raw);
  for (char& c : answer) c = static_cast<char>(c & 0x7F);
  std::vector<std::string> lines;
  size_t i = 0;
  auto is_end = [](char c) { return c == '\r' || c == '\n'; };
  while (i < answer.size() && lines.size() < kAnswerLines) {
    while (i < answer.size() && is_end(answer[i])) ++i;
    if (i >= answer.size()) break;
    std::string line;
    while (i < answer.size() && !is_end(answer[i])) {
      if (line.size() < kAnswerLimit) line.push_back(answer[i]);
      ++i;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The entry (0-based) the answer matches, or -1.
int MatchEntry(const ResultTable& table, const std::vector<std::string>& lines) {
  for (size_t l = 0; l < lines.size() && l < 2; ++l) {
    const std::string& line = lines[l];
    if (line.empty()) continue;
    for (int e = kResultEntries - 1; e >= 0; --e) {
      const ResultEntry& entry = table[static_cast<size_t>(e)];
      if ((!entry.word.empty() && line == entry.word) || (!entry.code.empty() && line == entry.code)) return e;
    }
  }
  return -1;
}

std::string MatchResult(const ResultTable& table, const std::vector<std::string>& lines) {
  const int e = MatchEntry(table, lines);
  return e < 0 ? std::string() : table[static_cast<size_t>(e)].code;
}

void CheckUart(int index) {
  const config::Settings& s = config::CurrentSettings();
  const int base = (index >= 0 && index < config::kPortCount) ? s.com_base[static_cast<size_t>(index)] : 0;
  std::string message;
  if (!platform::UartResponds(base)) {
    message = "No UART found!";
  } else if (!platform::UartKnownToBios(base)) {
    message = "UART not known to BIOS - run BIOSFIX!";
  } else {
    return;
  }
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return;
  const platform::ScreenArea saved = console->SaveArea(23, 1, 25, 80);
  constexpr uint8_t kBoxAttr = terminal::CellAttribute(terminal::kWhite, terminal::kRed);
  Frame(23, 1, 25, 80, true, kBoxAttr);
  const std::string_view title = " *** Async Error *** ";
  terminal::PutLocalText(23, static_cast<int>(40 - title.size() / 2), title, kBoxAttr);
  const std::string blank(78, ' ');
  terminal::PutLocalText(24, 2, blank, kBoxAttr);
  const int col = static_cast<int>(std::lround((80.0 - static_cast<double>(message.size())) / 2.0 + 1.0));
  terminal::PutLocalText(24, col, message, kBoxAttr);
  if (console->IsHeadless()) Notice(" *** Async Error *** " + message);
  terminal::Beep();
  terminal::WaitSeconds(10);
  terminal::PutLocalText(24, 2, blank, kBoxAttr);
  console->RestoreArea(saved);
}

void SendModemString(std::string_view text) {
  const config::Settings& s = config::CurrentSettings();
  if (s.direct || !platform::PortOpen()) return;
  // Emptied before sending, never after: a modem that answers within the pacing
  // delay would lose its answer and get the command again.
  platform::FlushInput();
  terminal::SendString(text.substr(0, kCommandLimit), s.modem_delay, 2 * s.modem_delay);
}

std::string ReadModemAnswer() {
  std::string answer;
  if (!platform::PortOpen()) return answer;
  const int delay = Unit();
  const int limit = delay > 5 ? delay + 3 : 6;
  int idle = 0;
  const int64_t give_up = platform::Ticks() + kAnswerTickLimit;
  while (idle <= limit && platform::Ticks() < give_up && !platform::ShutdownEndsWaits()) {
    if (platform::CharReady()) {
      const char c = static_cast<char>(platform::GetChar());
      if (c != ' ' && answer.size() < kAnswerLimit) answer.push_back(c);
      idle = 0;
    } else {
      ++idle;
    }
    WaitNextTickOrByte();
  }
  platform::FlushInput();
  return answer;
}

// ModemCommand's work, giving the entry matched (-1 for none).
int ModemCommandEntry(std::string_view command, std::string* code) {
  const config::Settings& s = config::CurrentSettings();
  *code = "4";
  const ResultTable table = BuildResultTable(s);
  const std::string_view cut = command.substr(0, kCommandLimit);
  int matched = -1;
  for (int round = 0; round < 2 && matched < 0 && !platform::ShutdownEndsWaits(); ++round) {
    if (cut.size() > 1) SendModemString(cut);
    matched = MatchEntry(table, SplitModemAnswer(ReadModemAnswer()));
  }
  if (matched >= 0) *code = table[static_cast<size_t>(matched)].code;
  platform::FlushInput();
  return matched;
}

std::string ModemCommand(std::string_view command) {
  if (config::CurrentSettings().direct) return {};
  std::string code;
  ModemCommandEntry(command, &code);
  return code;
}

void ResetModem() {
  config::Settings& s = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();
  const int u = s.modem_delay;
  if (!platform::PortOpen()) return;
  // Hanging up: a caller who comes now waits for this node's next wait.
  platform::SetAnswering(platform::Answering::kHold);
  // 1. What is still queued for the caller goes out, and the terminal gets its
  // default colours back.
  terminal::FlushCaller();
  ResetCallerColours();
  const bool initialise = !s.cmdline && !s.init_strings[0].empty() && !s.reset_string.empty();
  // 2. A direct line whose carrier is already gone has nobody left to hang up: the
  // pauses that give a modem time to see DTR drop would only keep the next caller
  // waiting.
  if (s.direct && !platform::CarrierPresent()) {
    platform::SetDtr(false);
    platform::SetDtr(true);
    return;
  }
  terminal::WaitTicks(u, false);
  platform::SetDtr(false);
  terminal::WaitTicks(2 * u, false);
  platform::SetDtr(true);
  terminal::WaitTicks(u, false);
  if (s.direct) return;
  // 3. The line back at BAUD, 8 bits, no parity, for the modem's commands.
  terminal::FlushCaller();
  platform::SetLine(s.baud, platform::Parity::kNone, 8, 1);
  // 4. A modem that kept the carrier after DTR dropped is put in command mode.
  if (platform::CarrierPresent()) {
    terminal::WaitSeconds(3);
    SendModemString("+++");
    terminal::WaitSeconds(3);
  }
  // 5. Hung up by command, also after a local session taken off hook.
  if (platform::CarrierPresent() || (s.off_hook && session.local)) {
    ModemCommand("ATH0\r");
    terminal::WaitTicks(3 * u, false);
  }
  // 6. RESETSTRING.
  if (initialise) {
    ModemCommand(s.reset_string + "\r");
    terminal::WaitTicks(2 * u, false);
  }
  // 7. A node that is ending leaves the modem reset but not made ready.
  if (call::CurrentNode().quit) return;
  // 8. RESTARTCOMM opens the port afresh.
  if (s.restart_comm) ReopenPort();
  // 9. The INIT strings, ready for the next call.
  if (initialise) {
    for (const std::string& init : s.init_strings) {
      if (init.empty()) continue;
      ModemCommand(init + "\r");
      terminal::WaitTicks(2 * u, false);
    }
  }
  // 10. The modem's answers to all this are not a caller's input.
  platform::FlushInput();
}

void ReopenPort() {
  const config::Settings& s = config::CurrentSettings();
  const int index = s.port - 1;
  platform::ClosePort();
  terminal::WaitTicks(s.modem_delay, false);
  const size_t in = static_cast<size_t>(s.input_buffer > 0 ? s.input_buffer : 1);
  const size_t out = static_cast<size_t>(s.output_buffer > 0 ? s.output_buffer : 1);
  if (!platform::OpenPort(index, s.baud, platform::Parity::kNone, 8, 1, in, out) || platform::PortStatus() != 0) {
    const int status = platform::PortStatus();
    ClearLocalScreen();
    Notice("* COMM open error = " + std::to_string(status) + " *\r\n");
    CommFatal();
  }
  SwitchOnFlowControl();
}

void CommFatal() {
  const config::Settings& s = config::CurrentSettings();
  if (platform::PortOpen()) platform::SetDtr(false);
  const int base = platform::PortBase();
  platform::ClosePort();
  if (s.enable_fifo) platform::SetFifo(base, false, 0);
  (void)platform::CurrentFiles().ChangeDirectory(call::CurrentNode().start_directory);
  call::FlagRemovingExit(0);
}

}  // namespace qo::node
