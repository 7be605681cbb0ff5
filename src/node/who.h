// `quilloak who` and `quilloak send`: every node of the data directory as its flag
// files and status record show it, judged running or not from the process and the
// flag's lock; and a one-line message left for the caller of one node.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "call/node_status.h"

namespace qo::node {

enum class Running { kYes, kNo, kUnknown };

// One node as `who` shows it.
struct NodeSighting {
  char node = '1';
  Running running = Running::kUnknown;
  bool has_status = false;
  call::NodeStatus status;  // the record as read (defaults without one)
  std::string state;        // "waiting", "online", "door", "event", "reindex", "compress",
                            // "stopped", "unknown"
  std::string note;         // "on HOST", "process 1234 is gone" ...
};

// The node character of a node's number or character ("12" and "C" are node 12);
// 0 for anything else.
char NodeCharFromWord(std::string_view word);

// Judges one node from the files in `datapath`; `own_host` is this machine's name.
NodeSighting SightNode(std::string_view datapath, char node, const std::string& own_host);
// Every node with a flag file or status record in the data directory, in node order.
std::vector<NodeSighting> SightNodes(std::string_view datapath, const std::string& own_host);

// The listing for people, one line a node under a heading, and for programs (JSON).
std::string WhoText(const std::vector<NodeSighting>& nodes);
std::string WhoJson(const std::vector<NodeSighting>& nodes, std::string_view own_host, std::string_view datapath);

// The tools: exit codes 0 done, 1 refused (with the reason on standard error).
int RunWho(std::string_view datapath, bool json);
int RunSend(std::string_view datapath, std::string_view node_word, std::string_view text);

}  // namespace qo::node
