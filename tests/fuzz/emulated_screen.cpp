// Fuzzes the emulated screen with any bytes (display files and caller output are
// outside input): no crash or hang, the cursor stays on the screen, areas
// round-trip, the answers kept for the far end stay bounded, and the plain-text
// shortcut leaves the screen exactly as libvterm alone does.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qo::platform::EmulatedScreen screen;
  qo::platform::EmulatedScreen plain(false);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; at < bytes.size(); at += 7) {
    screen.Write(bytes.substr(at, 7));
    plain.Write(bytes.substr(at, 7));
  }
  if (screen.Cells() != plain.Cells() || screen.WhereX() != plain.WhereX() || screen.WhereY() != plain.WhereY())
    abort();
  if (screen.WhereX() < 1 || screen.WhereX() > 80 || screen.WhereY() < 1 || screen.WhereY() > 25) abort();
  const qo::platform::ScreenArea area = screen.SaveArea(1, 1, 25, 80);
  const auto before = screen.Cells();
  screen.Write("\x1b[2J");
  screen.RestoreArea(area);
  if (screen.Cells() != before) abort();
  if (screen.TakeReplies().size() > qo::platform::EmulatedScreen::kReplyLimit) abort();
  return 0;
}
