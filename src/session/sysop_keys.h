// The SysOp's function keys during a session: F1 (busy notice and configuration
// screen), Home (chat availability), Up/Down (ten minutes more or less), the level
// keys Right/Left/Ctrl+Right/Ctrl+Left and Ctrl+End (hang up). Each shows its
// feedback for a moment on line 1 of the local screen.
#pragma once

#include <cstdint>

namespace qo::session {

inline constexpr uint8_t kScanF1 = 0x3B;
inline constexpr uint8_t kScanHome = 0x47;
inline constexpr uint8_t kScanUp = 0x48;
inline constexpr uint8_t kScanLeft = 0x4B;
inline constexpr uint8_t kScanRight = 0x4D;
inline constexpr uint8_t kScanDown = 0x50;
inline constexpr uint8_t kScanCtrlLeft = 0x73;
inline constexpr uint8_t kScanCtrlRight = 0x74;
inline constexpr uint8_t kScanCtrlEnd = 0x75;

// Acts on one extended key by its scan code; other codes do nothing. True for F1,
// after which the main menu sees no key.
bool HandleSysopKey(uint8_t scan_code);

// Installs HandleSysopKey as the terminal's SysOp key handler for every prompt.
void InstallSysopKeys();
// True once after F1 was handled (the main menu then answers no key); clears it.
bool TakeF1Press();

}  // namespace qo::session
