// The interface file's functions 1 to 22: each writes its line on the local screen
// (except 2 and 3) and acts on the settings, the current caller's copy or the
// databases.
#include "node/interface_file.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "call/node_state.h"
#include "call/session_state.h"
#include "callers/caller_print.h"
#include "callers/caller_store.h"
#include "callers/caller_system.h"
#include "callers/caller_text.h"
#include "config/interface_record.h"
#include "config/reader.h"
#include "config/settings.h"
#include "config/value_parsers.h"
#include "messages/message_maintenance.h"
#include "node/lifecycle.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/path_resolve.h"
#include "session/time_accounting.h"
#include "support/log.h"
#include "support/numbers.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/output.h"

namespace qo::node {
namespace {

// Runs the commands that other programs leave for this node in a record file, and also writes such
// commands. ProcessInterfaceFile reads and decodes the record, hands its commands in order to
// Carry, which picks the action by function number, and rewrites the record only after the last
// has run. ProcessWaitingInterfaceFile looks first and calls it when there is something to do;
// QueueInterfaceCommands is the adding side and checks everything before it writes. Commands act
// directly on the shared settings, session and node state, so a later command works with what an
// earlier one changed.
std::string Tag() { return std::string("QUILAPI") + call::CurrentNode().node_char; }

// For node 1, function 11 shows "QUILAPI1 (11) called - compressing message database". The colour
// is left at yellow on black afterwards, not put back to what it was.
void LocalLine(int function, const std::string& words) {
  terminal::SetLocalColour(terminal::kLightCyan, terminal::kBlack, 0);
  terminal::ConsoleOutputLine(Tag() + " (" + std::to_string(function) + ") called - " + words);
  terminal::SetLocalColour(terminal::kYellow, terminal::kBlack, 0);
}

// Puts the node character between base and extension: for node 2, "CALLERS" and ".LST" give
// CALLERS2.LST, so nodes do not share these files.
std::string NodeFile(const char* base, const char* extension) {
  return std::string(base) + call::CurrentNode().node_char + extension;
}

// Function 1: the settings built again from the file, without the start-up checks.
// A file that would leave the node without its data directory is refused and the
// settings stay as they were; the node's number stays what it started with.
void ReadConfigurationAgain() {
  call::NodeState& node = call::CurrentNode();
  config::Settings& settings = config::CurrentSettings();
  // The reader fills the live settings in place, so a full copy is needed, both to undo a refused
  // read and to carry the node's number over a good one.
  const config::Settings before = settings;
  config::ReadRequest request;
  request.file_path = node.config_path.empty() ? config::ConfigurationPath(node.program_directory)
                                               : node.config_path;
  request.start_directory = node.start_directory;
  request.run_checks = false;
  request.started_with_parameters = !node.parameters.empty();
  const config::ConfigResult result = config::ReadConfiguration(request, settings);
  if (!result.ok()) {
    settings = before;
    // Keeps the first line of the message for the log and the screen; without a CR the find gives
    // npos and the whole message is used.
    const std::string reason = result.message.substr(0, result.message.find('\r'));
    support::LogLine("  !!! " + Tag() + " (1) " + reason + " - settings kept !!!");
    terminal::ConsoleOutputLine(reason);
    return;
  }
  settings.node = before.node;
  // Done last, so that a refused file leaves the installed drive map alone, in step with the
  // settings put back above.
  platform::InstallDriveMap(config::DriveMapOf(settings.drives));
}

void ShowFiles(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!name.empty()) (void)terminal::ShowModeFile(name, terminal::kShowPressEnter | terminal::kShowStopKeys);
  }
}

std::string Arg(const config::InterfaceCommand& c, size_t i) {
  return i < c.args.size() ? c.args[i] : std::string();
}

