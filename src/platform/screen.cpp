// The emulated PC screen: a small filter in front of libvterm's state layer. The
// filter keeps the driver's own rules (CP437 glyphs, SGR into a PC attribute, s/u,
// 2J homing, wrap at column 80); libvterm moves the cursor, scrolls and erases, and
// its callbacks store into the cell array here, which is the screen.
#include "platform/screen.h"

#include <vterm.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"

namespace qo::platform {

namespace {

constexpr size_t kMaxSequence = 64;  // longer sequences are garbage and are dropped

// Bytes that, in text, stand for one cell of themselves: libvterm shows each as the
// glyph that maps back to the same byte, one cell wide.
struct FastGlyphs {
  std::array<bool, 256> is{};
  FastGlyphs() {
    for (int b = 0; b < 256; ++b) {
      const bool control = b == 7 || b == 8 || b == 9 || b == 10 || b == 13 || b == 27;
      is[static_cast<size_t>(b)] = !control && UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))) == b;
    }
  }
};
const FastGlyphs& Glyphs() {
  static const FastGlyphs glyphs;
  return glyphs;
}

// Sequences that move the cursor, erase, insert, delete, scroll within the margins
// or report; none changes how later text is placed. Any other sequence that reaches
// libvterm (modes, margins, resets, character sets) turns plain text over to it.
bool KeepsTextPlacement(std::string_view sequence, bool csi) {
  if (sequence.empty()) return false;
  const char final = sequence.back();
  if (!csi) return sequence.size() == 1 && std::string_view("78DEM").find(final) != std::string_view::npos;
  for (size_t i = 0; i + 1 < sequence.size(); ++i) {
    const char c = sequence[i];
    const bool digit_or_separator = (c >= '0' && c <= '9') || c == ';';
    if (!digit_or_separator && !(i == 0 && c == '?' && final == 'n')) return false;
  }
  return std::string_view("@ABCDEFGHJKLMPSTXZ`adefn").find(final) != std::string_view::npos;
}

// The numbers of a CSI parameter text ("1;33;40"); an empty field is 0.
std::vector<int> Params(std::string_view text) {
  std::vector<int> out;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(text.find(';', start), text.size());
    int value = 0;
    const std::string_view field = text.substr(start, end - start);
    std::from_chars(field.data(), field.data() + field.size(), value);
    out.push_back(std::clamp(value, 0, 9999));
    if (end >= text.size()) break;
    start = end + 1;
  }
  return out;
}

bool DigitsAndSeparators(std::string_view text) {
  for (char c : text)
    if ((c < '0' || c > '9') && c != ';') return false;
  return true;
}

// libvterm 0.1 keeps at most 16 parameters of a CSI and writes past its array on
// more, corrupting the screen's memory; it also reads leader and intermediate
// bytes only in their places. So only the shape [leader] digits and separators (at
// most 15) [one intermediate] goes on; the console driver shows nothing of the rest.
bool LibvtermSafe(std::string_view params) {
  size_t i = 0;
  if (i < params.size() && params[i] >= 0x3C && params[i] <= 0x3F) ++i;
  int separators = 0;
  for (; i < params.size() && ((params[i] >= '0' && params[i] <= '9') || params[i] == ';' || params[i] == ':');
       ++i)
    separators += params[i] == ';' || params[i] == ':';
  if (i < params.size() && params[i] >= 0x20 && params[i] <= 0x2F) ++i;
  return i == params.size() && separators <= 15;
}

}  // namespace

uint8_t EffectiveAttr(const TextAttr& a) {
  uint8_t fg = a.fg & 7, bg = a.bg & 7;
  if (a.reverse) std::swap(fg, bg);
  if (a.conceal) fg = bg;
  return static_cast<uint8_t>((a.blink ? 0x80 : 0) | (bg << 4) | (a.bright ? 0x08 : 0) | fg);
}

