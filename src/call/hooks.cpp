// The one set of hooks of this process.
#include "call/hooks.h"

namespace qo::call {

Hooks& CurrentHooks() {
  static Hooks hooks;
  return hooks;
}

}  // namespace qo::call
