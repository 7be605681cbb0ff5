// The message system as callers meet it: main-menu M (its own menu, the choice of
// area, the six read modes with the per-message actions, entry and the SysOp's
// maintenance) and the mail check after logon.
#pragma once

namespace qo::messages {

// Main-menu M: the menu loop until Q, G, the time limit or the caller goes. On
// leaving, the caller's last message read rises to the highest number shown. True
// when the caller asked to log off (G); the session then asks the logoff question.
bool MessageSystem();

// After logon: the numbers of the new messages addressed to the caller, and how
// many new ones are to "ALL".
void LogonMailCheck();

}  // namespace qo::messages
