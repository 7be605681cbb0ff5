// Keys taken while output runs: the stop and pause keys between listing lines, and
// the type-ahead key that cuts a menu short.
#pragma once

#include <string_view>

namespace qo::terminal {

inline constexpr int kPageLines = 23;  // lines of a page before the pause

// Between lines of a listing: takes a waiting key. "P": without pause_on_p it
// switches page pausing (off: the line counter becomes 0; on: 23, so the next line
// end pauses); with pause_on_p it shows "-pause-" and takes the key given there.
// "S" (also at the pause) discards pending output and returns true (stop).
bool CheckStopPause(bool pause_on_p);

// Right after a menu is written: a key counts when its upper-case form is in
// `letters`, or when it is a local "O". A counting key is returned and the rest of
// the menu is discarded; other waiting input is discarded. While the menu is still
// being sent it keeps looking. 0 when no key counted.
char TypeAheadKey(std::string_view letters);

}  // namespace qo::terminal
