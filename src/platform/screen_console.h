// What every console has in common: the emulated screen that takes the writes and
// cell operations, and the queue of decoded PC keys. HeadlessConsole and
// TerminalConsole add how keys arrive and whether the screen is drawn anywhere.
#pragma once

#include <deque>

#include "platform/console.h"
#include "platform/screen.h"

namespace qo::platform {

class ScreenConsole : public Console {
 public:
  bool KeyReady() override { return !keys_.empty(); }
  int ReadKey() override;
  void PushKeys(std::string_view keys) override;

  void Write(std::string_view bytes) override { screen_.Write(bytes); }
  void SetAttr(uint8_t attr) override { screen_.SetAttr(attr); }
  uint8_t Attr() override { return screen_.Attr(); }
  void PutCell(int row, int col, Cell cell) override { screen_.PutCell(row, col, cell); }
  Cell GetCell(int row, int col) override { return screen_.GetCell(row, col); }
  void GotoXY(int col, int row) override { screen_.GotoXY(col, row); }
  int WhereX() override { return screen_.WhereX(); }
  int WhereY() override { return screen_.WhereY(); }
  ScreenArea SaveArea(int top, int left, int bottom, int right) override {
    return screen_.SaveArea(top, left, bottom, right);
  }
  void RestoreArea(const ScreenArea& area) override { screen_.RestoreArea(area); }
  void Clear() override { screen_.Clear(); }
  std::string RowText(int row) override { return screen_.RowText(row); }

  EmulatedScreen& screen() { return screen_; }

 protected:
  EmulatedScreen screen_;
  std::deque<uint8_t> keys_;
};

}  // namespace qo::platform
