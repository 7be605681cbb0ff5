// The SysOp's function keys during a session: F1 (busy notice and configuration
// screen), Home (chat availability), Up/Down (ten minutes more or less), the level
// keys Right/Left/Ctrl+Right/Ctrl+Left and Ctrl+End (hang up). Each shows its
// feedback for a moment on line 1 of the local screen.
#pragma once

#include <cstdint>

#include "platform/console.h"

namespace qo::session {

// The keys, by their names in the console's scan codes.
inline constexpr uint8_t kScanF1 = platform::ScanF(1);
using platform::kScanCtrlEnd;
using platform::kScanCtrlLeft;
using platform::kScanCtrlRight;
using platform::kScanDown;
using platform::kScanHome;
using platform::kScanLeft;
using platform::kScanRight;
using platform::kScanUp;

// Acts on one extended key by its scan code; other codes do nothing. True for F1,
// after which the main menu sees no key.
bool HandleSysopKey(uint8_t scan_code);

// Installs HandleSysopKey as the terminal's SysOp key handler for every prompt.
void InstallSysopKeys();
// True once after F1 was handled (the main menu then answers no key); clears it.
bool TakeF1Press();

}  // namespace qo::session
