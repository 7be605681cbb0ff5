// Terminal keyboard input decoded into the PC's keys: a plain key is its character
// (CP437), an extended key is 0 followed by its scan code. A pure state machine:
// bytes and the time they came in, keys out; no I/O of its own.
//
//   idle --ESC--> held --'[' or 'O'--> held sequence --final byte--> idle, key out
//   held --ESC alone past kEscapeTimeoutMs (ExpireKeys)--> idle, ESC out
//   held --ESC + letter--> idle, Alt+letter out
//   idle --UTF-8 lead byte--> held --last continuation--> idle, CP437 character out
//
// Sequences of xterm (CSI and SS3, with xterm's modifier parameter), the Linux
// console (ESC [ [ A..E for F1..F5, ESC [ 25~.. for Shift+F3..) and rxvt are known.
// The Linux console's default keymap sends Ctrl+F1..F10 and Ctrl+arrows as the
// plain keys, so those come through as the plain keys there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/scan_codes.h"

namespace qo::platform {

// How long an ESC waits for the rest of a sequence before it counts as ESC alone.
inline constexpr int64_t kEscapeTimeoutMs = 100;

struct KeyDecoder {
  std::string held;           // bytes of an unfinished sequence
  int64_t held_since_ms = 0;  // when its first byte came
};

// Decodes `bytes` that came in at `now_ms`; appends the finished PC keys to `keys`.
// A sequence held longer than kEscapeTimeoutMs is first ended as by ExpireKeys.
void DecodeKeys(KeyDecoder& decoder, std::string_view bytes, int64_t now_ms, std::string& keys);

// Ends a held sequence whose time is up: ESC alone is ESC (27), ESC O is Alt+O, a
// cut-off sequence or character is dropped. Appends the keys to `keys`.
void ExpireKeys(KeyDecoder& decoder, int64_t now_ms, std::string& keys);

// Milliseconds until ExpireKeys has something to end, or -1 when nothing is held.
int64_t KeyDecoderWaitMs(const KeyDecoder& decoder, int64_t now_ms);

}  // namespace qo::platform
