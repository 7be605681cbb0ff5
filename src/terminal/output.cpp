// CallerOutput and its local twin, raw bytes to the line with a bounded wait for
// room, the ANSIDELAY pace, ClearScreen with the local status line, and the bell.
#include "terminal/output.h"

#include <string>

#include "call/clock_reading.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "support/text.h"
#include "terminal/charset.h"
#include "terminal/colour.h"
#include "terminal/input.h"

namespace qo::terminal {
namespace {

// Set when a wait for transmit room ran out; cleared as soon as the buffer takes a
// byte again. While set, characters that find no room are given up at once.
bool line_stalled = false;

platform::Console* LocalConsole() { return platform::CurrentHost().console; }

// The transmit loop: queues what the buffer takes, waits for room (bounded) for the
// rest, and retries while the port reports a failure. With needs_carrier the wait
// also ends when the carrier goes; modem commands are sent without one. A wait
// that runs out gives up the rest of the bytes.
void Transmit(std::string_view bytes, bool needs_carrier) {
  if (!platform::PortOpen()) return;
  int64_t deadline = -1;  // set when the buffer first has no room
  while (!bytes.empty()) {
    bool refused = false;
    if (platform::TransmitReady()) {
      const size_t taken = platform::PutChars(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      if (taken > 0) {
        line_stalled = false;
        bytes.remove_prefix(taken);
        deadline = -1;
        continue;
      }
      refused = true;
    }
    // While the node shuts down nothing waits: what does not fit is given up.
    if (platform::ShutdownRequested()) return;
    const int64_t now = platform::CurrentClock().NowMs();
    if (deadline < 0) deadline = now + kTransmitTimeoutMs;
    if (line_stalled || now >= deadline) {
      line_stalled = true;
      return;
    }
    if (needs_carrier && !platform::CarrierPresent()) return;
    if (refused) {
      // Room reported but the put failed: let a millisecond pass before the retry.
      platform::WaitUntil(0, now + 1);
      continue;
    }
    unsigned what = platform::kWaitLineRoom;
    if (needs_carrier) what |= platform::kWaitCarrierLost;
    platform::WaitUntil(what, deadline);
  }
}

// A UTF-8 caller's bytes: the text up to the first byte to translate goes as it is,
// the rest through a buffer of whole characters, so no character is ever split
// between two writes.
void TransmitUtf8(std::string_view text, bool display) {
  size_t first = 0;
  while (first < text.size() && !SentAsGlyph(static_cast<uint8_t>(text[first]), display)) ++first;
  if (first > 0) Transmit(text.substr(0, first), true);
  char buffer[4096];
  size_t used = 0;
  for (size_t i = first; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (used + 3 > sizeof buffer) {
      Transmit(std::string_view(buffer, used), true);
      used = 0;
    }
    if (SentAsGlyph(byte, display)) {
      const std::string_view form = platform::Cp437GlyphUtf8(byte);
      for (char c : form) buffer[used++] = c;
    } else {
      buffer[used++] = static_cast<char>(byte);
    }
  }
  if (used > 0) Transmit(std::string_view(buffer, used), true);
}

void ToLine(std::string_view text, bool display) {
  if (call::CurrentSession().local || !platform::CarrierPresent()) return;
  if (Utf8Line())
    TransmitUtf8(text, display);
  else
    Transmit(text, true);
}

}  // namespace

void CallerOutput(std::string_view text) {
  if (text.empty()) return;
  if (auto* console = LocalConsole()) console->Write(text);
  ToLine(text, false);
}

void CallerDisplayOutput(std::string_view text) {
  if (text.empty()) return;
  if (auto* console = LocalConsole()) console->Write(text);
  ToLine(text, true);
}

void CallerOutput(char ch) { CallerOutput(std::string_view(&ch, 1)); }

void CallerOutputLine(std::string_view text) {
  CallerOutput(text);
  CallerOutput(kLineEnd);
}

void ConsoleOutput(std::string_view text) {
  if (auto* console = LocalConsole()) console->Write(text);
}

void ConsoleOutputLine(std::string_view text) {
  ConsoleOutput(text);
  ConsoleOutput(kLineEnd);
}

void SendByte(uint8_t byte) { Transmit(std::string_view(reinterpret_cast<const char*>(&byte), 1), false); }

void SendString(std::string_view bytes, int char_delay_ms, int final_delay_ms) {
  for (char c : bytes) {
    SendByte(static_cast<uint8_t>(c));
    if (char_delay_ms > 0) PauseMs(char_delay_ms);
  }
  if (final_delay_ms > 0) PauseMs(final_delay_ms);
}

void PauseMs(int64_t ms) {
  if (ms <= 0) return;
  platform::WaitUntil(0, platform::CurrentClock().NowMs() + ms);
}

bool AnsiDelayActive() {
  const config::Settings& settings = config::CurrentSettings();
  return settings.ansi_delay && !settings.direct && call::CurrentSession().connect_rate > 2400 &&
         platform::CarrierPresent();
}

void CallerOutputPaced(std::string_view text) {
  for (char c : text) {
    CallerOutput(c);
    if (AnsiDelayActive()) PauseMs(1);
  }
}

void ClearScreen() {
  call::Session& session = call::CurrentSession();
  CallerOutput(kLineEnd);
  call::ReadClock();
  if (session.terminal_mode != call::kModePlain) {
    SetColour("RESET", "WHITE", "BLACK");
    CallerOutputPaced("\x1b[H\x1b[2J");
  }
  if (Online()) {
    const call::ClockTexts& clock = call::CurrentClockTexts();
    std::string rate = std::to_string(session.connect_rate).substr(0, 5);
    std::string status = support::Trim(session.caller.name);
    status += " Node-";
    status += config::NodeChar(config::CurrentSettings());
    status += " " + clock.date_text + " " + clock.time_text + " " + rate + " { " +
              std::to_string(session.caller.security) + " }";
    ConsoleOutput(status);
    CallerOutput(kLineEnd);
  } else if (auto* console = LocalConsole()) {
    console->Clear();
  }
}

void Beep() {
  if (auto* console = LocalConsole()) console->Beep();
}

}  // namespace qo::terminal
