// The hang-up of ResetModem over the serial-port operations.
#include "node/modem.h"

#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"

namespace qo::node {

void ResetModem() {
  if (!platform::PortOpen()) return;
  platform::DrainOutput(1092);
  platform::SetDtr(false);
  platform::WaitUntil(0, platform::CurrentClock().NowMs() + 500);
  platform::SetDtr(true);
}

}  // namespace qo::node
