// The node's own local screens: the start-up screen with the product name in block
// letters, the "Initializing Modem" box and the closing screen; the frame the node's
// boxes are drawn with.
#pragma once

#include <cstdint>
#include <string_view>

namespace qo::node {

inline constexpr std::string_view kProductName = "QUILLOAK";
inline constexpr std::string_view kReleaseLine = "QUILLOAK Release 2.21";

void ShowStartupScreen();
void ShowInitializingModem();
void ShowClosingScreen();

// A box of single or double lines from (top, left) to (bottom, right), 1-based and
// inclusive, its inside blanked, in `attr`.
void Frame(int top, int left, int bottom, int right, bool double_line, uint8_t attr);

}  // namespace qo::node
