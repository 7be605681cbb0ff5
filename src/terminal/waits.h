// Timed waits in the PC's clock ticks (18.2 a second): WaitTicks in delay units of
// two ticks, WaitSeconds, and the dotted wait of the logoff countdown.
#pragma once

#include <cstdint>

namespace qo::terminal {

// Waits for 2*count+1 changes of the tick counter (count 0 still waits for one).
// Counts of 16384 and more (and negative ones) wait not at all. With stop_on_key a
// local key or a received byte ends the wait at the next tick change; the key is
// left waiting.
void WaitTicks(int count, bool stop_on_key);

// WaitTicks of 9*seconds without stop-on-key: about `seconds` seconds.
void WaitSeconds(int seconds);

// Waits up to 18*seconds ticks while the caller is online, writing "." after every
// 18 ticks; a local key or a received byte ends it early and the port's input is
// flushed. Returns that key or `default_key`, upper-cased.
char WaitWithDots(int seconds, char default_key);

}  // namespace qo::terminal
