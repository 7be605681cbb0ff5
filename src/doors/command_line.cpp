// Building the external command lines.
#include "doors/command_line.h"

#include "platform/path_resolve.h"
#include "platform/shell_words.h"
#include "support/text.h"

namespace qo::doors {
namespace {

// DATAPATH is stored upper-cased (and may name a drive letter), which names no directory
// on Linux: a program gets the directory the node itself found. A path that does
// not resolve is passed as configured.
std::string DataPathForPrograms(const config::Settings& settings) {
  const platform::ResolvedPath resolved = platform::ResolvePath(settings.data_path);
  return resolved.result == platform::Resolution::kFound ? resolved.host_path : settings.data_path;
}

}  // namespace

// Every mode but plain counts as colour, the NAPLPS and RIP modes included.
char ColourFlag(const call::Session& session) { return session.terminal_mode == call::kModePlain ? 'N' : 'Y'; }

std::string ExternalCommandLine(std::string_view program, const config::Settings& settings,
                                const call::Session& session, char colour_flag) {
  // The program name must stay at the very front: DoorCommandLine and DoorMenu overwrite the
  // character at index 7 of the finished line.
  std::string line(program);
  line += " " + std::to_string(settings.port);
  line += " " + std::to_string(session.port_rate);
  // Each word of the name becomes its own argument, so the positions after it shift with the
  // number of words. The last five arguments keep their places counted from the end.
  line += " " + platform::QuoteWords(session.caller.name);
  line += " " + std::to_string(session.caller.security);
  // The std::string is needed: adding a char to a plain " " literal would move a pointer instead
  // of joining text.
  line += std::string(" ") + colour_flag;
  line += " " + platform::QuoteWord(DataPathForPrograms(settings));
  line += session.local ? " LOCAL" : " CARRIER";
  line += std::string(" ") + config::NodeChar(settings);
  return line;
}

std::string DoorCommandLine(const config::Settings& settings, const call::Session& session, char letter) {
  std::string line = ExternalCommandLine("TRAPDOOR", settings, session, ColourFlag(session));
  // Index 7 is the final "R" of "TRAPDOOR"; a program name of another length would put the letter
  // in the wrong place.
  line[7] = letter;
  return line;
}

std::string InterpreterDirectory(std::string_view comspec) {
  if (comspec.empty()) comspec = "/bin/sh";
  std::string dir(comspec);
  // The search runs on an upper-cased copy of equal length, so the position found also fits `dir`,
  // which keeps its own case.
  std::string upper = dir;
  for (char& c : upper) c = support::UpperChar(c);
  const size_t at = upper.find("COMMAND.COM");
  if (at != std::string::npos) {
    dir.erase(at, 11);
    if (dir.size() > 3) dir.pop_back();
    return dir;
  }
  const size_t slash = dir.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  // "/bin/sh" has its last slash at 4 and gives "/bin"; "/sh" has it at 0 and keeps the slash,
  // since an empty result would name no directory.
  return slash == 0 ? dir.substr(0, 1) : dir.substr(0, slash);
}

std::string BatchLogCommandLine(const config::Settings& settings, std::string_view comspec) {
  // The two directories are quoted together because a bare ";" would end the command in a Unix
  // shell.
  return std::string("BATCHLOG ") + config::NodeChar(settings) + " " +
         platform::QuoteWord(InterpreterDirectory(comspec) + ";" + DataPathForPrograms(settings));
}

}  // namespace qo::doors
