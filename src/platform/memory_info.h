// The memory figure the system shows as "Memory Available" and "MaxAvail": the
// memory the host could still give the process (MemAvailable of /proc/meminfo).
#pragma once

#include <cstdint>
#include <string_view>

namespace qo::platform {

// Bytes available, or 0 when the host does not say.
int64_t MemoryAvailable();

// The available bytes in the text of /proc/meminfo: MemAvailable, or on kernels
// without it MemFree + Buffers + Cached; -1 when the text has none of them.
int64_t ParseMemoryAvailable(std::string_view meminfo);

}  // namespace qo::platform
