// Who is on: NODEn.FLG, REINDEXn.FLG, COMPRESn.FLG and NODEn.STS of every node read
// from the data directory. A record written on this machine is judged by its
// process; one from another machine is shown as it stands, "on HOST". The SysOp's
// message goes to NODEn.MSG, which the node takes at its next main-menu prompt.
#include "node/who.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "call/flag_files.h"
#include "platform/cp437.h"
#include "platform/file_ops.h"
#include "platform/path_resolve.h"
#include "platform/shared_file.h"
#include "session/sysop_message.h"
#include "support/path_names.h"
#include "support/text.h"

namespace qo::node {
namespace {

// Reports which nodes of a data directory are running, and leaves a one-line message for the
// caller of one of them. For the listing, SightNodes gathers node characters from file names,
// SightNode judges each from its status record, process and lock, and WhoText or WhoJson lays out
// the result. RunSend puts one node through the same SightNode and writes only when a caller is
// online there. Nothing is kept between calls: a sighting is a snapshot of the files, and the node
// may have moved on by the time it is used.
constexpr std::string_view kNodeChars = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string HostPath(std::string_view datapath, std::string_view name) {
  return platform::HostFileName(support::PathName(datapath, name));
}

// The node characters of the files matching `pattern` ("NODE?.FLG").
void CollectNodes(std::string_view datapath, std::string_view stem, std::string_view extension,
                  std::set<char>* nodes) {
  std::vector<platform::FoundFile> found;
  const std::string pattern = std::string(stem) + "?." + std::string(extension);
  // A failed search adds nothing and is not reported; what earlier patterns put in the set stays.
  if (platform::FindFiles(support::PathName(datapath, pattern), 0, &found) != 0) return;
  for (const platform::FoundFile& f : found) {
    // The node character sits right after the stem (index 4 in NODE3.FLG), so a shorter name must
    // be skipped before it is indexed.
    if (f.name.size() <= stem.size()) continue;
    const char c = support::UpperChar(f.name[stem.size()]);
    // Characters that name no node, such as 0, are dropped. The set merges a node that is found
    // through several of its files.
    if (kNodeChars.find(c) != std::string_view::npos) nodes->insert(c);
  }
}

// The words for people; WhoJson gives the state word itself. A word not listed here reads as
// unknown.
std::string StateText(const NodeSighting& n) {
  if (n.state == "waiting") return "waiting";
  if (n.state == "online") return "caller online";
  if (n.state == "door") return "in a door";
  if (n.state == "event") return "event";
  if (n.state == "reindex") return "re-indexing";
  if (n.state == "compress") return "compressing";
  if (n.state == "stopped") return "not running";
  return "unknown";
}

// Looks at the state alone. SightNode replaces "online" by "reindex", "compress" or "stopped"
// where those apply, so such a node counts as having no caller whatever its record says.
bool HasCaller(const NodeSighting& n) { return n.state == "online" || n.state == "door"; }

// CP437 text (names, activities) as UTF-8 for the SysOp's terminal and for JSON.
std::string Shown(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    // Plain char may be signed; without the cast a byte from 0x80 up could be negative and pass
    // for a control code.
    const auto c = static_cast<uint8_t>(ch);
    // Control codes become blanks, so that a name cannot move the terminal's cursor and JsonString
    // has none left to escape.
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c < 0x80) {
      out += ch;
    } else {
      platform::AppendUtf8(platform::Cp437ToUnicode(c), out);
    }
  }
  return out;
}

// Pads UTF-8 `text` with blanks to `width` characters (cutting it when longer).
std::string Column(const std::string& text, size_t width) {
  // Counts characters by their UTF-8 lead bytes, so the two bytes C3 A9 fill one place and a cut
  // never falls inside a character. The text must be valid UTF-8, as Shown makes it.
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < width; ++chars) {
    size_t len = 1;
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    out.append(text, i, len);
    i += len;
  }
  // The loop stops at the width, so this subtraction cannot wrap below zero.
  out.append(width - chars, ' ');
  return out;
}

