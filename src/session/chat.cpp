// The SysOp chat entry: for now only the local notice that chat is not available.
#include "session/chat.h"

#include "terminal/output.h"

namespace qo::session {

void StartSysopChat() { terminal::ConsoleOutputLine("Chat is not available"); }

}  // namespace qo::session
