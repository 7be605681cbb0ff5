// The fixed words in which the stores report trouble: the failure report (a store
// call failed: log lines, and with DEBUG a sound and a message on screen), the busy
// report (an operation gives up on a lock held elsewhere) and the report of a
// keyed-service start that failed. The message store uses them with its own texts.
#pragma once

#include <cstdint>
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

// A change of the caller file set that did not reach the files, said on screen as
// the busy report says it and logged. `host_failures` is store::HostFailureCount()
// from before the change: a host failure since then is named ("The file cannot be
// written (UF22): disk full (errno 28) - operation aborted!"), a lock held
// elsewhere is the busy report, anything else "The record could not be saved
// (UF22) - operation aborted!".
void NotSavedReport(std::string_view code, int64_t host_failures);

// InitManager failed: "Error Initializing Btree!", the memory available and the code
// on the local screen ("Available Index Pages is ..." too on a page shortage), and
// the IsamError log line.
void InitFailureReport(int code, long index_pages);

}  // namespace qo::callers
