// Modem control of the node: the hang-up and re-initialisation after a call.
// The terminal channels call ResetModem on the keyboard time-out and at GoodBye.
#pragma once

namespace qo::node {

// Hangs up the caller: sends what is still buffered (at most 60 s), drops DTR for
// half a second and raises it again. The modem module extends this with the reset
// string, the re-open of the port and the initialisation strings.
void ResetModem();

}  // namespace qo::node