struct ScreenCallbacks {
  static int PutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* s = static_cast<EmulatedScreen*>(user);
    if (pos.row < 0 || pos.row >= kScreenRows || pos.col < 0 || pos.col >= kScreenColumns) return 1;
    const int ch = info->chars[0] ? UnicodeToCp437(info->chars[0]) : ' ';
    s->cells_[s->At(pos.row, pos.col)] = Cell{static_cast<uint8_t>(ch < 0 ? '?' : ch), s->Attr()};
    ++s->generation_;
    return 1;
  }
  static int MoveCursor(VTermPos, VTermPos, int, void* user) {
    ++static_cast<EmulatedScreen*>(user)->generation_;
    return 1;
  }
  static int MoveRect(VTermRect dest, VTermRect src, void* user) {
    auto* s = static_cast<EmulatedScreen*>(user);
    const int rows = src.end_row - src.start_row, cols = src.end_col - src.start_col;
    const bool whole_rows = src.start_col == 0 && src.end_col == kScreenColumns && dest.start_col == 0;
    if (whole_rows && dest.start_row == 0 && src.end_row == kScreenRows) {
      s->ScrollWholeScreen(src.start_row);  // libvterm erases the rows that come in
      return 1;
    }
    if (whole_rows && src.start_row == 0 && dest.start_row + rows == kScreenRows) {
      s->ScrollWholeScreen(-dest.start_row);
      return 1;
    }
    std::vector<Cell> copy;
    copy.reserve(static_cast<size_t>(rows * cols));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) copy.push_back(s->cells_[s->At(src.start_row + r, src.start_col + c)]);
    size_t i = 0;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) s->cells_[s->At(dest.start_row + r, dest.start_col + c)] = copy[i++];
    ++s->generation_;
    return 1;
  }
  static int Erase(VTermRect rect, int, void* user) {
    static_cast<EmulatedScreen*>(user)->FillRect(rect.start_row, rect.start_col, rect.end_row, rect.end_col);
    return 1;
  }
  static void Output(const char* bytes, size_t len, void* user) {
    std::string& replies = static_cast<EmulatedScreen*>(user)->replies_;
    if (replies.size() + len <= EmulatedScreen::kReplyLimit) replies.append(bytes, len);
  }
};

namespace {

const VTermStateCallbacks kStateCallbacks = {
    .putglyph = ScreenCallbacks::PutGlyph,
    .movecursor = ScreenCallbacks::MoveCursor,
    .scrollrect = nullptr,  // libvterm then scrolls through moverect and erase
    .moverect = ScreenCallbacks::MoveRect,
    .erase = ScreenCallbacks::Erase,
    .initpen = nullptr,
    .setpenattr = nullptr,  // the filter keeps the attribute itself
    .settermprop = nullptr,
    .bell = nullptr,
    .resize = nullptr,
    .setlineinfo = nullptr,
};

}  // namespace

EmulatedScreen::EmulatedScreen(bool shortcuts) : shortcuts_(shortcuts), fast_text_(shortcuts) {
  vt_ = vterm_new(kScreenRows, kScreenColumns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, ScreenCallbacks::Output, this);
  state_ = vterm_obtain_state(vt_);
  vterm_state_set_callbacks(state_, &kStateCallbacks, this);
  vterm_state_reset(state_, 1);
  cells_.fill(Cell{});
}

EmulatedScreen::~EmulatedScreen() { vterm_free(vt_); }

void EmulatedScreen::ToTerm(std::string_view bytes) {
  SyncCursor();
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void EmulatedScreen::SyncCursor() {
  if (!cursor_ahead_) return;
  cursor_ahead_ = false;
  char move[24];
  const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", fast_row_ + 1, fast_col_ + 1);
  vterm_input_write(vt_, move, static_cast<size_t>(n));
}

void EmulatedScreen::NoteEscapeForFastText(std::string_view sequence, bool csi) {
  if (!csi && sequence.size() == 2 && sequence[0] == '(') {
    charset_changed_ = sequence[1] != 'B';
    return;
  }
  if (!KeepsTextPlacement(sequence, csi)) fast_text_ = false;
}

void EmulatedScreen::ScrollWholeScreen(int rows) {
  top_ = ((top_ + rows) % kScreenRows + kScreenRows) % kScreenRows;
  ++generation_;
}

std::array<Cell, kScreenRows * kScreenColumns> EmulatedScreen::Cells() const {
  std::array<Cell, kScreenRows * kScreenColumns> out;
  for (int r = 0; r < kScreenRows; ++r)
    std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(At(r, 0)), kScreenColumns,
                out.begin() + static_cast<std::ptrdiff_t>(r * kScreenColumns));
  return out;
}

