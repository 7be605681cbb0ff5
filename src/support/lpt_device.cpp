// Printer devices through stdio and the lp driver's status call; opened and
// closed per use, so a printer switched on later is found by the next line.
#include "support/lpt_device.h"

#include <linux/lp.h>
#include <sys/ioctl.h>

#include <cstdio>

namespace qo::support {

namespace {

const char* DeviceOf(int port) { return port == 1 ? "/dev/lp0" : "/dev/lp1"; }

}  // namespace

int BiosPrinterStatus(int raw) { return (raw ^ (LP_PACK | LP_PERRORP)) & 0xF8; }

int LptStatus(int port) {
  std::FILE* device = std::fopen(DeviceOf(port), "rb");
  if (device == nullptr) return 0;
  int raw = 0;
  const int rc = ::ioctl(fileno(device), LPGETSTATUS, &raw);
  std::fclose(device);
  return rc == 0 ? BiosPrinterStatus(raw) : 0;
}

bool LptWrite(int port, std::string_view bytes) {
  std::FILE* device = std::fopen(DeviceOf(port), "wb");
  if (device == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), device) == bytes.size();
  return std::fclose(device) == 0 && written;
}

}  // namespace qo::support
