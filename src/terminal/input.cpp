// WaitKey and the key primitives under it: both key sources polled alike, the
// keyboard time-out counted in clock minutes, the "~" chat key, line noise after a
// hang-up dropped. Every wait blocks in the wait primitive until a key, a carrier
// change or the next minute boundary.
#include "terminal/input.h"

#include <string>
#include <utility>

#include "call/clock_reading.h"
#include "call/hooks.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "support/log.h"
#include "terminal/output.h"

namespace qo::terminal {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDelete = 127;

platform::Console* LocalConsole() { return platform::CurrentHost().console; }

std::function<void(uint8_t)>& SysopKeyHandler() {
  static std::function<void(uint8_t)> handler;
  return handler;
}

bool LineByteWaiting() { return platform::PortOpen() && platform::CharReady(); }

bool LocalKeyWaiting() {
  platform::Console* console = LocalConsole();
  if (!console) return false;
  if (console->KeyReady()) return true;
  return (platform::ReadyNow(platform::kWaitConsoleKey) & platform::kWaitConsoleKey) != 0;
}

// A received byte; with 7 data bits the eighth bit is not data.
uint8_t ReadLineByte() {
  uint8_t byte = platform::GetChar();
  if (platform::LineHasParity()) byte &= 0x7F;
  return byte;
}

uint8_t ReadLocalKey() {
  const int key = LocalConsole() ? LocalConsole()->ReadKey() : -1;
  return key < 0 ? 0 : static_cast<uint8_t>(key);
}

// Bytes received while no carrier is present are line noise after a hang-up.
void DropLineNoise() {
  if (LineByteWaiting() && !platform::CarrierPresent()) {
    platform::FlushInput();
    platform::FlushOutput();
  }
}

bool TimeoutApplies() {
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();
  return settings.kbd_timer > 0 && !session.local && !session.sysop_rights &&
         !config::PassesLevels(settings.no_timers, session.caller.security, false);
}

// The wait for any input, a lost carrier or the next minute boundary of the clock
// (when the idle minutes and the event hour are looked at again).
void WaitForInputOrMinute() {
  const platform::LocalTime t = platform::Now();
  const int64_t to_next_minute = (60 - t.second) * 1000 - t.hundredths * 10;
  int64_t deadline = platform::CurrentClock().NowMs() + (to_next_minute > 10 ? to_next_minute : 10);
  const int64_t logon_deadline = call::CurrentSession().logon_deadline_ms;
  if (logon_deadline > 0 && logon_deadline < deadline) deadline = logon_deadline;
  unsigned what = platform::kWaitLineInput | platform::kWaitConsoleKey;
  // Asked for even when the carrier is already gone: a hang-up noticed since the
  // caller last looked at Online (a closed connection is seen while the line is
  // pumped) must end the wait at once, not at the minute.
  if (!call::CurrentSession().local) what |= platform::kWaitCarrierLost;
  platform::WaitUntil(what, deadline);
}

void WarnIdleCaller() {
  CallerOutputLine();
  CallerOutputLine("You must press a key within 60 seconds");
  for (int i = 0; i < 3; ++i) {
    if (i > 0) PauseMs(1);
    SendByte(7);
  }
}

void DisconnectIdleCaller(int minutes) {
  CallerOutputLine("You have left the keyboard unattended for " + std::to_string(minutes) + " minutes");
  CallerOutputLine("Thank you for calling ...");
  support::LogLine("  # keyboard disconnect #");
  if (const auto& hang_up = call::CurrentHooks().hang_up) hang_up();
}

bool LogonTimeIsUp() {
  const call::Session& session = call::CurrentSession();
  return session.logon_deadline_ms > 0 && !session.local &&
         platform::CurrentClock().NowMs() >= session.logon_deadline_ms;
}

void DisconnectSlowLogon() {
  call::CurrentSession().logon_deadline_ms = 0;
  CallerOutputLine();
  CallerOutputLine("Sorry, the time to log on has run out - please call again.");
  support::LogLine("  # log-on time limit #");
  if (const auto& hang_up = call::CurrentHooks().hang_up) hang_up();
}

}  // namespace

bool Online() {
  if (platform::ShutdownRequested()) return false;
  return call::CurrentSession().local || platform::CarrierPresent();
}