void EmulatedScreen::FillRect(int top, int left, int bottom, int right) {
  top = std::max(top, 0), left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows), right = std::min(right, kScreenColumns);
  const Cell blank{' ', Attr()};
  for (int r = top; r < bottom; ++r)
    for (int c = left; c < right; ++c) cells_[At(r, c)] = blank;
  ++generation_;
}

// Writes the longest beginning of `bytes` made of glyphs that stand for themselves,
// CR and LF, as libvterm would (the wrap at column 80 included), and returns its
// length; 0 when the screen's state asks for libvterm.
size_t EmulatedScreen::FastText(std::string_view bytes) {
  if (!fast_text_ || charset_changed_) return 0;
  const FastGlyphs& glyphs = Glyphs();
  int row = fast_row_, col = fast_col_;
  if (!cursor_ahead_) {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    row = std::clamp(pos.row, 0, kScreenRows - 1);
    col = std::clamp(pos.col, 0, kScreenColumns - 1);
  }
  uint8_t attr = Attr();
  Cell blank{' ', attr};
  Cell* line = &cells_[At(row, 0)];
  auto line_feed = [&] {
    if (row < kScreenRows - 1) {
      ++row;
    } else {
      ScrollWholeScreen(1);
      std::fill_n(&cells_[At(row, 0)], kScreenColumns, blank);
    }
    line = &cells_[At(row, 0)];
  };
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // A stretch of glyphs up to the end of the row.
    const size_t stretch_end = i + std::min(n - i, static_cast<size_t>(kScreenColumns - col));
    size_t k = i;
    for (Cell* cell = line + col; k < stretch_end && glyphs.is[p[k]]; ++k) *cell++ = Cell{p[k], attr};
    col += static_cast<int>(k - i);
    i = k;
    if (col == kScreenColumns) {  // column 80 written
      if (wrap_) {
        col = 0;
        line_feed();
      } else {
        col = kScreenColumns - 1;
      }
      continue;
    }
    if (i == n) break;
    if (p[i] == '\n') {
      line_feed();
    } else if (p[i] == '\r') {
      col = 0;
    } else if (const size_t sgr = p[i] == 27 ? FastSgr(bytes.substr(i)) : 0) {
      attr = Attr();  // colours change within the text; nothing else does
      blank = Cell{' ', attr};
      i += sgr;
      continue;
    } else {
      break;
    }
    ++i;
  }
  if (i > 0) {
    fast_row_ = row;
    fast_col_ = col;
    cursor_ahead_ = true;
    ++generation_;
  }
  return i;
}

// A whole colour sequence (ESC [ digits and separators m) at the front of `bytes`
// is applied at once, as the byte-by-byte parse would apply it; returns its length,
// 0 when the front is anything else (or the sequence is split across writes).
size_t EmulatedScreen::FastSgr(std::string_view bytes) {
  if (!shortcuts_ || bytes.size() < 3 || bytes[0] != 27 || bytes[1] != '[') return 0;
  constexpr size_t kLongest = kMaxSequence - 4;  // well inside what the parse keeps
  const size_t limit = std::min(bytes.size(), kLongest + 3);
  for (size_t i = 2; i < limit; ++i) {
    const char c = bytes[i];
    if (c == 'm') {
      ApplySgr(bytes.substr(2, i - 2));
      return i + 1;
    }
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  return 0;
}

void EmulatedScreen::Write(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (parse_ == Parse::kText) {
      if (const size_t plain = FastText(bytes.substr(i))) {
        i += plain;
        continue;
      }
      if (const size_t sgr = FastSgr(bytes.substr(i))) {
        i += sgr;
        continue;
      }
      // A run of glyphs goes to libvterm in one piece.
      size_t j = i;
      while (j < bytes.size()) {
        const uint8_t b = static_cast<uint8_t>(bytes[j]);
        if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13 || b == 27) break;
        ++j;
      }
      if (j > i) {
        PutText(bytes.substr(i, j - i));
        i = j;
        continue;
      }
    }
    Feed(static_cast<uint8_t>(bytes[i++]));
  }
}

void EmulatedScreen::PutText(std::string_view cp437) {
  SyncCursor();
  std::string utf8;
  while (!cp437.empty()) {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    const size_t room = static_cast<size_t>(kScreenColumns - std::clamp(pos.col, 0, kScreenColumns - 1));
    const size_t take = std::min(room, cp437.size());
    utf8.clear();
    for (size_t k = 0; k < take; ++k) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(cp437[k])), utf8);
    ToTerm(utf8);
    // The driver moves to the next line as soon as column 80 is written; libvterm
    // would hold the cursor there until the next character.
    if (take == room && wrap_) ToTerm("\r\n");
    cp437.remove_prefix(take);
  }
}

