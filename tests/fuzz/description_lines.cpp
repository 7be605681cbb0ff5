// Fuzz target: any bytes as a description file read line by line without a crash;
// each line keeps at most 255 characters, its date is a number of six digits or
// none, and its coloured form shows at most one row of it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/description_lines.h"
#include "files/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qo::files;
  static const std::string path = [] {
    char name[] = "/tmp/qo-fuzz-bbs-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  DescriptionReader reader;
  if (!reader.Open(path)) return 0;
  std::string line;
  size_t lines = 0;
  while (reader.Next(&line)) {
    if (line.size() > 255) std::abort();
    const int32_t date = DateNumber(line);
    if (date < -1 || date > 999999) std::abort();
    (void)IsEntryLine(line);
    (void)IsSeparatorLine(line);
    if (NameKey(line).size() > 12) std::abort();
    const std::string shown = FormatDescriptionLine(line);
    if (shown.find('\n') != std::string::npos || shown.find('\r') != std::string::npos) std::abort();
    (void)FormatScanItem(line.substr(0, 13), 1, false);
    if (++lines > size + 1) std::abort();
  }
  return 0;
}
