// Cell-by-cell drawing with the fewest cursor moves and colour changes: a run of
// changed cells on a row is written with one move and a new SGR only where the
// attribute changes.
#include "platform/terminal_render.h"

#include <algorithm>

#include "platform/cp437.h"

namespace qo::platform {

std::string SgrForAttr(uint8_t attr) {
  static constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string out = "\x1b[0;";
  out += (attr & 0x08) ? '9' : '3';
  out += kPcToAnsi[attr & 7];
  out += ";4";
  out += kPcToAnsi[(attr >> 4) & 7];
  if (attr & 0x80) out += ";5";
  out += 'm';
  return out;
}

int VisibleRows(int terminal_rows, int cursor_row, std::array<int, kScreenRows>& rows) {
  const int n = std::clamp(terminal_rows, 1, kScreenRows);
  const int cursor = std::clamp(cursor_row, 1, kScreenRows);
  int at = 0;
  if (n == kScreenRows || cursor > kScreenRows - n) {
    for (int r = kScreenRows - n + 1; r <= kScreenRows; ++r) rows[static_cast<size_t>(at++)] = r;
  } else if (n == 1) {
    rows[static_cast<size_t>(at++)] = cursor;
  } else {
    // n - 1 rows that hold the cursor, from as high up as they can start, then the
    // status line.
    const int first = std::max(1, cursor - (n - 2));
    for (int r = first; r < first + n - 1; ++r) rows[static_cast<size_t>(at++)] = r;
    rows[static_cast<size_t>(at++)] = kScreenRows;
  }
  return at;
}

ScreenCells ViewOfRows(const ScreenCells& cells, const std::array<int, kScreenRows>& rows, int count) {
  ScreenCells view{};
  for (int i = 0; i < count; ++i) {
    const size_t from = static_cast<size_t>((rows[static_cast<size_t>(i)] - 1) * kScreenColumns);
    std::copy_n(cells.begin() + static_cast<std::ptrdiff_t>(from), kScreenColumns,
                view.begin() + static_cast<std::ptrdiff_t>(i * kScreenColumns));
  }
  return view;
}

void RenderChanges(const ScreenCells* shown, const ScreenCells& wanted, int rows, int columns, int cursor_row,
                   int cursor_col, std::string& out) {
  rows = std::clamp(rows, 0, kScreenRows);
  columns = std::clamp(columns, 0, kScreenColumns);
  int at_row = -1, at_col = -1;  // where the terminal's cursor is, when known
  int attr = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell& cell = wanted[static_cast<size_t>(r * kScreenColumns + c)];
      if (shown && (*shown)[static_cast<size_t>(r * kScreenColumns + c)] == cell) continue;
      if (at_row != r || at_col != c) out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      if (attr != cell.attr) {
        out += SgrForAttr(cell.attr);
        attr = cell.attr;
      }
      AppendUtf8(Cp437ToUnicode(cell.ch), out);
      at_row = r;
      at_col = c + 1 < columns ? c + 1 : -1;  // past the last column the terminal waits to wrap
    }
  }
  const int row = std::clamp(cursor_row, 1, std::max(rows, 1));
  const int col = std::clamp(cursor_col, 1, std::max(columns, 1));
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace qo::platform