PolledKey PollAnyKey() {
  call::Session& session = call::CurrentSession();
  const bool byte_waiting = LineByteWaiting();
  const uint8_t byte = byte_waiting ? ReadLineByte() : 0;
  if (LocalKeyWaiting()) {
    session.last_key_local = true;
    return {true, ReadLocalKey(), true};
  }
  if (byte_waiting) {
    session.last_key_local = false;
    return {true, byte, false};
  }
  return {};
}

uint8_t PollKey() { return PollAnyKey().key; }

uint8_t WaitKey(bool* local) {
  call::Session& session = call::CurrentSession();
  if (local) *local = false;
  bool restart = true;
  while (restart) {
    restart = false;
    const int start = call::ReadClockMinute();
    bool warned = false;
    DropLineNoise();
    while (Online()) {
      if (LogonTimeIsUp()) {
        DisconnectSlowLogon();
        return 0;
      }
      int waited = call::ReadClockMinute() - start;
      if (waited < 0) waited += 1440;
      if (TimeoutApplies()) {
        const int limit = config::CurrentSettings().kbd_timer;
        if (waited >= limit && !warned) {
          warned = true;
          WarnIdleCaller();
        }
        if (waited > limit) {
          DisconnectIdleCaller(limit);
          // Even a carrier that survives the hang-up ends this wait.
          return 0;
        }
      }
      DropLineNoise();
      if (LineByteWaiting()) {
        session.last_key_local = false;
        return ReadLineByte();
      }
      if (LocalKeyWaiting()) {
        const uint8_t key = ReadLocalKey();
        session.last_key_local = true;
        if (key == '~' && !session.in_chat) {
          if (const auto& start_chat = call::CurrentHooks().start_chat) start_chat();
          restart = true;
          break;
        }
        if (local) *local = true;
        return key;
      }
      WaitForInputOrMinute();
    }
  }
  return 0;
}

uint8_t WaitPromptKey(bool* extended) {
  bool local = false;
  const uint8_t key = WaitKey(&local);
  *extended = false;
  if (local && key == 0) {
    *extended = true;
    TakeExtendedKey();
  }
  return key;
}

uint8_t GetKey() {
  for (;;) {
    bool extended = false;
    const uint8_t key = WaitPromptKey(&extended);
    if (!Online()) return key;
    if (extended) continue;
    // Today's telnet clients and terminals send DEL for the Backspace key.
    if (key == kDelete) return kBackspace;
    if (key == 8 || key == 9 || key == 10 || key == 13 || key == 27 || (key >= 32 && key <= 126)) return key;
  }
}

char FilterChar(char ch) {
  const auto c = static_cast<uint8_t>(ch);
  if ((c >= 8 && c <= 10) || c == 13 || c == 27 || (c >= 32 && c <= 126)) return ch;
  return '*';
}

std::string FilterForCaller(std::string text) {
  const call::Session& s = call::CurrentSession();
  if (s.even_parity || s.terminal_mode == call::kModeNaplps)
    for (char& c : text) c = FilterChar(c);
  return text;
}

void FlushCaller() {
  platform::DrainOutput(1092);
  platform::FlushInput();
}

uint8_t StandardInputChar() {
  call::Session& session = call::CurrentSession();
  while (Online()) {
    if (LocalKeyWaiting()) {
      session.last_key_local = true;
      return ReadLocalKey();
    }
    if (LineByteWaiting()) {
      session.last_key_local = false;
      return ReadLineByte();
    }
    WaitForInputOrMinute();
  }
  return 0;
}

bool InputWaiting() { return LineByteWaiting() || LocalKeyWaiting(); }

bool InputBuffered() {
  platform::Console* console = LocalConsole();
  return platform::InputPending() > 0 || (console && console->KeyReady());
}

void TakeExtendedKey() {
  if (!LocalKeyWaiting()) return;
  const uint8_t scan_code = ReadLocalKey();
  // Copied: the handler may install another (a screen of its own).
  if (auto handler = SysopKeyHandler()) handler(scan_code);
}

void SetSysopKeyHandler(std::function<void(uint8_t scan_code)> handler) { SysopKeyHandler() = std::move(handler); }

}  // namespace qo::terminal