// Function 8: the current caller's password, ANSI switch, level and number, when
// the first two arguments name the current caller.
void ChangeCallerEntry(const config::InterfaceCommand& c) {
  call::CallerRecord& caller = call::CurrentSession().caller;
  std::string name = config::CutTo(Arg(c, 0), 25) + " " + config::CutTo(Arg(c, 1), 25);
  // Each part is cut to 25 and then the joined name again, so two parts of 20 characters, 41 with
  // the blank, still end as 25. The result is compared with the caller's name, which must be held
  // in capitals to match.
  name = config::CutTo(name, 25);
  // A different caller on line is no failure: nothing is changed and nothing is logged.
  if (support::UpperText(name) != caller.name) return;
  const std::string password = config::CutTo(Arg(c, 2), 12);
  const int16_t level = config::InterfaceNumber(Arg(c, 4));
  // Checked before the first assignment, so the entry is changed in all four fields or in none.
  if (password.empty() || level == 0) {
    support::LogLine("  !!! " + Tag() + " function 8 failed !!!");
    return;
  }
  caller.password = password;
  // Just a capital Y turns ANSI on; another text, or a missing argument, turns it off.
  caller.ansi = Arg(c, 3) == "Y";
  caller.security = level;
  caller.data_phone = config::CutTo(Arg(c, 5), 25);
}

// The levels of functions 14 and 17, from argument `first` on (at most ten).
config::SecurityList Levels(const config::InterfaceCommand& c, size_t first) {
  config::SecurityList list;
  for (size_t i = first; i < c.args.size() && list.count < config::kMaxLevels; ++i) {
    // An empty argument takes no slot. For function 17 with the arguments 3, 10, empty, 20 and
    // `first` 1, the list is 10 and 20 with a count of 2.
    if (c.args[i].empty()) continue;
    list.levels[static_cast<size_t>(list.count++)] = config::InterfaceNumber(c.args[i]);
  }
  return list;
}

void DeleteBySecurity(int months, const config::SecurityList& levels) {
  // A command that names no level deletes nobody; the delete is not even called.
  if (levels.count == 0) return;
  (void)callers::DeleteCallersBySecurity(months, levels);
}

// Functions 15 and 16 write to a file whatever LPT says.
template <typename Print>
void PrintToFile(Print print) {
  config::Settings& settings = config::CurrentSettings();
  // Zero stands in for the printer setting just while `print` runs, and the saved value is put
  // back after it. The printing functions read the setting themselves, so it has to be changed
  // before the call.
  const int16_t lpt = settings.lpt;
  settings.lpt = 0;
  print();
  config::CurrentSettings().lpt = lpt;
}

void ChangeDirectory(const std::string& directory) {
  const platform::ResolvedPath resolved = platform::ResolvePath(directory);
  // The change is tried only with a path that was resolved; either failure is logged and the
  // remaining commands still run.
  if (resolved.result != platform::Resolution::kFound ||
      platform::CurrentFiles().ChangeDirectory(resolved.host_path) != 0) {
    support::LogLine("  !!! " + Tag() + " function 19: cannot change to " + directory + " !!!");
  }
}

