// The node fills the hooks of the lower layers (call/hooks.h) with the modules
// above them: the modem, the chat, the configuration screen, the end of day.
#pragma once

namespace qo::node {

// Installs every hook of call::CurrentHooks(). Start-up runs it once; tests that
// drive the session through its modules run it too.
void InstallLayerHooks();

}  // namespace qo::node
