// Start-up and closing screens, drawn as cells of the local screen.
#include "node/screens.h"

#include <array>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "platform/console.h"
#include "platform/host.h"
#include "terminal/colour.h"

namespace qo::node {
namespace {

// Draws fixed screens cell by cell, at 1-based positions, for a display of 80 columns and 25 rows.
// The start-up screen has to come first, since the modem notice only overwrites one text row of
// it; the closing screen clears everything and starts afresh. Without a console these three do
// nothing, while the list of running nodes still goes to the terminal layer.
constexpr uint8_t kBlock = 0xDB;
constexpr uint8_t kFrameAttr = terminal::CellAttribute(terminal::kLightCyan, terminal::kBlue);
constexpr uint8_t kLetterAttr = terminal::CellAttribute(terminal::kYellow, terminal::kBlue);
constexpr uint8_t kTextAttr = terminal::CellAttribute(terminal::kWhite | terminal::kBlinking, terminal::kBlue);

// Five rows of each letter of QUILLOAK, "#" for a block.
constexpr std::array<std::string_view, 5> kBanner = {
    " ###  #   # ##### #     #      ###   ###  #   #", "#   # #   #   #   #     #     #   # #   # #  # ",
    "#   # #   #   #   #     #     #   # ##### ###  ", "#  ## #   #   #   #     #     #   # #   # #  # ",
    " ####  ###  ##### ##### #####  ###  #   # #   #",
};

void Put(int row, int col, uint8_t ch, uint8_t attr) { terminal::PutLocalChar(row, col, ch, attr); }

void Text(int row, int col, std::string_view text, uint8_t attr) { terminal::PutLocalText(row, col, text, attr); }

// Null when the host has no console, so test the pointer before using it.
platform::Console* Console() { return platform::CurrentHost().console; }

}  // namespace

// Edges and sides stop one cell short of the corners, which are put in last. From (3, 20) to (9,
// 61) the edges fill columns 21 to 60 of rows 3 and 9, and rows 4 to 8 get sides at columns 20 and
// 61 with blanks between, wiping what stood there.
void Frame(int top, int left, int bottom, int right, bool double_line, uint8_t attr) {
  const uint8_t h = double_line ? 0xCD : 0xC4, v = double_line ? 0xBA : 0xB3;
  const uint8_t tl = double_line ? 0xC9 : 0xDA, tr = double_line ? 0xBB : 0xBF;
  const uint8_t bl = double_line ? 0xC8 : 0xC0, br = double_line ? 0xBC : 0xD9;
  for (int c = left + 1; c < right; ++c) {
    Put(top, c, h, attr);
    Put(bottom, c, h, attr);
  }
  for (int r = top + 1; r < bottom; ++r) {
    Put(r, left, v, attr);
    Put(r, right, v, attr);
    for (int c = left + 1; c < right; ++c) Put(r, c, ' ', attr);
  }
  Put(top, left, tl, attr);
  Put(top, right, tr, attr);
  Put(bottom, left, bl, attr);
  Put(bottom, right, br, attr);
}

void ShowStartupScreen() {
  platform::Console* console = Console();
  if (!console) return;
  console->SetAttr(terminal::kLightGrey);
  console->Clear();
  Frame(1, 1, 24, 80, true, kFrameAttr);
  // The banner is 47 columns by 5 rows, so it covers columns 17 to 63 of rows 5 to 9; its blanks
  // are skipped and keep the frame's background.
  for (size_t r = 0; r < kBanner.size(); ++r) {
    const std::string_view row = kBanner[r];
    for (size_t c = 0; c < row.size(); ++c)
      if (row[c] == '#') Put(static_cast<int>(5 + r), static_cast<int>(17 + c), kBlock, kLetterAttr);
  }
  Text(11, 30, "Release " QO_VERSION " for Linux", kFrameAttr);
  Text(15, 28, "Reading Configuration File", kTextAttr);
  // GotoXY takes the column first, unlike Put and Text; row 25 lies below the frame.
  console->GotoXY(79, 25);
}

void ShowInitializingModem() {
  platform::Console* console = Console();
  if (!console) return;
  // Padded to 26 characters, the length of "Reading Configuration File", so it covers that text
  // exactly.
  Text(15, 28, "    Initializing Modem    ", terminal::kWhite | terminal::kBlinking);
  console->GotoXY(79, 25);
}

void ShowClosingScreen() {
  platform::Console* console = Console();
  if (!console) return;
  console->SetAttr(terminal::kLightGrey);
  console->Clear();
  Frame(3, 20, 9, 61, true, terminal::kLightCyan);
  Text(5, 36, "QUILLOAK", terminal::kYellow);
  Text(7, 28, "Release " QO_VERSION " -- node stopped", terminal::kLightCyan);
  console->GotoXY(1, 12);
}

void ShowNodesStillRunning(const std::string& others) {
  constexpr std::string_view kHeading = "The following nodes are still running:";
  terminal::PutLocalText(15, 1, kHeading, terminal::kLightGrey);
  terminal::PutLocalText(17, 1, others.empty() ? "NONE" : others,
                         others.empty() ? terminal::kWhite : terminal::kLightCyan);
  if (platform::Console* console = Console())
    console->NoticeCopy(std::string(kHeading) + " " + (others.empty() ? "NONE" : others) + "\n");
}

}  // namespace qo::node
