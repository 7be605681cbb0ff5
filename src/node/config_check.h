// quilloak --check-config: QUILLOAK.CNF read as a node reads it, with every start-up
// check a node runs before it takes its line, and warnings about what is legal but
// likely a mistake. Nothing is created or changed.
#pragma once

#include "node/lifecycle.h"

namespace qo::node {

// Exit codes of the check.
inline constexpr int kCheckClean = 0;
inline constexpr int kCheckRefused = 1;       // a node would not start
inline constexpr int kCheckWarningsOnly = 3;  // a node would start, but see the warnings

// Prints what it finds on standard output and returns one of the codes above.
int RunConfigCheck(const NodeOptions& options);

}  // namespace qo::node
