// The escape sequences that callers' terminals send for cursor and editing keys
// (VT100/VT220 and xterm as telnet and SSH clients send them: ESC [ A, ESC O A,
// ESC [ 3 ~ ...), recognised whole so that no letter of one is read as a key. A pure
// function over the bytes received so far; the input layer does the waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qo::terminal {

enum class SequenceState {
  kNotOne,      // ESC is a key of its own; the bytes after it are keys too
  kIncomplete,  // a sequence so far: more bytes are needed
  kComplete,    // a whole sequence of `length` bytes
};

struct CallerSequence {
  SequenceState state = SequenceState::kNotOne;
  size_t length = 0;
  // The PC scan code of the key (Up 48h, Down 50h, Left 4Bh, Right 4Dh, Home 47h,
  // End 4Fh, Ins 52h, Del 53h, PgUp 49h, PgDn 51h), or 0 for a key of no use to the
  // system (a function key ...), which is taken whole and dropped.
  uint8_t scan = 0;
};

// What `bytes`, which begin with ESC, hold: CSI (ESC [ parameters final) or SS3
// (ESC O final). Longer than 16 bytes without an end is no sequence.
CallerSequence MatchCallerSequence(std::string_view bytes);

}  // namespace qo::terminal
