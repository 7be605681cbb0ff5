// ShowBulletins: the bulletin (or help) menu and the screens chosen from it by
// number, until the caller answers with ENTER alone.
#include <string>

#include "call/session_state.h"
#include "config/settings.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/listing_keys.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

using call::kModeNaplps;
using call::kModeRip;

bool GraphicsMenu(int mode) { return mode == kModeNaplps || mode == kModeRip; }

// A bulletin number names a file, so only letters and digits make one.
bool UsableAnswer(std::string_view answer) {
  // Lower-case letters are refused as well, so ReadAnswer upper-cases the single key it takes.
  // Refusing dots, slashes and blanks keeps the answer from changing the directory or the shape of
  // the file name built from it.
  for (char c : answer) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return !answer.empty();
}

std::string ReadAnswer(int mode) {
  if (GraphicsMenu(mode)) {
    uint8_t key = WaitKey();
    while (key == 0 && CallerScanCode() != 0 && Online()) key = WaitKey();  // cursor keys name no bulletin
    // A zero key that ends the loop, for instance because the caller is no longer online, counts
    // as ENTER and gives the empty answer that makes ShowBulletins leave.
    if (key == '\r' || key == 0) return {};
    return std::string(1, support::UpperChar(static_cast<char>(key)));
  }
  return InputField(2, Echo::kCaller, true);
}

void EndGraphicsMenu(int mode) {
  const config::Settings& settings = config::CurrentSettings();
  if (mode == kModeNaplps) {
    SendString("\x1b%@", 1, 0);
    WaitTicks(settings.naplps_delay, false);
  } else if (mode == kModeRip) {
    SendString("!|*\r\n", 1, 0);
    WaitTicks(settings.pip_delay, false);
  }
}

}  // namespace

void ShowBulletins(std::string_view base_name) {
  const std::string menu = std::string(base_name) + ".T00";
  // The mode is read once, so one visit to the menu uses the same kind of prompt, input and ending
  // sequence throughout.
  const int mode = call::CurrentSession().terminal_mode;
  for (;;) {
    ShowModeFile(menu, kShowStopKeys);
    if (mode == call::kModePlain || mode == call::kModeAnsi) {
      if (TypeAheadKey("S") == 'S') {
        CallerOutputLine();
        CallerOutputLine();
      }
    }
    if (!GraphicsMenu(mode)) {
      SetColour("RESET", "GREEN", "BLACK");
      CallerOutput("Bulletin number or ENTER to continue: ");
      SetColour("RESET", "WHITE", "BLACK");
      FlushCaller();
    }
    std::string answer = ReadAnswer(mode);
    // This stands before the exit test so that the ending sequence and its delay also follow the
    // answer that leaves the menu, and come before a bulletin is shown.
    EndGraphicsMenu(mode);
    if (answer.empty() || !Online()) break;
    // Padding gives the two characters that replace the "00" of the menu name. For a base name
    // MENU, answer "5" becomes "05" and the file MENU.T05.
    if (answer.size() == 1) answer = "0" + answer;
    // An answer that cannot be a file name ending brings the menu up again without a message.
    if (!UsableAnswer(answer)) continue;
    const std::string bulletin = menu.substr(0, menu.size() - 2) + answer;
    ShowModeFile(bulletin, kShowPressEnter | kShowStopKeys);
    // The range test relies on the numeric order of the mode constants. Answer "0" is padded to
    // "00" and names the menu file itself, which is shown without this extra pause.
    if (mode >= call::kModeBigD && mode <= call::kModeBigRS && bulletin.find("00") == std::string::npos) {
      PressEnter(false);
    }
  }
  if (!GraphicsMenu(mode)) CallerOutputLine();
}

}  // namespace qo::terminal