std::string LineText(const NodeSighting& n) {
  const call::NodeStatus& s = n.status;
  if (!HasCaller(n)) return "";
  // A rate is given only for a modem or serial line that has one; other lines show their name.
  if ((s.line == "modem" || s.line == "serial") && s.rate > 0) return std::to_string(s.rate) + " bps";
  return s.line;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  // Shown has already blanked the control codes, which leaves only the quote and the backslash to
  // escape.
  for (const char ch : Shown(text)) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace

// Returns a character out of kNodeChars or 0, so callers may build file names from the result. A
// lone 0 and a number with a leading zero, such as 07, are refused.
char NodeCharFromWord(std::string_view word) {
  if (word.size() == 1) {
    const char c = support::UpperChar(word[0]);
    return kNodeChars.find(c) != std::string_view::npos ? c : 0;
  }
  if (word.size() == 2 && word[0] >= '1' && word[0] <= '3' && word[1] >= '0' && word[1] <= '9') {
    const int number = (word[0] - '0') * 10 + (word[1] - '0');
    // The place in kNodeChars is the node number less one: "12" gives index 11, which is C.
    // Numbers 36 to 39 pass the digit test above and are stopped here.
    return number <= 35 ? kNodeChars[static_cast<size_t>(number - 1)] : 0;
  }
  return 0;
}

// Weighs the evidence in order: the status record, then the process if the record is this
// machine's, then the lock on the flag file. The maintenance flags come last because they override
// the state but not the verdict on running.
NodeSighting SightNode(std::string_view datapath, char node, const std::string& own_host) {
  NodeSighting n;
  n.node = node;
  const std::string flag_name = call::NodeFlagName(node);
  const bool flag = platform::FileExists(support::PathName(datapath, flag_name));
  // Without a flag file there is no lock to ask about; kUnknown then counts neither for nor
  // against the node.
  const platform::LockProbe lock = flag ? platform::ProbeHeldLock(HostPath(datapath, flag_name))
                                        : platform::LockProbe::kUnknown;
  std::string text;
  // A record counts only if it can be read, parses and names this very node; otherwise the node is
  // judged as if it had none.
  n.has_status = platform::ReadWholeFile(support::PathName(datapath, call::NodeStatusName(node)), &text) == 0 &&
                 call::ParseNodeStatus(text, &n.status) && n.status.node == node;
  // Drops whatever a refused record may have filled in, so the listings see defaults.
  if (!n.has_status) n.status = call::NodeStatus{};
  n.status.node = node;

  if (n.has_status && n.status.host != own_host) {
    // Another machine's process cannot be looked at from here; a lock the flag still
    // holds is the only sign, and its absence proves nothing (not every network
    // filesystem passes locks on).
    n.running = lock == platform::LockProbe::kHeld ? Running::kYes : Running::kUnknown;
    n.state = std::string(call::NodeActivityWord(n.status.state));
    n.note = "on " + n.status.host;
  } else if (n.has_status) {
    // A process number means something only on the machine that gave it out, hence the host test
    // before this.
    const bool alive = platform::ProcessRuns(n.status.pid);
    if (!alive) {
      n.running = Running::kNo;
      n.note = "process " + std::to_string(n.status.pid) + " is gone";
    } else if (lock == platform::LockProbe::kFree) {
      // The number has been given to another process since: no node holds the flag.
      n.running = Running::kNo;
      n.note = "process " + std::to_string(n.status.pid) + " no longer holds " + flag_name;
    } else {
      // Reached with the lock held or unknown: a live process is enough when the lock cannot tell.
      n.running = Running::kYes;
      n.state = std::string(call::NodeActivityWord(n.status.state));
    }
  } else if (flag) {
    // With no record the lock is the only witness, and the state stays empty until it becomes
    // "unknown" below.
    n.running = lock == platform::LockProbe::kHeld   ? Running::kYes
                : lock == platform::LockProbe::kFree ? Running::kNo
                                                     : Running::kUnknown;
    n.note = lock == platform::LockProbe::kFree ? flag_name + " is left over, no node holds it"
                                                : "no status record";
  } else {
    // Neither flag nor usable record: the node was found through another file, or was asked for by
    // name.
    n.running = Running::kNo;
    n.note = "only files left over, no node runs";
  }
  // A node that does not run is "stopped" even if its last record said online, so a crash leaves
  // no caller in the listing.
  if (n.running == Running::kNo) {
    n.state = "stopped";
  } else if (n.state.empty()) {
    n.state = "unknown";
  }
  if (n.running != Running::kNo) {
    // Maintenance shows in its flag files, whatever the record last said.
    if (platform::FileExists(support::PathName(datapath, call::ReindexFlagName(node))))
      n.state = "reindex";
    else if (platform::FileExists(support::PathName(datapath, call::CompressFlagName(node))))
      n.state = "compress";
  }
  return n;
}

// One leftover file of the four kinds is enough to list a node, which is how stopped nodes come to
// be shown.
std::vector<NodeSighting> SightNodes(std::string_view datapath, const std::string& own_host) {
  std::set<char> nodes;
  CollectNodes(datapath, "NODE", "FLG", &nodes);
  CollectNodes(datapath, "NODE", "STS", &nodes);
  CollectNodes(datapath, "REINDEX", "FLG", &nodes);
  CollectNodes(datapath, "COMPRES", "FLG", &nodes);
  std::vector<NodeSighting> sightings;
  for (const char c : kNodeChars)
    if (nodes.count(c)) sightings.push_back(SightNode(datapath, c, own_host));
  return sightings;
}

std::string WhoText(const std::vector<NodeSighting>& nodes) {
  std::string out = "Node State          Caller                    Line          On  Left  Activity\n";
  for (const NodeSighting& n : nodes) {
    const call::NodeStatus& s = n.status;
    // A node on another machine may be kUnknown and still show its caller; only a certain kNo
    // hides it.
    const bool caller = HasCaller(n) && n.running != Running::kNo;
    std::string on = caller ? std::to_string(s.minutes_online) : "-";
    // Negative minutes mean no limit.
    std::string left = !caller ? "-" : s.minutes_left < 0 ? "unlim" : std::to_string(s.minutes_left);
    // The activity of a stopped node is out of date, so its note stands alone; otherwise the note
    // follows in brackets.
    std::string activity = n.running == Running::kNo ? "" : Shown(s.activity);
    if (!n.note.empty()) activity += activity.empty() ? n.note : " (" + n.note + ")";
    std::string row = std::string(1, n.node) + "    " + Column(StateText(n), 14) + " " +
                      Column(caller ? Shown(s.caller) : "", 25) + " " + Column(caller ? LineText(n) : "", 12) +
                      " ";
    // Numbers are set to the right, 3 and 5 places wide, to end under their headings. The size is
    // compared first because the subtraction is unsigned; a longer number pushes the row out
    // instead.
    row += std::string(on.size() < 3 ? 3 - on.size() : 0, ' ') + on + " ";
    row += std::string(left.size() < 5 ? 5 - left.size() : 0, ' ') + left + "  " + activity;
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row + "\n";
  }
  if (nodes.empty()) out += "(no node has a flag file or status record here)\n";
  return out;
}

// Each node gets the same keys, so a program need not test for missing ones: without a caller the
// texts are empty and the numbers 0 or null. Host, pid and update time come from the record even
// for a stopped node.
std::string WhoJson(const std::vector<NodeSighting>& nodes, std::string_view own_host, std::string_view datapath) {
  std::string out = "{\n  \"host\": " + JsonString(own_host) + ",\n  \"data_directory\": " + JsonString(datapath) +
                    ",\n  \"nodes\": [";
  bool first = true;
  for (const NodeSighting& n : nodes) {
    const call::NodeStatus& s = n.status;
    const bool caller = HasCaller(n) && n.running != Running::kNo;
    out += first ? "\n" : ",\n";
    first = false;
    out += "    {\"node\": " + JsonString(std::string(1, n.node));
    out += ", \"running\": ";
    // Three answers: null says that it cannot be told from here.
    out += n.running == Running::kYes ? "true" : n.running == Running::kNo ? "false" : "null";
    out += ", \"state\": " + JsonString(n.state);
    out += ", \"host\": " + JsonString(s.host);
    out += ", \"pid\": " + (n.has_status ? std::to_string(s.pid) : std::string("null"));
    out += ", \"caller\": " + JsonString(caller ? s.caller : "");
    out += ", \"line\": " + JsonString(caller ? s.line : "");
    out += ", \"rate\": " + std::to_string(caller ? s.rate : 0);
    out += ", \"since\": " + JsonString(caller ? s.since : "");
    out += ", \"minutes_online\": " + std::to_string(caller ? s.minutes_online : 0);
    // null means no limit as well as no caller; the state, online or door, tells the two apart.
    out += ", \"minutes_left\": " +
           (caller && s.minutes_left >= 0 ? std::to_string(s.minutes_left) : std::string("null"));
    out += ", \"activity\": " + JsonString(n.running == Running::kNo ? "" : s.activity);
    out += ", \"updated\": " + JsonString(s.updated);
    out += ", \"note\": " + JsonString(n.note) + "}";
  }
  // `first` is still true only for an empty list, which closes on the same line as [].
  out += first ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

int RunWho(std::string_view datapath, bool json) {
  const std::string host = platform::OwnHostName();
  const std::vector<NodeSighting> nodes = SightNodes(datapath, host);
  const platform::ResolvedPath where = platform::ResolvePath(datapath);
  // Only the JSON listing shows the directory; a path that does not resolve is shown as it was
  // given.
  const std::string shown = where.result == platform::Resolution::kFound ? where.host_path : std::string(datapath);
  const std::string text = json ? WhoJson(nodes, host, shown) : WhoText(nodes);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

// Refuses in turn a bad node, an empty message, a node not running, one without a caller and one
// of another user. The message file is touched only after all of these pass.
int RunSend(std::string_view datapath, std::string_view node_word, std::string_view text) {
  const char node = NodeCharFromWord(node_word);
  if (node == 0) {
    // The view need not end in a zero byte, so its length is passed along.
    std::fprintf(stderr, "quilloak: %.*s is no node (1 to 35, or 1-9 and A-Z)\n",
                 static_cast<int>(node_word.size()), node_word.data());
    return 1;
  }
  // Cleaned without a length limit, so that a cut can be made and reported further down.
  const std::string message = session::CleanSysopText(text, std::string::npos);
  if (message.empty()) {
    std::fprintf(stderr, "quilloak: the message is empty (control codes and escape sequences are taken out)\n");
    return 1;
  }
  const NodeSighting n = SightNode(datapath, node, platform::OwnHostName());
  // A held flag without a record is refused too, since nothing then tells whether a caller is on.
  // A node on another machine passes with kUnknown.
  if (n.running == Running::kNo || !n.has_status) {
    std::fprintf(stderr, "quilloak: node %c is not running%s%s%s\n", node, n.note.empty() ? "" : " (",
                 n.note.c_str(), n.note.empty() ? "" : ")");
    return 1;
  }
  if (!HasCaller(n)) {
    std::fprintf(stderr, "quilloak: node %c has no caller online (%s): nothing was sent\n", node,
                 StateText(n).c_str());
    return 1;
  }
  // Only the user the node runs as: the node takes no file that another user wrote.
  int64_t owner = -1;
  // The owner of the status file stands for the user the node runs as; an owner that cannot be
  // read is refused as well.
  if (!platform::OwnerIdOf(HostPath(datapath, call::NodeStatusName(node)), &owner) ||
      owner != platform::OwnUserId()) {
    std::fprintf(stderr, "quilloak: node %c runs as another user; only the board's owner can send to it\n", node);
    return 1;
  }
  // Cut while still CP437, where each character is one byte; after the conversion a cut could
  // split a character.
  const std::string shown = message.size() > session::kSysopMessageMax
                                ? message.substr(0, session::kSysopMessageMax)
                                : message;
  const std::string path = HostPath(datapath, session::SysopMessageName(node));
  // An empty path means that no host name was found for the file, and is reported as a missing
  // file.
  const int err = path.empty() ? ENOENT : platform::AppendOwnFileText(path, platform::Cp437ToUtf8(shown) + "\n");
  if (err != 0) {
    std::fprintf(stderr, "quilloak: the message cannot be left in %s (%s)\n", path.c_str(),
                 err == EPERM || err == ELOOP ? "it is not a plain file of this user's alone: delete it"
                                              : std::strerror(err));
    return 1;
  }
  std::printf("Node %c (%s): \"%s\" is shown %s\n", node, Shown(n.status.caller).c_str(), Shown(shown).c_str(),
              n.state == "door" ? "when the caller is back at the main menu" : "at the caller's next prompt");
  if (shown.size() < message.size())
    std::printf("(cut to %zu characters, the width of one line)\n", session::kSysopMessageMax);
  return 0;
}

}  // namespace qo::node