void EmulatedScreen::Control(uint8_t byte) {
  switch (byte) {
    case 7:
      if (on_bell_) on_bell_();
      break;
    case 9: {
      const int col = WhereX() - 1;
      PutText(std::string(static_cast<size_t>(8 - col % 8), ' '));
      break;
    }
    default: {  // BS, LF, CR
      const char c = static_cast<char>(byte);
      ToTerm(std::string_view(&c, 1));
    }
  }
}

void EmulatedScreen::Feed(uint8_t b) {
  switch (parse_) {
    case Parse::kText:
      if (b == 27) {
        parse_ = Parse::kEscape;
        seq_.clear();
      } else if (b == 7 || b == 8 || b == 9 || b == 10 || b == 13) {
        Control(b);
      } else {
        const char c = static_cast<char>(b);
        PutText(std::string_view(&c, 1));
      }
      return;
    case Parse::kEscape:
      if (b == 27) {
        seq_.clear();
      } else if (b < 0x20) {
        parse_ = Parse::kText;  // a broken sequence: the control code still acts
        Feed(b);
      } else if (seq_.empty() && b == '[') {
        parse_ = Parse::kCsi;
      } else if (seq_.empty() && (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X')) {
        parse_ = Parse::kString;
      } else {
        seq_ += static_cast<char>(b);
        if (b >= 0x30 || seq_.size() > kMaxSequence) {
          if (b >= 0x30) FinishEscape();
          parse_ = Parse::kText;
        }
      }
      return;
    case Parse::kCsi:
      if (b >= 0x40 && b <= 0x7E) {
        seq_ += static_cast<char>(b);
        parse_ = Parse::kText;
        FinishCsi();
      } else if (b >= 0x20 && b < 0x40 && seq_.size() < kMaxSequence) {
        seq_ += static_cast<char>(b);
      } else {
        parse_ = Parse::kText;  // dropped; a control code still acts
        if (b < 0x20) Feed(b);
      }
      return;
    case Parse::kString:  // OSC, DCS and the like: nothing here shows them
      if (b == 7)
        parse_ = Parse::kText;
      else if (b == 27)
        parse_ = Parse::kStringEscape;
      return;
    case Parse::kStringEscape: parse_ = b == '\\' ? Parse::kText : Parse::kString; return;
  }
}

void EmulatedScreen::FinishEscape() {
  // ESC, at most one intermediate byte and a final ASCII byte go on (ESC 7, ESC ( 0).
  // libvterm 0.1 opens a CSI on an intermediate and "[" (ESC . [), and the text
  // after it would then reach it unfiltered; a byte past ASCII puts it out of step
  // the same way. The console driver shows none of those.
  const auto final = static_cast<uint8_t>(seq_.back());
  if (seq_.size() > 2 || final > 0x7E) return;
  if (seq_.size() == 2 && std::string_view("[P]X^_").find(static_cast<char>(final)) != std::string_view::npos)
    return;
  NoteEscapeForFastText(seq_, false);
  ToTerm("\x1b");
  ToTerm(seq_);
}

void EmulatedScreen::FinishCsi() {
  const char final = seq_.back();
  std::string_view params(seq_.data(), seq_.size() - 1);
  const bool plain = DigitsAndSeparators(params);
  if (plain && final == 'm') return ApplySgr(params);
  // REP (repeat the last character) is no console driver's and libvterm 0.1 loops
  // for ever on it before any character was written: a door or a file with it
  // would hang the node.
  if (final == 'b') return;
  if (params.empty() && final == 's')
    return ToTerm(
        "\x1b"
        "7");
  if (params.empty() && final == 'u')
    return ToTerm(
        "\x1b"
        "8");
  if (plain && final == 'J' && !params.empty() && Params(params)[0] == 2) {
    FillRect(0, 0, kScreenRows, kScreenColumns);
    return ToTerm("\x1b[H");
  }
  if (!params.empty() && params[0] == '=' && (final == 'h' || final == 'l')) {
    // Screen modes; only 7, line wrap, changes anything on a text screen.
    if (Params(params.substr(1))[0] == 7) {
      wrap_ = final == 'h';
      ToTerm(wrap_ ? "\x1b[?7h" : "\x1b[?7l");
    }
    return;
  }
  if (!LibvtermSafe(params)) return;
  NoteEscapeForFastText(seq_, true);
  ToTerm("\x1b[");
  ToTerm(seq_);
}

void EmulatedScreen::ApplySgr(std::string_view params) {
  // One pass over digits and separators: colour changes are most of an ANSI
  // screen. As from_chars reads a field, a number past int's range counts as 0.
  auto apply = [this](int64_t value) {
    const int p = value <= INT32_MAX ? static_cast<int>(value) : 0;
    static constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (p == 0)
      attr_ = TextAttr{};
    else if (p == 1)
      attr_.bright = true;
    else if (p == 5)
      attr_.blink = true;
    else if (p == 7)
      attr_.reverse = true;
    else if (p == 8)
      attr_.conceal = true;
    else if (p >= 30 && p <= 37)
      attr_.fg = kAnsiToPc[p - 30];
    else if (p >= 40 && p <= 47)
      attr_.bg = kAnsiToPc[p - 40];
    else if (p == 39)
      attr_.fg = 7;
    else if (p == 49)
      attr_.bg = 0;
  };
  int64_t value = 0;
  for (const char c : params) {
    if (c == ';') {
      apply(value);
      value = 0;
    } else if (value <= INT32_MAX) {
      value = value * 10 + (c - '0');
    }
  }
  apply(value);
}

void EmulatedScreen::SetAttr(uint8_t attr) {
  attr_ = TextAttr{};
  attr_.fg = attr & 7;
  attr_.bright = (attr & 0x08) != 0;
  attr_.bg = (attr >> 4) & 7;
  attr_.blink = (attr & 0x80) != 0;
}

void EmulatedScreen::PutCell(int row, int col, Cell cell) {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenColumns) return;
  cells_[At(row - 1, col - 1)] = cell;
  ++generation_;
}

