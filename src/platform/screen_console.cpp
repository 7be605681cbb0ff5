// The key queue every console shares.
#include "platform/screen_console.h"

namespace qo::platform {

int ScreenConsole::ReadKey() {
  if (keys_.empty()) return -1;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScreenConsole::PushKeys(std::string_view keys) {
  for (char c : keys) keys_.push_back(static_cast<uint8_t>(c));
}

}  // namespace qo::platform
