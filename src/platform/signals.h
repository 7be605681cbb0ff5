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

// The read end of the wake-up pipe for poll(), or -1 before InstallShutdownSignals.
int ShutdownWakeFd();

// Forgets a request and empties the wake-up pipe (tests; a node never takes one back).
void ClearShutdownRequest();

}  // namespace qo::platform
