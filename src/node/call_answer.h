// Between calls and at the start of one: the wait for a call on the local console
// (rings counted by the ring rules, the answer command, local keys, the daily event,
// DIRECT and command-line modes), the start of a local session, and ConnectCall,
// which sets rates and line format, greets the caller and takes the terminal choice.
#pragma once

#include <cstdint>
#include <optional>

#include "config/settings.h"

namespace qo::node {

// How the wait for a call ended.
enum class CallStart {
  kAnswered,     // rings were answered with ANSWERSTRING
  kLocal,        // the SysOp started a local session
  kDirect,       // DIRECT/LAN: a caller is on the line
  kCommandLine,  // command-line mode: the handed-over caller, or the end of the run
  kShutdown,     // a shutdown signal came
};

// Runs the waiting screen until a call is answered, a local session starts, a
// caller is on a direct line, command-line mode decides, or the node shuts down.
CallStart WaitForCall();

// The SysOp's session at the console: local flag, ANSI by terminal mode, connect
// rate BAUD, and with OFFHOOK the modem taken off hook ("ATM0D;").
void StartLocalSession();

// The ring rules: the window is (7, 60) seconds with BETWEENRINGS -1, else
// (BETWEENRINGS, BETWEENRINGS + 3), both ends excluded. A ring at `now_seconds` of
// the day is answered at once with BETWEENRINGS -1 and RINGBACK off; otherwise only
// when the previous ring lies inside the window before it (counted across midnight).
struct RingWindow {
  int start = 7;
  int end = 60;
};
RingWindow RingWindowOf(const config::Settings& settings);
bool RingAnswered(const config::Settings& settings, std::optional<int> previous_ring_seconds, int now_seconds);

// The port rate for a connect at entry `rate` (config::kMdm300 ..): the connect rate
// itself, or with LOCKBAUD the BAUD the port is kept at when it is faster.
int32_t PortRateForConnect(int rate, int32_t baud, bool lock_baud);

// The next rate of the terminal-choice stepping: 300, 1200, 2400, 9600, 19200,
// 38400, 57600 and round again; any other rate gives BAUD.
int32_t NextSteppedRate(int32_t rate, int32_t baud);

// After a call is answered (or a local, direct or command-line session starts): sets
// connect rate, port rate and line format, greets the caller and returns the
// terminal choice ('1'..'6', CR with ASKANSI off), or 0 without one. In command-line
// mode with no carrier it sets the quit flag instead.
char ConnectCall();

}  // namespace qo::node