Cell EmulatedScreen::GetCell(int row, int col) const {
  if (row < 1 || row > kScreenRows || col < 1 || col > kScreenColumns) return Cell{};
  return cells_[At(row - 1, col - 1)];
}

void EmulatedScreen::GotoXY(int col, int row) {
  col = std::clamp(col, 1, kScreenColumns);
  row = std::clamp(row, 1, kScreenRows);
  ToTerm("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

int EmulatedScreen::WhereX() const {
  if (cursor_ahead_) return fast_col_ + 1;
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return std::clamp(pos.col, 0, kScreenColumns - 1) + 1;
}

int EmulatedScreen::WhereY() const {
  if (cursor_ahead_) return fast_row_ + 1;
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return std::clamp(pos.row, 0, kScreenRows - 1) + 1;
}

ScreenArea EmulatedScreen::SaveArea(int top, int left, int bottom, int right) const {
  ScreenArea area;
  area.top = std::max(top, 1);
  area.left = std::max(left, 1);
  area.bottom = std::min(bottom, kScreenRows);
  area.right = std::min(right, kScreenColumns);
  if (area.top > area.bottom || area.left > area.right) {
    area.bottom = area.top - 1;  // empty: restoring it changes nothing
    return area;
  }
  for (int r = area.top; r <= area.bottom; ++r)
    for (int c = area.left; c <= area.right; ++c) area.cells.push_back(GetCell(r, c));
  return area;
}

void EmulatedScreen::RestoreArea(const ScreenArea& area) {
  const int width = area.right - area.left + 1;
  const int height = area.bottom - area.top + 1;
  if (width <= 0 || height <= 0 || area.cells.size() != static_cast<size_t>(width * height)) return;
  size_t i = 0;
  for (int r = area.top; r <= area.bottom; ++r)
    for (int c = area.left; c <= area.right; ++c) PutCell(r, c, area.cells[i++]);
}

void EmulatedScreen::Clear() {
  FillRect(0, 0, kScreenRows, kScreenColumns);
  ToTerm("\x1b[H");
}

std::string EmulatedScreen::RowText(int row) const {
  std::string out;
  for (int c = 1; c <= kScreenColumns; ++c) out += static_cast<char>(GetCell(row, c).ch);
  return out;
}

std::string EmulatedScreen::RowUtf8(int row) const {
  std::string text = RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(text);
}

std::string EmulatedScreen::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

}  // namespace qo::platform
