// The status record's text form, and this node's copy written beside its flag file.
// Nothing here judges whether a node runs; `quilloak who` does that from the pid and
// host the record names.
#include "call/node_status.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/shared_file.h"
#include "support/path_names.h"

namespace qo::call {
namespace {

// ParseNodeStatus compares the whole line, so any change to it makes records already on disk
// unreadable to this program.
constexpr std::string_view kFirstLine = "QUILLOAK NODE STATUS 1";

struct Kept {
  std::string path;     // empty until the node starts its record, and after the end
  std::string written;  // the text last written, its "updated=" line left out
  int64_t written_ms = 0;
};

Kept& KeptRecord() {
  static Kept kept;
  return kept;
}

// A value on one line: control codes (a newline in a door's name) become blanks.
std::string OneLine(std::string_view value) {
  std::string out(value);
  // The cast matters where char is signed: bytes from 128 up would be negative there, count as
  // below 32 and turn into blanks, spoiling accented names.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return out;
}

std::string TimeText(const platform::LocalTime& t) {
  char text[32];
  // A date such as "2026-12-19 03:10:05" takes 19 characters, and the leading zeros keep the width
  // fixed.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// The "updated=" line is left to the callers. With the time in the body, Write would find a
// difference at nearly every call and rewrite the file for nothing.
std::string BodyText(const NodeStatus& s) {
  std::string text;
  auto line = [&](std::string_view key, std::string_view value) {
    // Each value passes through OneLine, since a line break inside one would be read back as the
    // start of another key.
    text.append(key).append("=").append(OneLine(value)).append("\n");
  };
  line("node", std::string(1, s.node));
  line("pid", std::to_string(s.pid));
  line("host", s.host);
  line("state", NodeActivityWord(s.state));
  line("caller", s.caller);
  line("line", s.line);
  line("rate", std::to_string(s.rate));
  line("since", s.since);
  line("minutes_online", std::to_string(s.minutes_online));
  line("minutes_left", std::to_string(s.minutes_left));
  line("activity", s.activity);
  return text;
}

// Accepts digits with an optional leading minus: "-1" gives -1, while "+5", "-" and " 5" are
// refused and leave the target unchanged.
bool NumberOf(std::string_view text, int64_t* value) {
  // At most 18 characters keep the number below 10^18, well inside int64_t, so the multiplication
  // below cannot overflow.
  if (text.empty() || text.size() > 18) return false;
  bool negative = text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *value = negative ? -n : n;
  return true;
}

void Write(bool force) {
  Kept& kept = KeptRecord();
  // The path is empty before StartNodeStatus and after EndNodeStatus, which makes every publishing
  // call harmless at those times.
  if (kept.path.empty()) return;
  NodeStatus& s = CurrentNodeStatus();
  const std::string body = BodyText(s);
  if (!force && body == kept.written) return;
  s.updated = StatusTimeNow();
  const std::string text = std::string(kFirstLine) + "\n" + body + "updated=" + s.updated + "\n";
  // A record that cannot be written leaves the node serving; `who` then shows the
  // last one written.
  if (platform::ReplaceWholeFile(kept.path, text, platform::FileAccess::kOwnerOnly) == 0) {
    // Remembered after a successful write only. After a failure the old text and time stay, so the
    // next call tries again even when nothing else has changed.
    kept.written = body;
    kept.written_ms = platform::CurrentClock().NowMs();
  }
}

}  // namespace

std::string_view NodeActivityWord(NodeActivity state) {
  switch (state) {
    case NodeActivity::kWaiting: return "waiting";
    case NodeActivity::kOnline: return "online";
    case NodeActivity::kDoor: return "door";
    case NodeActivity::kEvent: return "event";
    case NodeActivity::kReindex: return "reindex";
    case NodeActivity::kCompress: return "compress";
  }
  // Reached when the value is none of the enumerators, for instance after a cast.
  return "waiting";
}

bool NodeActivityFromWord(std::string_view word, NodeActivity* state) {
  // Searches through NodeActivityWord so that the words are spelled in one place. A new activity
  // has to be added to this list too, or its records will not parse.
  for (NodeActivity s : {NodeActivity::kWaiting, NodeActivity::kOnline, NodeActivity::kDoor, NodeActivity::kEvent,
                         NodeActivity::kReindex, NodeActivity::kCompress}) {
    if (word == NodeActivityWord(s)) {
      *state = s;
      return true;
    }
  }
  return false;
}

// Same layout as Write produces, but with the time stored in the given status in place of the
// present one.
std::string FormatNodeStatus(const NodeStatus& status) {
  return std::string(kFirstLine) + "\n" + BodyText(status) + "updated=" + OneLine(status.updated) + "\n";
}

bool ParseNodeStatus(std::string_view text, NodeStatus* status) {
  *status = NodeStatus{};
  size_t at = text.find('\n');
  if (at == std::string_view::npos || text.substr(0, at) != kFirstLine) return false;
  bool have_node = false;
  bool have_state = false;
  // `at` stands on the line end before the line to be read. After a final newline the last round
  // sees an empty line, skips it and ends with `at` at the text's size.
  while (at < text.size()) {
    const size_t start = at + 1;
    at = text.find('\n', start);
    if (at == std::string_view::npos) at = text.size();
    const std::string_view line = text.substr(start, at - start);
    // The first "=" splits the line, so a value may contain more of them: "activity=a=b" gives
    // "a=b".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    int64_t n = 0;
    // A known key with an unusable value matches no branch and leaves the default in place.
    if (key == "node" && value.size() == 1) {
      status->node = value[0];
      have_node = true;
    } else if (key == "pid" && NumberOf(value, &n)) {
      status->pid = n;
    } else if (key == "host") {
      status->host = value;
    } else if (key == "state") {
      // Assigned, not accumulated: with repeated "state=" lines the last one decides whether the
      // record counts as valid.
      have_state = NodeActivityFromWord(value, &status->state);
    } else if (key == "caller") {
      status->caller = value;
    } else if (key == "line") {
      status->line = value;
    } else if (key == "rate" && NumberOf(value, &n)) {
      status->rate = static_cast<int32_t>(n);
    } else if (key == "since") {
      status->since = value;
    } else if (key == "minutes_online" && NumberOf(value, &n)) {
      status->minutes_online = static_cast<int>(n);
    } else if (key == "minutes_left" && NumberOf(value, &n)) {
      status->minutes_left = static_cast<int>(n);
    } else if (key == "activity") {
      status->activity = value;
    } else if (key == "updated") {
      status->updated = value;
    }
  }
  // The other keys may be missing and keep their defaults, such as -1 for the minutes left.
  return have_node && have_state;
}

std::string StatusTimeNow() { return TimeText(platform::Now()); }

std::string NodeStatusName(char node) { return std::string("NODE") + node + ".STS"; }

NodeStatus& CurrentNodeStatus() {
  static NodeStatus status;
  return status;
}

void StartNodeStatus(std::string_view datapath, char node) {
  NodeStatus& s = CurrentNodeStatus();
  s = NodeStatus{};
  s.node = node;
  s.pid = platform::OwnProcessId();
  s.host = platform::OwnHostName();
  s.activity = "Starting";
  Kept& kept = KeptRecord();
  // Forgets the text and time of any earlier record. The path must be set before Write, which does
  // nothing without one.
  kept = Kept{};
  kept.path = support::PathName(datapath, NodeStatusName(node));
  Write(true);
}

void PublishNodeStatus() { Write(false); }

void SetNodeActivity(NodeActivity state, std::string_view activity) {
  NodeStatus& s = CurrentNodeStatus();
  // Both fields are set before the one Write, so readers do not see the new state with the old
  // activity.
  s.state = state;
  s.activity = activity;
  Write(false);
}

void SetNodeActivityText(std::string_view activity) {
  CurrentNodeStatus().activity = activity;
  Write(false);
}

// The record in memory takes the minutes at once; the file waits. After a write at 100,000 ms, a
// call at 159,999 returns early and one at 160,000 goes on to Write.
void RefreshNodeMinutes(int minutes_online, int minutes_left) {
  NodeStatus& s = CurrentNodeStatus();
  s.minutes_online = minutes_online;
  s.minutes_left = minutes_left;
  // Written with the next change of state or activity, or once a minute has passed.
  if (platform::CurrentClock().NowMs() - KeptRecord().written_ms < 60'000) return;
  // Even then the file stays as it is when the minutes and all else equal the last text written.
  Write(false);
}

SavedActivity BeginNodeActivity(NodeActivity state, std::string_view activity) {
  const NodeStatus& s = CurrentNodeStatus();
  // `s` refers to the live record, so the copy has to be made before SetNodeActivity overwrites
  // it. Nested activities must end in reverse order to get back to the first.
  SavedActivity saved{s.state, s.activity};
  SetNodeActivity(state, activity);
  return saved;
}

// Restores the state and the activity only; minutes or a caller changed in between stay as they
// are.
void EndNodeActivity(const SavedActivity& saved) { SetNodeActivity(saved.state, saved.activity); }

void EndNodeStatus() {
  Kept& kept = KeptRecord();
  if (kept.path.empty()) return;
  (void)platform::DeleteFile(kept.path);
  // Clearing the path keeps a late SetNodeActivity from creating the file again, and makes a
  // second call do nothing.
  kept = Kept{};
}

}  // namespace qo::call
