// The node's loop of calls: one pass per call (reset, wait, connect, welcome,
// logon, greeting, command loop, end of pass) until the quit flag is set.
#pragma once

namespace qo::node {

// Runs passes until the quit flag of the node is set (or a shutdown is asked for).
void RunSessionLoop();

// One pass, in its order. The loop calls it; tests drive it one call at a time.
void RunPass();

// Once before the first pass: the lower layers' hooks, the SysOp keys and the door
// and caller-system services.
void PrepareSessionLoop();

}  // namespace qo::node
