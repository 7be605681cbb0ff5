// The console of a node without a terminal (a service, a test): the emulated screen
// keeps everything written to it, keys come only through PushKeys, and notices go to
// standard error as plain text as well, so a service log shows why a node stopped.
#pragma once

#include "platform/screen_console.h"

namespace qo::platform {

class HeadlessConsole final : public ScreenConsole {
 public:
  // Notices go to `notice_fd` (standard error unless a test gives another).
  explicit HeadlessConsole(int notice_fd = 2) : notice_fd_(notice_fd) {}

  int PollFds(pollfd*, int) override { return 0; }
  void Pump() override {}

  void Beep() override {}  // no speaker without a terminal
  void Notice(std::string_view text) override;
  void NoticeCopy(std::string_view text) override;
  bool IsHeadless() const override { return true; }

 private:
  int notice_fd_;
};

// `text` (CP437 with ANSI sequences, as written to the screen) as plain UTF-8 text
// for a log: sequences and CRs dropped, other control codes but LF and TAB dropped.
std::string PlainNoticeText(std::string_view text);

}  // namespace qo::platform