void Carry(const std::string& text) {
  const config::InterfaceCommand c = config::ParseInterfaceCommand(text);
  call::Session& s = call::CurrentSession();
  config::Settings& settings = config::CurrentSettings();
  const char node = call::CurrentNode().node_char;
  switch (c.function) {
    case 1:
      LocalLine(1, "reading QUILLOAK.CNF");
      ReadConfigurationAgain();
      break;
    case 2: ShowFiles(c.args); break;
    case 3:
      ShowFiles(c.args);
      // The files are shown first, then the session's local flag is cleared, and only then does
      // the end of day begin.
      s.local = false;
      session::EndOfDay();
      break;
    case 4:
      LocalLine(4, "changing callers buzzback number");
      s.caller.data_phone = config::CutTo(Arg(c, 0), 25);
      break;
    case 5:
      LocalLine(5, "changing callers security level");
      s.caller.security = config::InterfaceNumber(Arg(c, 0));
      break;
    case 6:
      LocalLine(6, "changing global keyboard timer");
      // Functions 6 and 7 take their number from `rest`, not from the argument list as the other
      // numeric functions do.
      settings.kbd_timer = config::InterfaceNumber(c.rest);
      break;
    case 7:
      LocalLine(7, "changing callers time limit");
      s.caller.allowed_minutes = config::InterfaceNumber(c.rest);
      break;
    case 8:
      LocalLine(8, "changing callers user entry");
      ChangeCallerEntry(c);
      break;
    case 9:
      LocalLine(9, std::string("reading CALLERS") + node + ".LST");
      (void)callers::Asc2Usrs(NodeFile("CALLERS", ".LST"));
      break;
    case 11:
      LocalLine(11, "compressing message database");
      (void)messages::CompressMessages(false);
      break;
    case 12:
      LocalLine(12, "saving " + Arg(c, 0) + " month(s) from flagged deletion");
      (void)messages::DeleteOlderMessages(config::InterfaceNumber(Arg(c, 0)), platform::Now());
      break;
    case 13:
      LocalLine(13, "compressing caller database");
      (void)callers::CompressCallers(false);
      break;
    case 14:
      LocalLine(14, "deleting callers by security levels");
      // Function 14 has no months argument: it passes 0 and its levels start at the first
      // argument. In function 17 the first argument is the months, so the levels start at the
      // second.
      DeleteBySecurity(0, Levels(c, 0));
      break;
    case 15:
      LocalLine(15, std::string("printing to CALLERS") + node + ".LST");
      PrintToFile([] { (void)callers::PrintCallers(false); });
      break;
    case 16:
      LocalLine(16, std::string("printing to CALLERS") + node + ".PRN");
      PrintToFile([] { (void)callers::PrintCallersToPrn(); });
      break;
    case 17:
      LocalLine(17, "deleting callers by security levels saving " + Arg(c, 0) + " months");
      DeleteBySecurity(config::InterfaceNumber(Arg(c, 0)), Levels(c, 1));
      break;
    case 18:
      LocalLine(18, "resetting LASTMSGREAD to " + Arg(c, 0));
      (void)callers::SetLastReadForAll(support::TextToLong(Arg(c, 0)), &s.caller);
      break;
    case 19:
      LocalLine(19, "changing to  " + Arg(c, 0));
      ChangeDirectory(Arg(c, 0));
      break;
    case 20:
      LocalLine(20, std::string("printing to MESSAGE") + node + ".LST");
      PrintToFile([] { (void)messages::ListMessages(false); });
      break;
    case 21:
      LocalLine(21, std::string("printing to MESSAGE") + node + ".PRN");
      PrintToFile([] { (void)messages::PrintAllMessages(); });
      break;
    case 22:
      LocalLine(22, std::string("importing QUILOAK") + node + ".DEF");
      (void)callers::Asc2Usrs(NodeFile("QUILOAK", ".DEF"));
      break;
    default: break;  // 0, 10 and 23 and above
  }
}

std::string InterfacePath() {
  call::NodeState& node = call::CurrentNode();
  // Worked out once and then kept in the node state; a path already set there takes precedence
  // over the one in the program directory.
  if (node.interface_file_path.empty())
    node.interface_file_path = support::PathName(node.program_directory, NodeFile("QUILAPI", ".DAT"));
  return node.interface_file_path;
}

// The record as the file holds it; false when the file cannot be read whole.
bool ReadRecord(const std::string& path, config::InterfaceRecord* record, config::InterfaceDecode* decode) {
  std::string bytes;
  // On a failed read `decode` is not touched, which is why callers start it at kShort.
  if (platform::ReadWholeFile(path, &bytes) != 0) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  *decode = config::DecodeInterfaceRecord(std::span<const uint8_t>(data, bytes.size()), record);
  // A text too long for its field still counts as read. The caller must look at `decode` if that
  // matters: ProcessInterfaceFile logs it and goes on, QueueInterfaceCommands refuses.
  return *decode != config::InterfaceDecode::kShort;
}

}  // namespace

