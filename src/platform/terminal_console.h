// The console on a real terminal: raw mode while the node runs (given back on every
// way out: destructor, exit, and fatal signals), the emulated screen drawn on the
// terminal a batch of changed cells at a time, and its keys decoded into PC keys.
#pragma once

#include <termios.h>

#include "platform/key_decoder.h"
#include "platform/screen_console.h"
#include "platform/terminal_render.h"

namespace qo::platform {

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
  ScreenCells shown_{};
  bool shown_valid_ = false;
  uint64_t drawn_generation_ = 0;
  int terminal_rows_ = 0, terminal_columns_ = 0;  // the whole terminal at the last draw
  KeyDecoder decoder_;
};

}  // namespace qo::platform
