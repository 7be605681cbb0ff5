// The SysOp function keys: time and level changes that last for this session only
// (the level bump is taken off before the record is saved), availability, hang-up.
#include "session/sysop_keys.h"

#include <string>

#include "call/console_state.h"
#include "call/hooks.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/host.h"
#include "session/time_accounting.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::session {
namespace {

// The text at the start of local line 1 for `units` delay units, then the line as
// it was; keys typed meanwhile are thrown away.
void Feedback(const std::string& text, int units) {
  platform::Console* console = platform::CurrentHost().console;
  // With no local console the call returns at once, so the key's effect stands but there is
  // neither text nor delay.
  if (!console) return;
  // The whole row is saved before the text goes over it; RestoreArea below depends on this copy.
  const platform::ScreenArea saved = console->SaveArea(1, 1, 1, platform::kScreenColumns);
  terminal::PutLocalText(1, 1, text, config::CurrentSettings().color ? terminal::kLightRed : terminal::kLightGrey);
  terminal::WaitTicks(units, false);
  console->RestoreArea(saved);
  while (console->KeyReady()) console->ReadKey();
}

void TimeFeedback() {
  if (call::CurrentSession().sysop_rights) {
    Feedback("UNLIMITED time available  ", 4);
  } else {
    // Runs before MinutesLeft() so that the figure is worked out from refreshed used minutes.
    UpdateMinutesUsed();
    Feedback(std::to_string(MinutesLeft()) + " minutes available  ", 4);
  }
}

void LevelFeedback() { Feedback(std::to_string(call::CurrentSession().caller.security) + " security level  ", 2); }

// Moves the level and the bump by the same amount, so security minus security_bump stays the level
// held without these keys. There is no range check here: callers must keep both sums within
// int16_t.
void Bump(int levels) {
  call::Session& s = call::CurrentSession();
  s.caller.security = static_cast<int16_t>(s.caller.security + levels);
  s.security_bump = static_cast<int16_t>(s.security_bump + levels);
}

// Carries an F1 press from the key handler, which returns nothing, to whoever polls TakeF1Press().
bool f1_pressed = false;

}  // namespace

void InstallSysopKeys() {
  terminal::SetSysopKeyHandler([](uint8_t scan_code) {
    if (HandleSysopKey(scan_code)) f1_pressed = true;
  });
}

// Reading clears the flag, so one press is reported once. ReadMenuKey calls this before
// TakeExtendedKey() to drop an older press, and again afterwards to see whether this key was F1.
bool TakeF1Press() {
  const bool pressed = f1_pressed;
  f1_pressed = false;
  return pressed;
}

// Answers true for F1 alone; the other keys do their work here and answer false, which lets the
// menu go on waiting.
bool HandleSysopKey(uint8_t scan_code) {
  call::Session& s = call::CurrentSession();
  switch (scan_code) {
    case kScanF1:
      terminal::SetColour("BOLD", "WHITE", "BLACK");
      terminal::CallerOutputLine();
      terminal::CallerOutputLine("***  Sysop is busy, one moment please  ***");
      // The hook may be empty, so it is tested before the call.
      if (const auto& screen = call::CurrentHooks().configuration_screen) screen();
      return true;
    case kScanHome:
      call::CurrentConsoleState().sysop_available = !call::CurrentConsoleState().sysop_available;
      Feedback(call::CurrentConsoleState().sysop_available ? "SysOp is AVAILABLE  " : "SysOp is NOT AVAILABLE  ",
               4);
      return false;
    case kScanUp:
      // The limit is tested before adding: 31999 becomes 32009, which still fits int16_t. With
      // SysOp rights nothing changes, but the feedback still appears.
      if (!s.sysop_rights && s.extra_minutes < 32000) s.extra_minutes = static_cast<int16_t>(s.extra_minutes + 10);
      TimeFeedback();
      return false;
    case kScanDown:
      if (!s.sysop_rights && s.extra_minutes >= -31999)
        s.extra_minutes = static_cast<int16_t>(s.extra_minutes - 10);
      TimeFeedback();
      return false;
    case kScanRight:
      if (s.caller.security < 32000) Bump(1);
      LevelFeedback();
      return false;
    case kScanCtrlRight:
      if (s.caller.security < 32000) Bump(20);
      LevelFeedback();
      return false;
    case kScanLeft:
      // Takes off only what was added by these keys, so the level never sinks below the caller's
      // own.
      if (s.security_bump > 0) Bump(-1);
      LevelFeedback();
      return false;
    case kScanCtrlLeft:
      // A bump of 25 falls to 5, and the next press takes it to 4.
      if (s.security_bump > 20)
        Bump(-20);
      else if (s.security_bump > 0)
        Bump(-1);
      LevelFeedback();
      return false;
    case kScanCtrlEnd:
      // Shown first, because Feedback waits before the line is dropped.
      Feedback("Hanging up Caller!", 4);
      if (const auto& hang_up = call::CurrentHooks().hang_up) hang_up();
      return false;
    default: return false;
  }
}

}  // namespace qo::session
