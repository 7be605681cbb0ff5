// The printers LPT1 and LPT2 as /dev/lp0 and /dev/lp1: their status as the PC BIOS
// reports it (144, 90h, is selected and not busy) and writing text to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::platform {

inline constexpr uint8_t kPrinterReady = 0x90;         // selected, not busy
inline constexpr uint8_t kPrinterNotAvailable = 0x09;  // time-out and I/O error: no device

// The device of LPT1 (1) or LPT2 (2); empty for any other number.
std::string PrinterDevicePath(int lpt);

// BIOS status byte from the parallel port's status register (as the kernel's
// LPGETSTATUS gives it): bit 7 not busy, 6 acknowledge, 5 out of paper,
// 4 selected, 3 I/O error.
uint8_t BiosPrinterStatus(int status_register);

// Status of LPT1/LPT2; kPrinterNotAvailable when there is no such printer.
uint8_t PrinterStatus(int lpt);
uint8_t PrinterStatusAt(const std::string& device);

// Writes `text` to LPT1/LPT2 as it is; false when the device does not open or stops
// taking data for kPrinterStallMs (the wait keeps the line served meanwhile).
inline constexpr int64_t kPrinterStallMs = 10'000;
bool PrinterWrite(int lpt, std::string_view text);
bool PrinterWriteAt(const std::string& device, std::string_view text);

}  // namespace qo::platform
