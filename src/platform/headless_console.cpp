// The headless console: screen, key queue, and notices copied to standard error.
#include "platform/headless_console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/cp437.h"

namespace qo::platform {

void HeadlessConsole::Notice(std::string_view text) {
  screen_.Write(text);
  NoticeCopy(text);
}

void HeadlessConsole::NoticeCopy(std::string_view text) {
  const std::string plain = PlainNoticeText(text);
  size_t done = 0;
  while (done < plain.size()) {
    const ssize_t n = ::write(notice_fd_, plain.data() + done, plain.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed log loses the copy, never the screen
    done += static_cast<size_t>(n);
  }
}

std::string PlainNoticeText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    if (b == 27) {
      // ESC [ params final, or ESC and one more byte.
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    if (b == '\n' || b == '\t')
      out += static_cast<char>(b);
    else if (b >= 0x20)
      AppendUtf8(Cp437ToUnicode(b), out);
  }
  return out;
}

}  // namespace qo::platform
