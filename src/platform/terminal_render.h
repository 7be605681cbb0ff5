// Drawing the emulated screen on a real terminal: the escape sequences that bring
// what the terminal shows to what the screen holds, touching only changed cells.
// Pure: cells in, bytes out; the terminal console writes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/console.h"

namespace qo::platform {

using ScreenCells = std::array<Cell, kScreenRows * kScreenColumns>;

// The SGR sequence for a PC attribute: the colours in ANSI order, a bright
// foreground as 90-97, blink as 5.
std::string SgrForAttr(uint8_t attr);

// Appends to `out` the drawing of every cell of `wanted` that differs from `shown`
// (all of them when `shown` is null), within the terminal's `rows` x `columns`,
// then puts the terminal's cursor on the screen's (1-based) cursor.
void RenderChanges(const ScreenCells* shown, const ScreenCells& wanted, int rows, int columns,
                   int cursor_row, int cursor_col, std::string& out);

}  // namespace qo::platform
