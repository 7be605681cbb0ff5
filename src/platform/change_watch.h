// A watch on one file for writes (inotify), so a node learns at once that the SysOp
// left it a message, and the wait for a key that also ends when the file is written.
// Writes from other machines of a network filesystem are not seen: callers of the
// watch look at the file at their next minute too.
#pragma once

#include <cstdint>
#include <string>

namespace qo::platform {

// A descriptor that becomes readable when the file is written and closed; -1 when
// the file does not exist or no watch can be had. Close it with CloseChangeWatch.
int OpenChangeWatch(const std::string& host_path);
void CloseChangeWatch(int watch);

// WaitUntil that also ends when the watched file was written (`watch` -1: a plain
// WaitUntil). The watch's events are read, so *written is true once for each wake.
unsigned WaitUntilOrWritten(unsigned what, int watch, int64_t deadline_ms, bool* written);

}  // namespace qo::platform
