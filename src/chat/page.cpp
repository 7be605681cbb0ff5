// The caller's page of the SysOp and the SysOp's break-in, and the chat between the
// two: keys from both sides echoed to both screens in the colour of the side that
// typed them, with the word wrap of the chat line. The minutes the chat takes are
// given back to the caller.
#include <string>

#include "call/console_state.h"
#include "call/session_state.h"
#include "chat/chat.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "support/log.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::chat {
namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kBell = 7;
constexpr int kSignals = 20;

void DropWaitingKeys() {
  while (terminal::InputWaiting()) (void)terminal::PollAnyKey();
}

void UpdateMinutes() {
  if (const auto& update = CurrentChatServices().update_used_minutes) update();
}

bool PageGoesThrough(const call::Session& s) {
  const config::Settings& settings = config::CurrentSettings();
  return s.sysop_rights || SysopReachable(settings.hours_start, settings.hours_end,
                                          call::CurrentConsoleState().sysop_available, platform::Now().hour);
}

void NotAvailable() {
  terminal::CallerOutputLine();
  terminal::SetColour("RESET", "CYAN", "BLACK");
  terminal::CallerOutputLine(config::CurrentSettings().sysop + " is not available.  Please try later.");
  terminal::PressEnter(true);
}

void BreakInGreeting(const call::Session& s) {
  terminal::CallerOutputLine();
  terminal::ConsoleOutput("SysOp - press ESC to end Chat");
  terminal::ConsoleOutputLine();
  terminal::ConsoleOutputLine();
  terminal::SetColour("BOLD", "MAGENTA", "BLACK");
  terminal::CallerOutput(static_cast<char>(0xA9));
  terminal::CallerOutputLine(" Hi, " + FirstName(s.caller.name) + ", this is the SysOp breaking in...");
  terminal::SetColour("RESET", "WHITE", "BLACK");
}

// The signals of a page: true when the SysOp answered with a local key, false when
// the caller stopped them, went offline or nobody answered the twentieth.
bool SignalSysop() {
  terminal::ClearScreen();
  support::LogLine("  Paged SysOp");
  terminal::ConsoleOutputLine("SysOp - press any key to answer");
  terminal::ConsoleOutputLine("        then ESC to end Operator Chat");
  terminal::ConsoleOutputLine();
  terminal::SetColour("RESET", "YELLOW", "BLACK");
  terminal::CallerOutputLine("Signaling Sysop - press any key to stop");
  for (int i = 0; i < kSignals && terminal::Online() && !terminal::InputWaiting(); ++i) {
    terminal::CallerOutput('.');
    terminal::SendByte(kBell);
    terminal::Beep();
    terminal::WaitTicks(5, true);
  }
  if (!terminal::Online() || !terminal::InputWaiting()) return false;
  // The key that answered or stopped the page is taken, so it neither starts the
  // chat text nor passes the "Press ENTER" that follows a cancelled page.
  const terminal::PolledKey key = terminal::PollAnyKey();
  if (key.local && key.key == 0) (void)terminal::PollAnyKey();  // an extended key's scan code
  return key.local;
}

// The chat itself, until ESC on either side or the caller is gone.
void ChatLoop() {
  call::Session& s = call::CurrentSession();
  ChatCursor cursor;
  bool sysop_side = true;
  while (terminal::Online()) {
    const std::string wrap = WrapBeforeKey(cursor);
    if (!wrap.empty()) terminal::CallerOutput(wrap);
    const uint8_t key = terminal::GetKey();
    if (!terminal::Online() || key == kEsc) break;
    if (s.last_key_local != sysop_side) {
      sysop_side = s.last_key_local;
      terminal::SetColour("RESET", sysop_side ? "WHITE" : "CYAN", "BLACK");
    }
    terminal::CallerOutput(EchoChatKey(cursor, key));
  }
}

void Chat(bool break_in) {
  call::Session& s = call::CurrentSession();
  UpdateMinutes();
  const int used_before = s.caller.used_minutes;
  terminal::SetColour("RESET", "WHITE", "BLACK");
  if (!break_in) {
    terminal::CallerOutputLine();
    terminal::CallerOutputLine();
    terminal::CallerOutputLine("Hi, " + FirstName(s.caller.name) + ", this is the SysOp.");
  }
  terminal::CallerOutputLine();
  ChatLoop();
  UpdateMinutes();
  const int chat_minutes = s.caller.used_minutes - used_before;
  s.session_start_minute = ((s.session_start_minute + chat_minutes) % 1440 + 1440) % 1440;
  UpdateMinutes();
  terminal::CallerOutputLine();
  if (break_in) {
    terminal::SetColour("BOLD", "MAGENTA", "BLACK");
    terminal::CallerOutputLine();
    terminal::CallerOutput(static_cast<char>(0xC0));
    terminal::CallerOutputLine(" Page is ended... please resume where you left off");
    terminal::SetColour("RESET", "WHITE", "BLACK");
  }
}

}  // namespace

ChatServices& CurrentChatServices() {
  static ChatServices services;
  return services;
}

bool SysopReachable(int start_hour, int end_hour, bool available, int hour_of_day) {
  if (start_hour <= 0) return false;
  if (available) return true;
  const int h = hour_of_day + 1;
  if (start_hour <= end_hour) return start_hour <= h && h < end_hour;
  return h >= start_hour || h < end_hour;
}

void PageOrChat(bool break_in) {
  call::Session& s = call::CurrentSession();
  s.in_chat = true;
  terminal::SetColour("RESET", break_in ? "WHITE" : "CYAN", "BLACK");
  DropWaitingKeys();
  if (!break_in && !PageGoesThrough(s)) {
    NotAvailable();
    s.in_chat = false;
    return;
  }
  if (break_in) {
    BreakInGreeting(s);
    Chat(true);
  } else if (SignalSysop()) {
    Chat(false);
  } else {
    terminal::CallerOutputLine();
    terminal::CallerOutputLine("Page cancelled");
    terminal::CallerOutputLine();
    if (s.terminal_mode != call::kModePlain) terminal::PressEnter(true);
  }
  s.in_chat = false;
  terminal::SetLocalColour(terminal::kYellow, terminal::kBlack, 0);
  DropWaitingKeys();
}

}  // namespace qo::chat
