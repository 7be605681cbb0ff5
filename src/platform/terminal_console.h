// The console on a real terminal: raw mode while the node runs (given back on every
// way out: destructor, exit, and fatal signals), the emulated screen drawn on the
// terminal a batch of changed cells at a time, and its keys decoded into PC keys.
#pragma once

#include <termios.h>

#include <functional>
#include <string>

#include "platform/key_decoder.h"
#include "platform/screen_console.h"
#include "platform/terminal_render.h"

namespace qo::platform {

// What a terminal shows of an 80x25 screen, kept so that only changes are drawn.
struct TerminalView {
  ScreenCells shown{};
  bool valid = false;
  int terminal_rows = 0, terminal_columns = 0;  // the whole terminal at the last draw
};

// Appends to `out` the drawing of `cells` (cursor at 1-based row and column) on the
// terminal `out_fd` as the terminal console draws its screen: changed cells only,
// everything anew after the terminal was resized; a terminal shorter than 25 rows
// shows the rows that matter. `changed` false says the cells are those drawn last
// (only a resize is drawn then). Used by the console and by an attached terminal.
// `cells` is asked for only when something is drawn.
void DrawOnTerminal(TerminalView& view, int out_fd, const std::function<ScreenCells()>& cells, int cursor_row,
                    int cursor_col, bool changed, std::string& out);

class TerminalConsole final : public ScreenConsole {
 public:
  // Takes over the terminal: keys from `in_fd`, drawing to `out_fd` (the same
  // terminal as a rule). Check ok(): false when `in_fd` is not a terminal, and then
  // nothing was changed.
  TerminalConsole(int in_fd, int out_fd);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  bool ok() const { return raw_; }

  int PollFds(pollfd* fds, int max) override;
  void Pump() override;
  int PollIntervalMs() override;

  void Beep() override { WriteOut("\a"); }
  void Notice(std::string_view text) override;  // shown at once
  bool IsHeadless() const override { return false; }
  // Draws what is pending, then gives the terminal back: its settings as they were,
  // colours reset, cursor shown where the screen's cursor is. Later calls do nothing.
  void Restore() override;
  void Resume() override;

  // Draws the changed cells now (Pump does it too).
  void Draw();

 private:
  bool EnterRaw();
  void ReadInput();
  void WriteOut(std::string_view bytes);

  int in_fd_;
  int out_fd_;
  termios saved_{};
  bool raw_ = false;
  bool input_closed_ = false;   // the terminal hung up: nothing more to poll
  bool output_broken_ = false;  // writes fail: stop drawing rather than spin
  TerminalView view_;
  uint64_t drawn_generation_ = 0;
  KeyDecoder decoder_;
};

}  // namespace qo::platform
