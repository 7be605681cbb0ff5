// The buzz-back request of main menu B and of the call-back check: the caller is
// set to be called back at the number in their record on the node's next pass.
#include <string>

#include "call/hooks.h"
#include "call/session_state.h"
#include "chat/chat.h"
#include "config/settings.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::chat {
namespace {

// The modem command is cut to 40 characters; the CR must survive the cut.
constexpr size_t kDialCommandLength = 39;

}  // namespace

void BuzzBackRequest() {
  call::Session& s = call::CurrentSession();
  const bool call_back_check = config::CurrentSettings().callback;
  terminal::ClearScreen();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  bool wanted = call_back_check;
  if (!call_back_check) {
    terminal::CallerOutput("Do you wish the system to Buzz you Back? ");
    terminal::SetColour("RESET", "WHITE", "BLACK");
    wanted = terminal::AskYesNo() == 'Y';
  }
  if (wanted) {
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutputLine("Returning your call");
    terminal::CallerOutputLine();
    s.buzz_back_pending = true;
    s.buzz_back_name = s.caller.name;
    if (const auto& end_of_day = call::CurrentHooks().end_of_day) end_of_day();
  }
  terminal::CallerOutputLine();
}

std::string DialCommand(const std::string& dial_string, const std::string& number) {
  std::string command = dial_string + number;
  if (command.size() > kDialCommandLength) command.resize(kDialCommandLength);
  return command + "\r";
}

}  // namespace qo::chat
