// `quilloak attach`: the SysOp's terminal attached to a running node's console
// socket. The node's screen is drawn as the terminal console draws its own, the
// SysOp's keys are decoded into PC keys and sent as the node's local keys; Ctrl+]
// then d detaches. The terminal is given back on every way out (detach, the node
// ending, SIGTERM, SIGHUP, SIGINT).
#pragma once

#include <string>

namespace qo::platform {

inline constexpr char kDetachKey = 0x1D;  // Ctrl+]

// Attaches the terminal `in_fd`/`out_fd` to the console socket `socket_path` of
// node `node`. 0 after a detach, 1 when the node ended the link or went away, 2
// when there was nothing to attach to (`error` says why).
int RunAttach(const std::string& socket_path, int node, int in_fd, int out_fd, std::string* error);

}  // namespace qo::platform
