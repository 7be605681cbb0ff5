// WaitKey and the key primitives under it: both key sources polled alike, the
// keyboard time-out counted in clock minutes, the "~" chat key, line noise after a
// hang-up dropped, a caller's cursor-key sequences taken whole and a lone LF on a
// socket line taken as Enter. Every wait blocks in the wait primitive until a key,
// a carrier change, the next minute boundary or a SysOp's message.
#include "terminal/input.h"

#include <deque>
#include <string>
#include <utility>

#include "call/clock_reading.h"
#include "call/hooks.h"
#include "call/node_state.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "platform/change_watch.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/key_decoder.h"
#include "platform/signals.h"
#include "support/log.h"
#include "terminal/caller_keys.h"
#include "terminal/charset.h"
#include "terminal/output.h"

namespace qo::terminal {
namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kReturn = 13;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kDelete = 127;

// What the caller's line gave beyond its bytes: the bytes read after an ESC that
// began no sequence (the next keys), and the scan code of the last key when it was
// a whole cursor-key sequence.
struct CallerLineKeys {
  std::deque<uint8_t> held;
  uint8_t last_scan = 0;
};
CallerLineKeys& LineKeys() {
  static CallerLineKeys keys;
  return keys;
}

platform::Console* LocalConsole() { return platform::CurrentHost().console; }

std::function<void(uint8_t)>& SysopKeyHandler() {
  static std::function<void(uint8_t)> handler;
  return handler;
}

bool LineByteWaiting() { return !LineKeys().held.empty() || (platform::PortOpen() && platform::CharReady()); }

bool LocalKeyWaiting() {
  platform::Console* console = LocalConsole();
  if (!console) return false;
  if (console->KeyReady()) return true;
  return (platform::ReadyNow(platform::kWaitConsoleKey) & platform::kWaitConsoleKey) != 0;
}

// A received byte; with 7 data bits the eighth bit is not data.
uint8_t ReadLineByte() {
  std::deque<uint8_t>& held = LineKeys().held;
  if (!held.empty()) {
    const uint8_t byte = held.front();
    held.pop_front();
    return byte;
  }
  uint8_t byte = platform::GetChar();
  if (platform::LineHasParity()) byte &= 0x7F;
  return byte;
}

// Waits a moment for the rest of a sequence; false when nothing more came.
bool LineByteWithin(int64_t ms) {
  const int64_t deadline = platform::CurrentClock().NowMs() + ms;
  while (!LineByteWaiting()) {
    if (!platform::CarrierPresent() || platform::CurrentClock().NowMs() >= deadline) return false;
    platform::WaitUntil(platform::kWaitLineInput | platform::kWaitCarrierLost, deadline);
  }
  return true;
}

// A UTF-8 caller's character, from its first byte: its CP437 byte; or 0 as a key of
// no use (`*whole` set, no scan code) when CP437 has none or the bytes are no
// character. A byte that breaks a sequence off is held as the next key, and the
// rest of a character is waited for only briefly, so a cut-off one never holds the
// input up.
uint8_t ReadTypedCharacter(uint8_t first, bool* whole) {
  platform::Utf8Decoder decoder;
  char32_t cp = 0;
  uint8_t byte = first;
  *whole = true;
  for (;;) {
    switch (platform::DecodeUtf8Byte(decoder, byte, &cp)) {
      case platform::Utf8Result::kCharacter: {
        const int ch = TypedCp437(cp);
        if (ch < 0) return 0;
        *whole = false;
        return static_cast<uint8_t>(ch);
      }
      case platform::Utf8Result::kBroken: return 0;
      case platform::Utf8Result::kBrokenAgain: LineKeys().held.push_front(byte); return 0;
      case platform::Utf8Result::kMore: break;
    }
    if (!LineByteWithin(platform::kEscapeTimeoutMs)) return 0;
    byte = ReadLineByte();
  }
}

// One key from the caller's line, a byte being there: the byte; or 0 for a whole
// cursor or editing key sequence (`*whole` set, its scan code in last_scan, 0 for
// a key of no use here). A terminal sends such a sequence in one piece, so an ESC
// that nothing follows at once is the ESC key. On a socket or stdio line a LF that
// follows no CR is Enter: raw TCP clients and some telnet clients end lines so.
uint8_t ReadLineKey(bool* whole) {
  CallerLineKeys& keys = LineKeys();
  keys.last_scan = 0;
  *whole = false;
  const uint8_t first = ReadLineByte();
  bool& cr_before = call::CurrentSession().caller_sent_cr;
  const bool after_cr = cr_before;
  cr_before = first == kReturn;
  if (first == kLineFeed && !after_cr && !platform::LineHasOwnRate()) return kReturn;
  if (first >= 0x80 && Utf8Line()) return ReadTypedCharacter(first, whole);
  if (first != kEscape) return first;
  std::string bytes(1, static_cast<char>(kEscape));
  for (;;) {
    const CallerSequence m = MatchCallerSequence(bytes);
    if (m.state == SequenceState::kComplete) {
      keys.last_scan = m.scan;
      *whole = true;
      return 0;
    }
    if (m.state == SequenceState::kNotOne || !LineByteWithin(platform::kEscapeTimeoutMs)) break;
    bytes.push_back(static_cast<char>(ReadLineByte()));
  }
  for (size_t i = bytes.size(); i-- > 1;) keys.held.push_front(static_cast<uint8_t>(bytes[i]));
  return kEscape;
}

// With the line's input: what an ESC held back goes too. Whether the last byte was
// a CR is kept, so the LF of a CR LF that comes later is still no second Enter.
void DropHeldLineBytes() { LineKeys().held.clear(); }

uint8_t ReadLocalKey() {
  const int key = LocalConsole() ? LocalConsole()->ReadKey() : -1;
  return key < 0 ? 0 : static_cast<uint8_t>(key);
}

// Bytes received while no carrier is present are line noise after a hang-up.
void DropLineNoise() {
  if (LineByteWaiting() && !platform::CarrierPresent()) {
    DropHeldLineBytes();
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
  bool message = false;
  platform::WaitUntilOrWritten(what, call::CurrentNode().message_watch, deadline, &message);
  if (message) {
    if (const auto& message_arrived = call::CurrentHooks().message_arrived) message_arrived();
  }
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
  LineKeys().last_scan = 0;
  const bool byte_waiting = LineByteWaiting();
  bool whole = false;
  const uint8_t byte = byte_waiting ? ReadLineKey(&whole) : 0;
  if (LocalKeyWaiting()) {
    session.last_key_local = true;
    LineKeys().last_scan = 0;
    return {true, ReadLocalKey(), true};
  }
  if (byte_waiting) {
    session.last_key_local = false;
    return {true, byte, false};
  }
  return {};
}

uint8_t CallerScanCode() { return LineKeys().last_scan; }

bool CallerByteWaiting() { return LineByteWaiting(); }

uint8_t ReadCallerKey() {
  call::CurrentSession().last_key_local = false;
  bool whole = false;
  return ReadLineKey(&whole);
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
        bool whole = false;
        const uint8_t key = ReadLineKey(&whole);
        if (whole && LineKeys().last_scan == 0) continue;  // a key of no use here
        return key;
      }
      if (LocalKeyWaiting()) {
        LineKeys().last_scan = 0;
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
      const int minute = platform::MinuteOfDay();
      WaitForInputOrMinute();
      if (platform::MinuteOfDay() != minute) {
        if (const auto& minute_passed = call::CurrentHooks().minute_passed) minute_passed();
      }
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
  } else if (key == 0 && CallerScanCode() != 0) {
    *extended = true;  // a caller's cursor key: never a SysOp key, never a letter
  }
  return key;
}

uint8_t GetEditKey(uint8_t* scan) {
  *scan = 0;
  for (;;) {
    bool extended = false;
    const uint8_t key = WaitPromptKey(&extended);
    if (!Online()) return key;
    if (extended) {
      if (CallerScanCode() == 0) continue;  // the SysOp's key, handled
      *scan = CallerScanCode();
      return 0;
    }
    // Today's telnet clients and terminals send DEL for the Backspace key.
    if (key == kDelete) return kBackspace;
    // A UTF-8 caller's typed character (the line gives only characters CP437 has).
    if (key >= 0x80 && Utf8Line() && !call::CurrentSession().last_key_local) return key;
    if (key == 8 || key == 9 || key == 10 || key == 13 || key == 27 || (key >= 32 && key <= 126)) return key;
  }
}

uint8_t GetKey() {
  for (;;) {
    uint8_t scan = 0;
    const uint8_t key = GetEditKey(&scan);
    if (scan == 0 || !Online()) return key;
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
  DropHeldLineBytes();
  platform::FlushInput();
}

uint8_t StandardInputChar() {
  call::Session& session = call::CurrentSession();
  LineKeys().last_scan = 0;
  while (Online()) {
    if (LocalKeyWaiting()) {
      session.last_key_local = true;
      return ReadLocalKey();
    }
    if (LineByteWaiting()) {
      session.last_key_local = false;
      bool whole = false;
      return ReadLineKey(&whole);  // 0 for a cursor key's sequence, taken whole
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
