// The simulated modem on the session harness's in-memory line: on every idle call
// of the node's waits the link moves the node's bytes to the modem and the modem's
// answers back, mirrors carrier and DTR, and passes ring edges on; the harness's
// clock stops at the modem's own timed events. Once connected, the harness's
// scripted caller talks to the node directly, as through the modem's data mode.
// The link takes the node's bytes off the line, so the harness's TakeReceived()
// sees none of them; Received() (everything ever sent) and Expect() still do.
#pragma once

#include "harness/session_harness.h"
#include "harness/sim_modem.h"

namespace qo::test {

class SimModemLink {
 public:
  // Attaches `modem` to the harness's line: carrier follows the modem (down now).
  SimModemLink(SessionHarness& harness, SimModem& modem);
  ~SimModemLink();
  SimModemLink(const SimModemLink&) = delete;
  SimModemLink& operator=(const SimModemLink&) = delete;

  // Moves what is due both ways; true when anything moved.
  bool Pump();

 private:
  SessionHarness& harness_;
  SimModem& modem_;
  int dtr_drops_seen_ = 0;
};

}  // namespace qo::test
