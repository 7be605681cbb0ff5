// The SysOp chat the local "~" key opens during any wait for a key.
#pragma once

namespace qo::session {

// Runs a chat between the SysOp and the caller until the SysOp ends it; the wait
// that started it then starts over, so chat time never counts as idle time.
// Until the chat module is in, it tells the SysOp on the local screen that chat is
// not available and returns at once.
void StartSysopChat();

}  // namespace qo::session
