// The transfer engine's command line, the PROTOCOL templates and their macro
// passes, and the 8-bit switching around an external protocol program.
#include "transfers/external_programs.h"

#include <algorithm>

#include "call/session_state.h"
#include "platform/comm.h"
#include "platform/path_resolve.h"
#include "platform/shell_words.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/charset.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::transfers {
namespace {

constexpr size_t kMacroWindow = 80;
constexpr size_t kMaxCommandLine = 255;

std::string& EngineProgram() {
  static std::string program;
  return program;
}

std::string Upper(std::string_view text) {
  std::string u(text);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

// Replaces the first occurrence of `macro` (any case) that starts within the first
// 80 characters; true when it did.
bool ReplaceFirst(std::string& line, std::string_view macro, std::string_view value) {
  const std::string upper = Upper(line);
  const size_t at = upper.find(macro);
  if (at >= kMacroWindow) return false;  // not found (npos) too
  line.replace(at, macro.size(), value);
  return true;
}

// The shell wrapper every transfer program gets: its standard error to a file.
std::string WithErrorLog(const std::string& command) {
  return "exec 2>" + platform::QuoteWord(TransferErrorLog()) + "; " + command;
}

void Run(const std::string& command) {
  TransferServices& services = CurrentTransferServices();
  if (services.run_program) services.run_program(WithErrorLog(command));
}

// The directory DATAPATH names on this host, with a trailing "/".
std::string DataDirectory() {
  const std::string& configured = config::CurrentSettings().data_path;
  const platform::ResolvedPath r = platform::ResolvePath(configured);
  std::string dir = r.result == platform::Resolution::kFound ? r.host_path : configured;
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

void SetSessionLine(const call::Session& s, bool eight_bits) {
  if (!platform::PortOpen()) return;
  platform::LineSettings now = platform::GetLine();
  const int32_t rate = s.port_rate > 0 ? s.port_rate : now.rate;
  if (eight_bits)
    (void)platform::SetLine(rate, platform::Parity::kNone, 8, now.stop_bits);
  else
    (void)platform::SetLine(rate, s.even_parity ? platform::Parity::kEven : platform::Parity::kNone, s.data_bits,
                            now.stop_bits);
}

}  // namespace

TransferServices& CurrentTransferServices() {
  static TransferServices services;
  return services;
}

void SetTransferEngine(std::string program) { EngineProgram() = std::move(program); }
const std::string& TransferEngine() { return EngineProgram(); }

const config::ProtocolTable& ProtocolDefinitions(char direction) {
  const config::Settings& s = config::CurrentSettings();
  return direction == 'S' || direction == 's' ? s.send_protocols : s.receive_protocols;
}

std::string ProtocolName(std::string_view definition) {
  const size_t semi = definition.find(';');
  return std::string(definition.substr(0, semi));
}

std::string ProtocolTemplate(std::string_view definition) {
  const size_t semi = definition.find(';');
  return semi == std::string_view::npos ? std::string() : std::string(definition.substr(semi + 1));
}

bool IsSingleFileProtocol(std::string_view name) { return Upper(support::Trim(name)) == "XMODEM"; }

std::string ExpandProtocolMacros(std::string_view line, int32_t connect_rate, int port, std::string_view file_list,
                                 int32_t port_rate) {
  std::string out(line);
  const std::string files = platform::QuoteWords(file_list);
  for (int pass = 0; pass < 64; ++pass) {  // every pass shortens what is left to find
    bool replaced = false;
    replaced |= ReplaceFirst(out, "%BAUD%", std::to_string(connect_rate));
    replaced |= ReplaceFirst(out, "%PORT%", std::to_string(port));
    replaced |= ReplaceFirst(out, "%FILENAME%", files);
    replaced |= ReplaceFirst(out, "%UART%", std::to_string(port_rate));
    if (out.size() > kMaxCommandLine) out.resize(kMaxCommandLine);
    if (!replaced) break;
  }
  return out;
}

std::string TransferErrorLog() {
  return support::TempPathName(std::string("QOXFR") + config::NodeChar(config::CurrentSettings()) + ".ERR");
}

void RunExternalProtocol(char direction, std::string_view file_list, char letter) {
  const terminal::RawLine raw_line;
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();
  const config::ProtocolTable& table = ProtocolDefinitions(direction);
  const int index = letter - 'A';
  if (index < 0 || index >= table.count) return;

  // The protocol's command line with the rate, port and file macros filled in.
  const std::string line = ExpandProtocolMacros(ProtocolTemplate(table.entries[static_cast<size_t>(index)]),
                                                session.connect_rate, settings.port, file_list,
                                                session.port_rate > 0 ? session.port_rate : session.connect_rate);
  if (settings.debug) {
    terminal::ConsoleOutput("\x1b[1;37mCommand Line = '" + line + "'\r\n");
    terminal::ConsoleOutput("Command Line Length = " + std::to_string(line.size()) + "\r\n\r\n\x1b[1;33m");
  }
  // A 7-bit caller's line goes to 8 bits for the transfer.
  const bool switched = session.data_bits == 7;
  if (switched) {
    terminal::SetColour("RESET", "RED", "BLACK");
    terminal::CallerOutput("Switching to 8 data bits, N parity\r\n\r\n");
    terminal::FlushCaller();
    SetSessionLine(session, true);
  }
  // With the engine installed, the program runs behind its pipes (see qoxfr):
  // lrzsz flushes a terminal as it ends and would lose its last answer.
  if (TransferEnginePresent())
    Run(platform::QuoteWord(TransferEngine()) + " --pipe /bin/sh -c " + platform::QuoteWord(line));
  else
    Run(line);
  // A pause for the far end to finish, then the caller's own line settings.
  terminal::WaitSeconds(2);
  SetSessionLine(session, false);
  if (switched && terminal::Online()) {
    terminal::CallerOutputLine();
    terminal::SetColour("RESET", "RED", "BLACK");
    terminal::CallerOutput("Switching back to " + std::to_string(session.data_bits) + " data bits, " +
                           (session.even_parity ? "E" : "N") + " parity\r\n\r\n");
  }
  terminal::FlushCaller();
  terminal::CallerOutputLine();
}

void RunTransferEngine() {
  const terminal::RawLine raw_line;
  if (!TransferEnginePresent()) return;
  Run(platform::QuoteWord(TransferEngine()) + " v1.0 " + config::NodeChar(config::CurrentSettings()) + " " +
      platform::QuoteWord(DataDirectory()));
}

}  // namespace qo::transfers
