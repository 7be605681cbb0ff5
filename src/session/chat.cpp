// The SysOp's "~" at any wait for a key: the break-in chat of the chat module.
#include "session/chat.h"

#include "chat/chat.h"

namespace qo::session {

void StartSysopChat() { chat::PageOrChat(true); }

}  // namespace qo::session