void ProcessInterfaceFile() {
  if (!config::CurrentSettings().check_api) return;
  terminal::ConsoleOutputLine();
  const std::string path = InterfacePath();
  config::InterfaceRecord record;
  config::InterfaceDecode decode = config::InterfaceDecode::kShort;
  if (!ReadRecord(path, &record, &decode)) {
    support::LogLine("  !!! CHECKAPI=Y and " + path + " read failed !!!");
    return;
  }
  // A record of another version is left in the file untouched, and none of its commands are run.
  if (record.version != config::kInterfaceVersion) {
    support::LogLine("  !!! " + Tag() + ".DAT version mismatch !!!");
    return;
  }
  if (decode == config::InterfaceDecode::kLengthTooLarge) {
    support::LogLine("  !!! " + Tag() + ".DAT holds a text longer than its field; cut !!!");
  }
  // The loop works from the copy read above, so changes made to the file meanwhile do not affect
  // this round.
  for (const std::string& command : config::SplitInterfaceCommands(record.commands)) Carry(command);
  // Commands a SysOp's tool added while these ran stay for the next time.
  config::InterfaceRecord after;
  config::InterfaceDecode after_decode = config::InterfaceDecode::kShort;
  config::InterfaceRecord left;
  // Only text added behind the commands just run is kept. With "11,13" run and "11,13,16" now in
  // the file, the length 8 is over 6, the first 6 characters match "11,13,", and "16" is left. If
  // the old text is no longer at the front, `left` stays empty.
  if (ReadRecord(path, &after, &after_decode) && after.version == config::kInterfaceVersion &&
      after.commands.size() > record.commands.size() + 1 &&
      after.commands.compare(0, record.commands.size() + 1, record.commands + ",") == 0) {
    left.commands = after.commands.substr(record.commands.size() + 1);
  }
  const std::array<uint8_t, config::kInterfaceRecordSize> out = config::EncodeInterfaceRecord(left);
  // Written whole beside the file and renamed over it: a program reading it never
  // sees half a record.
  const std::string_view bytes(reinterpret_cast<const char*>(out.data()), out.size());
  if (platform::ReplaceWholeFile(path, bytes) != 0) support::LogLine("  !!! Write to " + path + " failed !!!");
  platform::FlushInput();
}

QueueResult QueueInterfaceCommands(const std::string& path, const std::string& commands) {
  QueueResult result;
  // The test for an empty text comes first because front() and back() need at least one character.
  if (commands.empty() || commands.front() == ',' || commands.back() == ',' ||
      commands.find(",,") != std::string::npos) {
    result.error = "an empty command (two commas together, or one at either end) would end the node's reading";
    return result;
  }
  for (const std::string& command : config::SplitInterfaceCommands(commands)) {
    const config::InterfaceCommand c = config::ParseInterfaceCommand(command);
    // These are the numbers for which Carry has a case; a function added there must be let through
    // here too. One bad command refuses the whole text, so nothing is added in part.
    if (c.function < 1 || c.function > 22 || c.function == 10) {
      result.error = "\"" + command + "\" is not a command of the interface file (functions 1 to 22)";
      return result;
    }
  }
  config::InterfaceRecord record;
  // No file yet is fine: the default record is used and the write below creates it. A file that
  // exists but cannot be decoded is an error, so it is not overwritten.
  if (platform::FileExists(path)) {
    config::InterfaceDecode decode = config::InterfaceDecode::kShort;
    // Stricter than ReadRecord itself: writing back a record whose text had been cut would make
    // the loss permanent.
    if (!ReadRecord(path, &record, &decode) || decode != config::InterfaceDecode::kOk) {
      result.error = path + " is not a whole interface record; left as it is";
      return result;
    }
    if (record.version != config::kInterfaceVersion) {
      result.error = path + " is of version " + std::to_string(record.version) + ", not 12; left as it is";
      return result;
    }
  }
  const std::optional<std::string> joined = config::AppendInterfaceCommands(record.commands, commands);
  if (!joined) {
    result.error = "the commands would pass the 127 characters the file holds; not added";
    return result;
  }
  record.commands = *joined;
  const std::array<uint8_t, config::kInterfaceRecordSize> bytes = config::EncodeInterfaceRecord(record);
  if (const int err = platform::ReplaceWholeFile(
          path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
    result.error = path + " cannot be written (error " + std::to_string(err) + ")";
    return result;
  }
  // The whole queue as written, earlier commands included, not just those added now.
  result.pending = record.commands;
  return result;
}

// Missing, short, foreign-version and empty records all give a quiet false, where
// ProcessInterfaceFile would log a failed read or a wrong version. The record is read again by
// that call, so commands added in between are run too. True means that a round was started, not
// that its commands succeeded.
bool ProcessWaitingInterfaceFile() {
  if (!config::CurrentSettings().check_api) return false;
  config::InterfaceRecord record;
  config::InterfaceDecode decode = config::InterfaceDecode::kShort;
  if (!ReadRecord(InterfacePath(), &record, &decode)) return false;
  if (record.version != config::kInterfaceVersion || record.commands.empty()) return false;
  ProcessInterfaceFile();
  return true;
}

}  // namespace qo::node
