// The node's local console: an emulated 80x25 PC text screen (cells of CP437
// character and PC attribute, ANSI sequences rendered as a console ANSI driver
// would) and the keyboard as PC keys. TerminalConsole draws the screen on the
// controlling terminal and reads its keys; HeadlessConsole keeps only the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scan_codes.h"

struct pollfd;

namespace qo::platform {

// The scan codes the SysOp's keys are named by (scan_codes.h holds the whole set).
inline constexpr uint8_t kScanHome = scan::kHome;
inline constexpr uint8_t kScanUp = scan::kUp;
inline constexpr uint8_t kScanLeft = scan::kLeft;
inline constexpr uint8_t kScanRight = scan::kRight;
inline constexpr uint8_t kScanEnd = scan::kEnd;
inline constexpr uint8_t kScanDown = scan::kDown;
inline constexpr uint8_t kScanCtrlLeft = scan::kCtrlLeft;
inline constexpr uint8_t kScanCtrlRight = scan::kCtrlRight;
inline constexpr uint8_t kScanCtrlEnd = scan::kCtrlEnd;

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// A PC text cell: CP437 character and attribute (foreground bits 0-3, background
// bits 4-6, blink bit 7), as in video memory.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A saved rectangle of cells; rows and columns are 1-based and inclusive.
struct ScreenArea {
  int top = 1, left = 1, bottom = 1, right = 1;
  std::vector<Cell> cells;
};

class Console {
 public:
  virtual ~Console() = default;

  // --- waiting and keys ---
  virtual int PollFds(pollfd* fds, int max) = 0;
  virtual void Pump() = 0;  // read and decode pending terminal input; redraw
  // What poll() found on the descriptors PollFds gave (in the same order), so that
  // Pump reads only where there is something to read.
  virtual void NoteReady(const pollfd*, int) {}
  // The longest the wait primitive may sleep before Pump() has work without any
  // descriptor becoming ready (an ESC waiting to count as ESC alone), or -1.
  virtual int PollIntervalMs() { return -1; }
  virtual bool KeyReady() = 0;
  // Next PC key byte, or -1 when none: a plain key is its character; an extended
  // key is 0 followed by its scan code as the next byte.
  virtual int ReadKey() = 0;
  // Queues keys as if typed (tests, and a SysOp attached from elsewhere).
  virtual void PushKeys(std::string_view keys) = 0;

  // --- the screen ---
  // Writes CP437 bytes at the cursor with the current attribute; ANSI sequences
  // (ESC [ ... m, H, J, K, s, u and the cursor moves) are rendered.
  virtual void Write(std::string_view bytes) = 0;
  virtual void SetAttr(uint8_t attr) = 0;  // attribute for following Write text
  virtual uint8_t Attr() = 0;
  virtual void PutCell(int row, int col, Cell cell) = 0;  // 1-based
  virtual Cell GetCell(int row, int col) = 0;
  virtual void GotoXY(int col, int row) = 0;  // 1-based, as the PC's GotoXY
  virtual int WhereX() = 0;
  virtual int WhereY() = 0;
  virtual ScreenArea SaveArea(int top, int left, int bottom, int right) = 0;
  virtual void RestoreArea(const ScreenArea& area) = 0;
  virtual void Clear() = 0;  // whole screen in the current attribute, cursor home
  virtual void Beep() = 0;
  // Row text as CP437 bytes (80 characters), for tests and the attach view.
  virtual std::string RowText(int row) = 0;

  // Messages outside a caller's session (start-up, configuration, shutdown): shown
  // on the screen and, when headless, also written to standard error as plain text.
  virtual void Notice(std::string_view text) = 0;
  // The standard-error copy of a notice alone, for what the screen shows at a place
  // of its own (the shutdown's list of nodes): nothing on a terminal console.
  virtual void NoticeCopy(std::string_view) {}
  virtual bool IsHeadless() const = 0;
  // Gives the controlling terminal back as it was (also done by the destructor
  // and on signals).
  virtual void Restore() {}
  // Takes the terminal again after Restore (a program ran on it meanwhile): raw mode
  // and the whole screen drawn anew.
  virtual void Resume() {}
};

// Console on the controlling terminal when standard input is one, else headless.
// `stdin_is_line` forces headless (the caller's line is standard input).
std::unique_ptr<Console> OpenConsole(bool stdin_is_line);
std::unique_ptr<Console> OpenHeadlessConsole();

}  // namespace qo::platform
