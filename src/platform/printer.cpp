// Printer status through LPGETSTATUS and non-blocking writes; a printer that stalls
// is waited for in the wait primitive, never in a blocking write.
#include "platform/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/host.h"

namespace qo::platform {

// Maps a printer number to a device path, then opens that device afresh for each status query or
// write and closes it before returning, so no descriptor is kept between calls. An unknown number
// becomes an empty path, which the status side answers with kPrinterNotAvailable and the write
// side with false.
std::string PrinterDevicePath(int lpt) {
  if (lpt == 1) return "/dev/lp0";
  if (lpt == 2) return "/dev/lp1";
  return "";
}

// A register of 0xDF XORed with 0x48 gives 0x97, and the mask leaves 0x90, kPrinterReady.
uint8_t BiosPrinterStatus(int status_register) {
  // The BIOS inverts acknowledge and error and keeps the top five bits.
  return static_cast<uint8_t>((status_register ^ (LP_PACK | LP_PERRORP)) & 0xF8);
}

uint8_t PrinterStatusAt(const std::string& device) {
  if (device.empty()) return kPrinterNotAvailable;
  const int fd = open(device.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return kPrinterNotAvailable;
  int status = 0;
  const bool ok = ioctl(fd, LPGETSTATUS, &status) == 0;
  close(fd);
  // The mask clears bit 0, so no converted status can equal kPrinterNotAvailable (0x09).
  return ok ? BiosPrinterStatus(status) : kPrinterNotAvailable;
}

uint8_t PrinterStatus(int lpt) { return PrinterStatusAt(PrinterDevicePath(lpt)); }

// False does not mean nothing was printed: bytes accepted before the failure stay sent.
bool PrinterWriteAt(const std::string& device, std::string_view text) {
  if (device.empty()) return false;
  const int fd = open(device.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  int64_t stall_deadline = CurrentClock().NowMs() + kPrinterStallMs;
  bool ok = true;
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      // Progress renews the deadline, so it limits each stall, not the whole job.
      stall_deadline = CurrentClock().NowMs() + kPrinterStallMs;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      short revents = 0;
      WaitUntilFd(0, fd, POLLOUT, stall_deadline, &revents);
      // A wait that ends early without POLLOUT falls through and the write is tried again.
      if (!(revents & POLLOUT) && CurrentClock().NowMs() >= stall_deadline) {
        ok = false;
        break;
      }
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
        ok = false;
        break;
      }
    } else {
      ok = false;
      break;
    }
  }
  if (close(fd) != 0) ok = false;
  return ok;
}

bool PrinterWrite(int lpt, std::string_view text) { return PrinterWriteAt(PrinterDevicePath(lpt), text); }

}  // namespace qo::platform
