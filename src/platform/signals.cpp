// Shutdown signal handlers over a self-pipe: the handler does only what is safe in
// a handler (store the number, write one byte), everything else happens in the loop.
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace qo::platform {
namespace {

volatile sig_atomic_t requested_signal = 0;
bool waits_released = false;
int wake_read = -1;
int wake_write = -1;

extern "C" void OnShutdownSignal(int signo) {
  const int saved_errno = errno;
  requested_signal = signo;
  if (wake_write >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(wake_write, &byte, 1);  // a full pipe is awake already
  }
  errno = saved_errno;
}

}  // namespace

void InstallShutdownSignals() {
  if (wake_read >= 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = fds[0];
    wake_write = fds[1];
  }
  struct sigaction action {};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // other system calls carry on; poll() still returns
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaction(signo, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool ShutdownRequested() { return requested_signal != 0; }

void ReleaseShutdownWaits() {
  waits_released = true;
  if (wake_read < 0) return;
  char buf[64];
  while (read(wake_read, buf, sizeof buf) > 0) {
  }
}

bool ShutdownEndsWaits() { return requested_signal != 0 && !waits_released; }

int ShutdownSignal() { return requested_signal; }

int ShutdownWakeFd() { return waits_released ? -1 : wake_read; }

void ClearShutdownRequest() {
  requested_signal = 0;
  ReleaseShutdownWaits();  // empties the pipe
  waits_released = false;
}

}  // namespace qo::platform
