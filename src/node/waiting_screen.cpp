// The waiting box and the information screen, drawn as cells of the local screen.
#include "node/waiting_screen.h"

#include <cstdlib>
#include <string>

#include "call/console_state.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "node/lifecycle.h"
#include "node/screens.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/memory_info.h"
#include "platform/signals.h"
#include "terminal/colour.h"

namespace qo::node {
namespace {

constexpr int kBoxWidth = 40;
constexpr int kBoxHeight = 9;

// A random number below 50 drawn until it lies in 1..high.
int RandomIn(int high) {
  for (;;) {
    const int n = std::rand() % 50;
    if (n >= 1 && n <= high) return n;
  }
}

void ClearInGrey() {
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return;
  console->SetAttr(terminal::kLightGrey);
  console->Clear();
}

WaitingBoxPlace DrawAt(WaitingBoxPlace place, bool ringing) {
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return place;
  uint8_t box = call::CurrentConsoleState().sysop_mail_waiting ? terminal::kLightBlue : terminal::kLightRed;
  const uint8_t steady_box = box;
  if (ringing) box |= terminal::kBlinking;
  Frame(place.row, place.col, place.row + kBoxHeight - 1, place.col + kBoxWidth - 1, true, box);
  terminal::PutLocalText(place.row + 2, place.col + 5, kProductName, terminal::kLightMagenta);
  terminal::PutLocalText(place.row + 4, place.col + 10, "F1 for Configuration", terminal::kLightGreen);
  if (call::CurrentSession().buzz_back_pending)
    terminal::PutLocalText(place.row + 6, place.col + 12, "Returning a call", steady_box | terminal::kBlinking);
  else
    terminal::PutLocalText(place.row + 6, place.col + 12, "Waiting for call", terminal::kYellow);
  console->GotoXY(79, 25);
  return place;
}

WaitingBoxPlace RandomPlace() { return WaitingBoxPlace{RandomIn(15), RandomIn(38)}; }

}  // namespace

WaitingBoxPlace DrawWaitingScreen(bool ringing) {
  if (!config::CurrentSettings().save_scrn) return DrawAt(WaitingBoxPlace{}, ringing);
  ClearInGrey();
  return DrawAt(RandomPlace(), ringing);
}

WaitingBoxPlace DrawWaitingScreenMoved() {
  ClearInGrey();
  return DrawAt(RandomPlace(), false);
}

void InformationScreen() {
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return;
  ClearInGrey();
  console->Write(std::string(kReleaseLine) + "\r\n\r\n");
  console->Write("Memory Available = " + std::to_string(platform::MemoryAvailable()) + "\r\n\r\n");
  console->Write(std::string("NODE = ") + call::CurrentNode().node_char + "\r\n");
  console->GotoXY(79, 25);
  // On a direct line (a listening socket) the connection itself is the caller, who
  // may not type before being greeted; it ends the screen as a received byte does.
  const bool direct = config::CurrentSettings().direct;
  unsigned what = platform::kWaitConsoleKey | platform::kWaitLineInput;
  if (direct) what |= platform::kWaitCarrier;
  while (!platform::ShutdownRequested()) {
    if (console->KeyReady()) {
      if (console->ReadKey() == 0) (void)console->ReadKey();  // an extended key's scan code
      return;
    }
    if (platform::PortOpen() && (platform::CharReady() || (direct && platform::CarrierPresent()))) return;
    platform::WaitUntil(what, platform::CurrentClock().NowMs() + 60'000);
  }
}

}  // namespace qo::node
