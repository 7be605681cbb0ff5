// The one node state and the one set of console switches of this process.
#include "call/node_state.h"

#include "call/console_state.h"

namespace qo::call {

NodeState& CurrentNode() {
  static NodeState state;
  return state;
}

ConsoleState& CurrentConsoleState() {
  static ConsoleState state;
  return state;
}

}  // namespace qo::call
