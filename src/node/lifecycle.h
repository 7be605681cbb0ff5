// The node's program order: start-up in its steps, the loop of one pass per call,
// and the orderly shutdown; the program-wide node state; the flag-removing exit and
// the maintenance guard that keeps compress and re-index runs apart across nodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call/maintenance_guard.h"
#include "call/node_state.h"

namespace qo::node {

struct NodeOptions {
  std::string directory;    // -C DIR: change there first
  std::string config_file;  // --config FILE
  bool telnet_on_stdio = false;
  std::vector<std::string> parameters;
};

// Runs the node: start-up, the calls, shutdown. Returns the exit code (0).
int RunNode(const NodeOptions& options);

}  // namespace qo::node
