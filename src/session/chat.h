// The SysOp chat the local "~" key opens during any wait for a key.
#pragma once

namespace qo::session {

// Runs a chat between the SysOp and the caller until the SysOp ends it; the wait
// that started it then starts over, so chat time never counts as idle time.
void StartSysopChat();

}  // namespace qo::session
