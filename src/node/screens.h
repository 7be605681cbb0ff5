// The node's own local screens: the start-up screen with the product name in block
// letters, the "Initializing Modem" box and the closing screen; the frame the node's
// boxes are drawn with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::node {

inline constexpr std::string_view kProductName = "QUILLOAK";
inline constexpr std::string_view kReleaseLine = "QUILLOAK Release 2.21";

void ShowStartupScreen();
void ShowInitializingModem();
void ShowClosingScreen();
// The shutdown's list of the other nodes still running (`others`: their names, each
// padded to 20; empty for none): the heading at row 15 and the names in light cyan,
// or NONE in white, at row 17; one plain line for a service log when headless.
void ShowNodesStillRunning(const std::string& others);

// A box of single or double lines from (top, left) to (bottom, right), 1-based and
// inclusive, its inside blanked, in `attr`.
void Frame(int top, int left, int bottom, int right, bool double_line, uint8_t attr);

}  // namespace qo::node
