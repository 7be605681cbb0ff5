// The node's own local screens: the start-up screen with the product name in block
// letters, the "Initializing Modem" box and the closing screen.
#pragma once

namespace qo::node {

void ShowStartupScreen();
void ShowInitializingModem();
void ShowClosingScreen();

}  // namespace qo::node
