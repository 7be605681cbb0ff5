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

// Which rows of the 80x25 screen a terminal of `terminal_rows` rows shows, top to
// bottom (1-based screen rows in `rows`); the count. A terminal of 25 rows or more
// shows them all; a shorter one (24 rows, the xterm default) never leaves out the
// cursor's row (the prompt) or row 25 (the status line): it drops rows from the top
// while the cursor is low enough, else the rows just above the status line.
int VisibleRows(int terminal_rows, int cursor_row, std::array<int, kScreenRows>& rows);

// The screen as a terminal shows it: row i of the result is screen row rows[i].
ScreenCells ViewOfRows(const ScreenCells& cells, const std::array<int, kScreenRows>& rows, int count);

// Appends to `out` the drawing of every cell of `wanted` that differs from `shown`
// (all of them when `shown` is null), within the terminal's `rows` x `columns`,
// then puts the terminal's cursor on the screen's (1-based) cursor.
void RenderChanges(const ScreenCells* shown, const ScreenCells& wanted, int rows, int columns, int cursor_row,
                   int cursor_col, std::string& out);

}  // namespace qo::platform
