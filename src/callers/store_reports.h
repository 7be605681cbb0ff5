// The fixed words in which the stores report trouble: the failure report (a store
// call failed: log lines, and with DEBUG a sound and a message on screen), the busy
// report (an operation gives up on a lock held elsewhere) and the report of a
// keyed-service start that failed. The message store uses them with its own texts.
#pragma once

#include <string>
#include <string_view>

namespace qo::callers {

// A code right-aligned in 10 positions, as every IsamError line shows it.
std::string CodeText10(long code);

// Logs `message`, "!!! IsamError: " code " !!!", "--> MaxAvail = " bytes, and for a
// host failure (10140) the DOS function and error lines. With DEBUG also sounds the
// speaker, shows the message and the code in BOLD RED and waits for Enter.
void FailureReport(std::string_view message);

// "The file is busy (" + code + ") - operation aborted!" in BOLD CYAN between line
// ends, logged too with DEBUG, then waits for Enter. `code` is "UF5", "MF12" ...
void BusyReport(std::string_view code);
std::string BusyText(std::string_view code);

// InitManager failed: "Error Initializing Btree!", the memory available and the code
// on the local screen ("Available Index Pages is ..." too on a page shortage), and
// the IsamError log line.
void InitFailureReport(int code, long index_pages);

}  // namespace qo::callers
