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
}  // namespace scan

// F1..F10, Shift+F1..F10 and Ctrl+F1..F10 by number (1..10).
constexpr uint8_t ScanF(int n) { return static_cast<uint8_t>(scan::kF1 - 1 + n); }
constexpr uint8_t ScanShiftF(int n) { return static_cast<uint8_t>(scan::kShiftF1 - 1 + n); }
constexpr uint8_t ScanCtrlF(int n) { return static_cast<uint8_t>(scan::kCtrlF1 - 1 + n); }

}  // namespace qo::platform
