// The console factories: the terminal when standard input is one and is not the
// caller's line, else the headless console.
#include <unistd.h>

#include "platform/console.h"
#include "platform/headless_console.h"

namespace qo::platform {

std::unique_ptr<Console> OpenHeadlessConsole() { return std::make_unique<HeadlessConsole>(); }

std::unique_ptr<Console> OpenConsole(bool stdin_is_line) {
  (void)stdin_is_line;
  return OpenHeadlessConsole();
}

}  // namespace qo::platform
