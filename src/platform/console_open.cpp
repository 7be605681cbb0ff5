// The console factories: the terminal when standard input is one and is not the
// caller's line, else the headless console.
#include <unistd.h>

#include "platform/console.h"
#include "platform/headless_console.h"
#include "platform/shared_console.h"
#include "platform/terminal_console.h"

namespace qo::platform {

std::unique_ptr<Console> OpenHeadlessConsole() { return std::make_unique<HeadlessConsole>(); }

namespace {

std::unique_ptr<ScreenConsole> OpenScreenConsole(bool stdin_is_line) {
  if (!stdin_is_line && isatty(STDIN_FILENO)) {
    // Standard output may be redirected to a log; the terminal is standard input.
    const int out_fd = isatty(STDOUT_FILENO) ? STDOUT_FILENO : STDIN_FILENO;
    auto console = std::make_unique<TerminalConsole>(STDIN_FILENO, out_fd);
    if (console->ok()) return console;
  }
  return std::make_unique<HeadlessConsole>();
}

}  // namespace

std::unique_ptr<Console> OpenConsole(bool stdin_is_line) { return OpenScreenConsole(stdin_is_line); }

std::unique_ptr<SharedConsole> OpenSharedConsole(bool stdin_is_line) {
  return std::make_unique<SharedConsole>(OpenScreenConsole(stdin_is_line));
}

}  // namespace qo::platform
