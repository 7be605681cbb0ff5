// The processor give-back of the waiting loops. On Linux the kernel schedules the
// node and every wait blocks in platform::WaitUntil, so no multitasker is detected
// and nothing is ever given back by hand.
#pragma once

namespace qo::support {

enum class Multitasker { kNone, kDoubleDos, kDesqView, kTopView };

// The multitasker the node runs under: always kNone on this host (there is no
// DOS multitasker API to ask). The 2 s settling wait after it is start-up's own.
Multitasker DetectMultitasker();

// Returns at once: waiting loops block in platform::WaitUntil instead of spinning,
// so there is no time slice to hand back. Kept for loops that pass through it.
void GiveUpTime(int slices);

}  // namespace qo::support
