// The file watch over inotify(7): one watch descriptor, non-blocking, its events
// only counted, never looked into.
#include "platform/change_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/host.h"

namespace qo::platform {

// Lends an inotify descriptor to the shared wait as its extra descriptor, so a single call ends on
// the requested events, the deadline or a finished write to the file.
int OpenChangeWatch(const std::string& host_path) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  if (inotify_add_watch(fd, host_path.c_str(), IN_CLOSE_WRITE | IN_DONT_FOLLOW) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void CloseChangeWatch(int watch) {
  if (watch >= 0) close(watch);
}

unsigned WaitUntilOrWritten(unsigned what, int watch, int64_t deadline_ms, bool* written) {
  *written = false;
  if (watch < 0) return WaitUntil(what, deadline_ms);
  short revents = 0;
  const unsigned ready = WaitUntilFd(what, watch, POLLIN, deadline_ms, &revents);
  if ((ready & kWaitExtraFd) == 0) return ready;
  alignas(inotify_event) char events[4096];
  // Drains the non-blocking descriptor until a read fails; events left queued would end the next
  // wait at once. Several writes before a wake count as one.
  while (read(watch, events, sizeof events) > 0) {
  }
  *written = true;
  return ready & ~static_cast<unsigned>(kWaitExtraFd);
}

}  // namespace qo::platform
