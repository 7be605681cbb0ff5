// The console of a node without a terminal (a service, a test): the emulated screen
// keeps everything written to it, keys come only through PushKeys, and notices go to
// standard error as plain text as well, so a service log shows why a node stopped.
#pragma once

#include <deque>

#include "platform/console.h"
#include "platform/screen.h"

namespace qo::platform {

class HeadlessConsole final : public Console {
 public:
  // Notices go to `notice_fd` (standard error unless a test gives another).
  explicit HeadlessConsole(int notice_fd = 2) : notice_fd_(notice_fd) {}

  int PollFds(pollfd*, int) override { return 0; }
  void Pump() override {}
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
  void Beep() override {}  // no speaker without a terminal
  std::string RowText(int row) override { return screen_.RowText(row); }
  void Notice(std::string_view text) override;
  bool IsHeadless() const override { return true; }

  EmulatedScreen& screen() { return screen_; }

 private:
  EmulatedScreen screen_;
  std::deque<uint8_t> keys_;
  int notice_fd_;
};

// `text` (CP437 with ANSI sequences, as written to the screen) as plain UTF-8 text
// for a log: sequences and CRs dropped, other control codes but LF and TAB dropped.
std::string PlainNoticeText(std::string_view text);

}  // namespace qo::platform
