// The signals a node answers: SIGTERM, SIGINT and SIGHUP ask for the orderly
// shutdown (a flag the session and the waiting screen test, and a wake-up for the
// wait primitive); SIGPIPE is ignored so a lost connection is a write error.
#pragma once

namespace qo::platform {

// Installs the handlers (once; later calls do nothing). The flag is set from the
// handler only, and a byte on a private pipe wakes a wait that is already sleeping,
// so a signal that comes just before poll() is not missed either.
void InstallShutdownSignals();

// True once one of the shutdown signals came; the number of the last one, else 0.
bool ShutdownRequested();
int ShutdownSignal();

// Waits end at once while a shutdown request stands, so every loop of the node
// comes back to its shutdown test. Once the node has left its loops and runs the
// orderly shutdown itself it calls this, and waits run to their conditions and
// deadlines again (the caller's last message drains, the modem answers its reset);
// ShutdownRequested() stays true.
void ReleaseShutdownWaits();
// True while waits are to end at once: a request stands and was not released.
bool ShutdownEndsWaits();

// The read end of the wake-up pipe for poll(); -1 before InstallShutdownSignals and
// after ReleaseShutdownWaits (later signals must not keep waking the shutdown).
int ShutdownWakeFd();

// Forgets a request and empties the wake-up pipe (tests; a node never takes one back).
void ClearShutdownRequest();

}  // namespace qo::platform
