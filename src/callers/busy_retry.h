// The busy-retry rule that lets several nodes share the data files: a call that
// failed on a lock conflict (error class 2) is tried again after a short random
// pause, 75 times on its own, then, where the operation asks, by asking the caller.
// Both the caller store and the message store run their service calls through it.
#pragma once

#include <functional>

namespace qo::callers {

inline constexpr int kRetryLimit = 75;    // automatic tries after the first failure
inline constexpr int kPauseLimitMs = 30;  // the pause is 1..30 milliseconds

// Asked after every call of the keyed record service; true means "call again".
// Looks at the service's last result: success or an error other than a lock
// conflict stops at once. Otherwise it pauses, counts, and in asking mode with the
// caller connected (carrier or a local session) asks "The file is temporarily busy.
// Try again? "; without asking (or without a caller) it answers retry until the
// count passes kRetryLimit. One counter is shared by every operation.
[[nodiscard]] bool RetryBusy(bool ask);
void ResetRetryCounter();

// Runs `call` under the rule: automatic mode first, then, while the last error is
// still a lock conflict, asking mode. Returns the call's last result; the service's
// ok flag and IsamError are as the last call left them.
bool RetriedCall(const std::function<bool()>& call);

// Service calls made by the last RetriedCall (the first try included); for tests
// and the DEBUG diagnostics.
int LastRetriedCallTries();

}  // namespace qo::callers
