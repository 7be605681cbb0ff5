// The node's status record, NODEn.STS in the data directory beside NODEn.FLG: what
// the node does now (waiting, a caller online, a door, the event, maintenance), for
// `quilloak who` on any machine of the board. Rewritten whole (copy and rename) on
// each change of state or activity, the minutes at most once a minute.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qo::call {

enum class NodeActivity { kWaiting, kOnline, kDoor, kEvent, kReindex, kCompress };

// The words of the record's "state=" line, and back (false for an unknown word).
std::string_view NodeActivityWord(NodeActivity state);
bool NodeActivityFromWord(std::string_view word, NodeActivity* state);

// One node's record. Times are local date and time texts ("2026-12-19 03:10").
struct NodeStatus {
  char node = '1';
  int64_t pid = 0;
  std::string host;
  NodeActivity state = NodeActivity::kWaiting;
  std::string caller;         // the caller's name once logged on, else empty
  std::string line;           // "telnet", "ssh", "tcp", "stdio", "serial", "local"
  int32_t rate = 0;           // the connect rate reported by the modem, 0 without one
  std::string since;          // when the call began, empty without a caller
  int minutes_online = 0;     // minutes of this call
  int minutes_left = -1;      // minutes the caller has left today; -1 without a limit
  std::string activity;       // "Main menu", "Download a File", the door's program ...
  std::string updated;        // when the record was written
  int64_t call_start_ms = 0;  // not in the record: when this node's call began
};

// The record's text: a first line "QUILLOAK NODE STATUS 1", then key=value lines.
std::string FormatNodeStatus(const NodeStatus& status);
// False for a text that is no status record; unknown keys are skipped, so a newer
// node's record still reads.
bool ParseNodeStatus(std::string_view text, NodeStatus* status);

std::string NodeStatusName(char node);  // "NODE1.STS"
// The local date and time now as the record writes it: "2026-12-19 03:10:05".
std::string StatusTimeNow();

// This process's record. Publishing writes it when it differs from what was last
// written; RefreshNodeMinutes only when a minute has passed since the last write.
NodeStatus& CurrentNodeStatus();
void StartNodeStatus(std::string_view datapath, char node);
void PublishNodeStatus();
void SetNodeActivity(NodeActivity state, std::string_view activity);
void SetNodeActivityText(std::string_view activity);
void RefreshNodeMinutes(int minutes_online, int minutes_left);
// A door, the event or a maintenance run: its state and activity until the end,
// which gives back what was there before.
struct SavedActivity {
  NodeActivity state = NodeActivity::kWaiting;
  std::string activity;
};
SavedActivity BeginNodeActivity(NodeActivity state, std::string_view activity);
void EndNodeActivity(const SavedActivity& saved);
// Deletes this node's record (at shutdown); nothing is written after.
void EndNodeStatus();

}  // namespace qo::call
