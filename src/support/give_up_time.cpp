// No multitasker API exists under Linux; the scheduler takes the processor back
// whenever the node blocks in its one wait primitive.
#include "support/give_up_time.h"

namespace qo::support {

Multitasker DetectMultitasker() { return Multitasker::kNone; }

void GiveUpTime(int /*slices*/) {}

}  // namespace qo::support
