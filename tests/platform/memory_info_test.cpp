// The available-memory figure from the host's meminfo text.
#include <gtest/gtest.h>

#include "platform/memory_info.h"

namespace qo::platform {
namespace {

// Feeds meminfo text to the parser, which gives bytes, or -1 when no usable figure is found, and
// then asks the running host.
TEST(MemoryInfo, ParsesMemAvailableOrItsOlderSum) {
  EXPECT_EQ(ParseMemoryAvailable("MemTotal:       16303984 kB\nMemFree:         1000 kB\n"
                                 "MemAvailable:   12345678 kB\nBuffers:  5 kB\n"),
            int64_t{12345678} * 1024);
  // Without MemAvailable the three figures are added: 100 + 20 + 3 = 123 kB.
  EXPECT_EQ(ParseMemoryAvailable("MemFree: 100 kB\nBuffers: 20 kB\nCached: 3 kB\n"), 123 * 1024);
  EXPECT_EQ(ParseMemoryAvailable("MemAvailableX: 5 kB\nSwapFree: 9 kB\n"), -1);
  EXPECT_EQ(ParseMemoryAvailable("MemAvailable: lots\n"), -1);
  EXPECT_EQ(ParseMemoryAvailable(""), -1);
}

TEST(MemoryInfo, TheHostSaysSomething) { EXPECT_GT(MemoryAvailable(), 0); }

}  // namespace
}  // namespace qo::platform
