// SimModemLink: the modem stepped from the harness's idle hook.
#include "harness/sim_modem_link.h"

namespace qo::test {

SimModemLink::SimModemLink(SessionHarness& harness, SimModem& modem) : harness_(harness), modem_(modem) {
  harness_.line().DropCarrier();
  dtr_drops_seen_ = harness_.line().dtr_drops();
  harness_.SetFarEnd([this] { return Pump(); }, [this] { return modem_.NextDueMs(); });
}

SimModemLink::~SimModemLink() { harness_.SetFarEnd(nullptr, nullptr); }

bool SimModemLink::Pump() {
  if (!harness_.LineAttached()) return false;  // the node closed the port: no modem to step
  platform::MemoryLine& line = harness_.line();
  const int64_t now = harness_.NowMs();
  bool moved = false;
  if (line.dtr_drops() != dtr_drops_seen_) {
    dtr_drops_seen_ = line.dtr_drops();
    modem_.SetDtr(false, now);
    moved = true;
  }
  modem_.SetDtr(line.Dtr(), now);
  // In data mode the node's bytes are the caller's; the modem still watches them for
  // the escape sequence.
  const std::string from_node = line.TakeSent();
  if (!from_node.empty()) {
    modem_.FromNode(from_node, now);
    modem_.TakeForCaller();
    moved = true;
  }
  const std::string to_node = modem_.TakeToNode(now);
  if (!to_node.empty()) {
    line.CallerSends(to_node);
    moved = true;
  }
  for (int edges = modem_.TakeRingEdges(); edges > 0; --edges) line.Ring();
  if (modem_.carrier() != line.Carrier()) {
    if (modem_.carrier())
      line.RaiseCarrier();
    else
      line.DropCarrier();
    moved = true;
  }
  return moved;
}

}  // namespace qo::test
