// Reads /proc/meminfo for the available-memory figure.
#include "platform/memory_info.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace qo::platform {
namespace {

// The kB value of the line "name: value kB", or -1.
int64_t Field(std::string_view text, std::string_view name) {
  size_t at = 0;
  while (at < text.size()) {
    // The last line may lack a newline; npos is then clamped to the text size, and the step past
    // it ends the loop.
    const size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The colon must follow the name directly, so a longer name with the same start does not
    // match; the size test comes first to keep that index in range.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
    line.remove_prefix(name.size() + 1);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    int64_t kb = -1;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), kb);
    // The upper bound lets callers multiply by 1024 without overflow.
    if (ec != std::errc() || kb < 0 || kb > (INT64_MAX >> 10)) return -1;
    return kb;
  }
  return -1;
}

}  // namespace

int64_t ParseMemoryAvailable(std::string_view meminfo) {
  if (const int64_t kb = Field(meminfo, "MemAvailable"); kb >= 0) return kb * 1024;
  int64_t total = 0;
  bool any = false;
  // Absent fields are skipped: MemFree 1000 and Cached 500 alone give 1500 kB, or 1536000 bytes.
  for (std::string_view name : {"MemFree", "Buffers", "Cached"})
    if (const int64_t kb = Field(meminfo, name); kb >= 0) {
      total += kb;
      any = true;
    }
  return any ? total * 1024 : -1;
}

int64_t MemoryAvailable() {
  std::ifstream in("/proc/meminfo");
  if (!in) return 0;
  std::stringstream text;
  text << in.rdbuf();
  const int64_t bytes = ParseMemoryAvailable(text.str());
  return bytes < 0 ? 0 : bytes;
}

}  // namespace qo::platform
