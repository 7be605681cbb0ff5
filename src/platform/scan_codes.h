// The PC's scan codes of the extended keys, as a console's ReadKey delivers them
// after a 0 and as the key decoder makes them from terminal sequences: one set for
// every module that compares a key with one.
#pragma once

#include <cstdint>

namespace qo::platform {

namespace scan {
inline constexpr uint8_t kF1 = 0x3B;       // .. kF1 + 9 = F10
inline constexpr uint8_t kShiftF1 = 0x54;  // .. 0x5D
inline constexpr uint8_t kCtrlF1 = 0x5E;   // .. 0x67
inline constexpr uint8_t kAltF1 = 0x68;    // .. 0x71
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPgUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPgDn = 0x51;
inline constexpr uint8_t kIns = 0x52;
inline constexpr uint8_t kDel = 0x53;
inline constexpr uint8_t kCtrlLeft = 0x73;
inline constexpr uint8_t kCtrlRight = 0x74;
inline constexpr uint8_t kCtrlEnd = 0x75;
inline constexpr uint8_t kShiftTab = 0x0F;
inline constexpr uint8_t kCtrlAt = 0x03;  // Ctrl+@ (the NUL key)
// F11 and F12 with each shift state.
inline constexpr uint8_t kF11 = 0x85;
inline constexpr uint8_t kF12 = 0x86;
inline constexpr uint8_t kShiftF11 = 0x87;
inline constexpr uint8_t kShiftF12 = 0x88;
inline constexpr uint8_t kCtrlF11 = 0x89;
inline constexpr uint8_t kCtrlF12 = 0x8A;
inline constexpr uint8_t kAltF11 = 0x8B;
inline constexpr uint8_t kAltF12 = 0x8C;
// The editing pad with Ctrl and Alt.
inline constexpr uint8_t kCtrlHome = 0x77;
inline constexpr uint8_t kCtrlUp = 0x8D;
inline constexpr uint8_t kCtrlPgUp = 0x84;
inline constexpr uint8_t kCtrlDown = 0x91;
inline constexpr uint8_t kCtrlPgDn = 0x76;
inline constexpr uint8_t kCtrlIns = 0x92;
inline constexpr uint8_t kCtrlDel = 0x93;
inline constexpr uint8_t kAltHome = 0x97;
inline constexpr uint8_t kAltUp = 0x98;
inline constexpr uint8_t kAltPgUp = 0x99;
inline constexpr uint8_t kAltLeft = 0x9B;
inline constexpr uint8_t kAltRight = 0x9D;
inline constexpr uint8_t kAltEnd = 0x9F;
inline constexpr uint8_t kAltDown = 0xA0;
inline constexpr uint8_t kAltPgDn = 0xA1;
inline constexpr uint8_t kAltIns = 0xA2;
inline constexpr uint8_t kAltDel = 0xA3;
// Alt with the typewriter keys: each letter row from its first key on (Q, A, Z),
// the digits 1..9 from kAlt1, then 0, '-' and '='.
inline constexpr uint8_t kAltQ = 0x10;
inline constexpr uint8_t kAltA = 0x1E;
inline constexpr uint8_t kAltZ = 0x2C;
inline constexpr uint8_t kAlt1 = 0x78;
inline constexpr uint8_t kAlt0 = 0x81;
inline constexpr uint8_t kAltMinus = 0x82;
inline constexpr uint8_t kAltEquals = 0x83;
}  // namespace scan

// F1..F10, Shift+F1..F10 and Ctrl+F1..F10 by number (1..10).
constexpr uint8_t ScanF(int n) { return static_cast<uint8_t>(scan::kF1 - 1 + n); }
constexpr uint8_t ScanShiftF(int n) { return static_cast<uint8_t>(scan::kShiftF1 - 1 + n); }
constexpr uint8_t ScanCtrlF(int n) { return static_cast<uint8_t>(scan::kCtrlF1 - 1 + n); }

}  // namespace qo::platform
