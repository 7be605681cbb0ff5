// The hooks the node installs, and the maintenance refusal shown through one.
#include "node/layer_hooks.h"

#include <string>

#include "call/hooks.h"
#include "node/config_screen.h"
#include "node/modem.h"
#include "session/chat.h"
#include "session/sysop_message.h"
#include "session/time_accounting.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::node {
namespace {

// Points the upward calls of the lower layers at functions of the modem, session and screen
// modules. InstallLayerHooks only stores them in the shared Hooks object and nothing it installs
// runs then, so it must come before the first call through a hook. The refusal prints its text in
// bold cyan and then waits at the Enter prompt.
void ShowMaintenanceRefusal(const std::string& text, bool line_end_first) {
  terminal::SetColour("BOLD", "CYAN", "BLACK");
  if (line_end_first) terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(text);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::PressEnter(true);
}

}  // namespace

void InstallLayerHooks() {
  call::Hooks& hooks = call::CurrentHooks();
  hooks.hang_up = ResetModem;
  hooks.start_chat = session::StartSysopChat;
  hooks.configuration_screen = ConfigurationScreen;
  hooks.end_of_day = session::EndOfDay;
  hooks.maintenance_refusal = ShowMaintenanceRefusal;
  hooks.minute_passed = [] {
    session::PublishCallerMinutes();
    session::SysopMessagesAtPrompt();
  };
  hooks.message_arrived = session::SysopMessagesAtPrompt;
  // The lambda drops the return value of ShowSysopMessages, so callers of the hook get no result.
  hooks.show_sysop_messages = [] { (void)session::ShowSysopMessages(); };
}

}  // namespace qo::node
