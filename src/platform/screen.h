// An emulated 80x25 PC text screen: CP437 bytes with ANSI sequences go in and are
// rendered as a console ANSI driver renders them; cells of character and attribute
// come out. The local console draws from it and tests read a caller's screen with it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"

struct VTerm;
struct VTermState;

namespace qo::platform {

// A PC attribute kept as the driver keeps it: the colours as set, plus the reverse
// and conceal switches that change what is stored into cells.
struct TextAttr {
  uint8_t fg = 7;  // 0..7, PC colour order (1 blue, 2 green, 4 red)
  uint8_t bg = 0;  // 0..7
  bool bright = false;
  bool blink = false;
  bool reverse = false;
  bool conceal = false;
};

// The attribute byte stored into cells for `attr` (reverse swaps the colours,
// conceal paints the foreground in the background colour).
uint8_t EffectiveAttr(const TextAttr& attr);

class EmulatedScreen {
 public:
  // `shortcuts` lets plain text (glyphs that stand for themselves, CR and LF) go
  // straight into the cells while no sequence has changed how text is placed, and
  // whole colour sequences be applied at once; the cells come out exactly as the
  // byte-by-byte way through libvterm leaves them. Tests turn it off to compare.
  explicit EmulatedScreen(bool shortcuts = true);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  // Renders CP437 bytes at the cursor: text in the current attribute, CR, LF, BS,
  // TAB (blanks to the next multiple of 8) and BEL as controls, every other control
  // code as its glyph, ESC [ sequences as the driver does (SGR, cursor moves and
  // reports, s/u save and restore, 2J clears and homes, K). A character written in
  // column 80 moves the cursor to the next line at once, scrolling at row 25.
  // Sequences may be split across calls.
  void Write(std::string_view bytes);

  void SetAttr(uint8_t attr);
  uint8_t Attr() const { return EffectiveAttr(attr_); }

  // Cell access, 1-based; positions off the screen are ignored (GetCell gives a
  // blank in attribute 07h).
  void PutCell(int row, int col, Cell cell);
  Cell GetCell(int row, int col) const;

  // Cursor, 1-based and clamped to the screen.
  void GotoXY(int col, int row);
  int WhereX() const;
  int WhereY() const;

  // Rectangles, 1-based and inclusive, clipped to the screen; an empty rectangle
  // saves nothing. RestoreArea puts back exactly the saved cells.
  ScreenArea SaveArea(int top, int left, int bottom, int right) const;
  void RestoreArea(const ScreenArea& area);

  void Clear();  // every cell a blank in the current attribute; cursor home

  std::string RowText(int row) const;  // 80 CP437 bytes
  std::string RowUtf8(int row) const;  // the same row as its glyphs, blanks trimmed

  // What the screen answered to the far end (cursor position reports), once.
  // Nothing on the node reads them, so only the first kReplyLimit bytes are kept:
  // a door or a display file full of queries cannot grow the screen's memory.
  std::string TakeReplies();
  static constexpr size_t kReplyLimit = 1024;

  // Called for every BEL written.
  void SetBellHandler(std::function<void()> on_bell) { on_bell_ = std::move(on_bell); }

  // Moves on whenever a cell or the cursor changes; drawers compare it.
  uint64_t Generation() const { return generation_; }
  // Every cell, row by row from the top.
  std::array<Cell, kScreenRows * kScreenColumns> Cells() const;

 private:
  enum class Parse : uint8_t { kText, kEscape, kCsi, kString, kStringEscape };

  void Feed(uint8_t byte);
  size_t FastText(std::string_view bytes);
  size_t FastSgr(std::string_view bytes);
  void PutText(std::string_view cp437);
  void Control(uint8_t byte);
  void FinishCsi();
  void FinishEscape();
  void ApplySgr(std::string_view params);
  void ToTerm(std::string_view bytes);
  void SyncCursor();
  void NoteEscapeForFastText(std::string_view sequence, bool csi);
  void FillRect(int top, int left, int bottom, int right);  // 0-based, exclusive
  // The cell of a 0-based row and column: rows are a ring, so a scroll of the whole
  // screen moves top_ instead of the cells.
  size_t At(int row0, int col0) const {
    return static_cast<size_t>(((row0 + top_) % kScreenRows) * kScreenColumns + col0);
  }
  void ScrollWholeScreen(int rows);  // up when positive, down when negative

  friend struct ScreenCallbacks;  // libvterm's callbacks, in the .cpp

  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  std::array<Cell, kScreenRows * kScreenColumns> cells_;
  int top_ = 0;  // the ring row that is screen row 1
  TextAttr attr_;
  bool wrap_ = true;
  Parse parse_ = Parse::kText;
  std::string seq_;  // the escape sequence being collected, ESC excluded
  std::string replies_;
  std::function<void()> on_bell_;
  uint64_t generation_ = 0;

  // Plain text written here directly; its cursor is handed to libvterm only when
  // libvterm is next used (cursor_ahead_).
  const bool shortcuts_ = true;
  bool fast_text_ = true;
  bool charset_changed_ = false;  // G0 is not ASCII (ESC ( 0 until ESC ( B)
  bool cursor_ahead_ = false;
  int fast_row_ = 0, fast_col_ = 0;  // 0-based, valid while cursor_ahead_
};

}  // namespace qo::platform
