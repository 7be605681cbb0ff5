// The small box the node shows on the local screen between calls, moved about when
// SAVESCRN is on, and the information screen of the "?" key.
#pragma once

namespace qo::node {

// Where the box was drawn last (1-based top-left corner).
struct WaitingBoxPlace {
  int row = 7;
  int col = 20;
};

// Draws the box: light blue when mail waits for the SysOp, else light red, blinking
// when `ringing`; with SAVESCRN at a random place after clearing the screen, else
// at row 7, column 20. Returns the place.
WaitingBoxPlace DrawWaitingScreen(bool ringing);
// DrawWaitingScreen at a random place whatever SAVESCRN says, the screen cleared
// first (after the configuration screen covered it all).
WaitingBoxPlace DrawWaitingScreenMoved();

// The product, release, free memory and node on a cleared screen; stays until a
// local key is pressed (the key is taken) or a byte arrives on the line (the byte is
// left for the ring detection).
void InformationScreen();

}  // namespace qo::node
