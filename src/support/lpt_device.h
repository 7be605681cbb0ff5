// The log's own way to the printers until the platform offers one: LPT1 and LPT2
// are /dev/lp0 and /dev/lp1; the status is the kernel's reading of the printer
// port turned into the BIOS status byte (144 = selected and not busy).
#pragma once

#include <string_view>

namespace qo::support {

// BIOS printer status of LPT`port` (1 or 2); 0 when the device is missing or
// cannot be asked (a printer that is "not available").
int LptStatus(int port);
// Opens the device, writes all of `bytes`, closes it; false on any failure.
bool LptWrite(int port, std::string_view bytes);

// The status byte the BIOS reports for a raw status register value: the
// acknowledge and error lines are active low on the port, high in the BIOS byte.
int BiosPrinterStatus(int raw);

}  // namespace qo::support
