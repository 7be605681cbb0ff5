// Program entry: the Linux host's options (-C DIR, --config FILE, -T, --help,
// --version and the SysOp's database tools), then the node's program order. Words
// that do not begin with "-" are the positional parameters: connect rate, "LOCAL".
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "node/config_check.h"
#include "node/lifecycle.h"
#include "node/tools.h"
#include "platform/files.h"

namespace {

// Turns the command line into NodeOptions and a ToolRequest, then hands over to one of three ends:
// the configuration check, a tool or the node itself. The loop in main only collects, apart from
// help, version and usage errors, which end the program on the spot. The directory change waits
// until the whole line is read, and the chosen run starts after it, in the new directory. Mistakes
// in the line and a failed directory change end with exit code 2, while a completed parse returns
// the code of the run it started.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: quilloak [-C DIR] [--config FILE] [-T] [CONNECT-RATE [REMOTE|LOCAL]]\n"
               "       quilloak [-C DIR] --check-config | --check-db\n"
               "       quilloak [-C DIR] --import-callers FILE | --export-callers FILE\n"
               "       quilloak [-C DIR] ban ADDRESS | unban ADDRESS\n"
               "       quilloak [-C DIR] who [--json] | send NODE TEXT...\n"
               "       quilloak [-C DIR] [--config FILE] --api COMMANDS\n"
               "       quilloak [-C DIR] --import-messages FILE\n"
               "       quilloak [-C DIR] attach N\n"
               "\n"
               "Runs one node of the board. QUILLOAK.CNF is read from the start directory.\n"
               "  -C DIR             change into DIR first; it becomes the start directory\n"
               "  --config FILE      read FILE instead of QUILLOAK.CNF\n"
               "  -T, --telnet       speak telnet on a stdio line (COMn_DEVICE=stdio)\n"
               "  --check-config     read QUILLOAK.CNF as a node would and report what would\n"
               "                     stop it (exit 1) or looks like a mistake (exit 3)\n"
               "  --check-db         check the caller and message databases and report\n"
               "  --import-callers FILE  add or replace the callers of a caller text file\n"
               "  --export-callers FILE  write every caller as text to FILE (made owner-only)\n"
               "  ban ADDRESS, unban ADDRESS  add an address or ADDRESS/BITS block to BANNED.TXT\n"
               "                     in the data directory, or take it out (nodes keep running)\n"
               "  who [--json]       every node of the data directory: state, caller, line,\n"
               "                     minutes on and left, activity (--json for programs)\n"
               "  send NODE TEXT...  a one-line message for the caller on NODE, shown at the\n"
               "                     caller's next prompt and logged\n"
               "  --api COMMANDS     add interface-file commands (\"1\", \"12 3\", \"5 100,7 60\")\n"
               "                     for the node of this directory (needs CHECKAPI=Y)\n"
               "  --import-messages FILE add the messages of a message text file (the form\n"
               "                         of the message listing), each with a new number\n"
               "  attach N           the terminal shows node N's console and types its local keys\n"
               "                     (Ctrl+] then d detaches; the node goes on)\n"
               "  --help, --version\n"
               "In command-line mode (CMDLINE=Y) CONNECT-RATE is the caller's rate. A second\n"
               "word (REMOTE, anything but LOCAL) makes the caller a remote one; without it,\n"
               "or with LOCAL, the session is a local one.\n");
}

}  // namespace

int main(int argc, char** argv) {
  qo::node::NodeOptions options;
  // The field tool.file holds whatever single value the chosen tool takes: a path, an address, a
  // node or the command text. Only tool.kind tells which.
  qo::node::ToolRequest tool;
  bool check_config = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next word and moves i onto it, so the loop does not read it again as an option.
    // The word is taken even when it begins with "-": "--config -T" names a file "-T" and leaves
    // telnet off.
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quilloak: %s needs a value\n", argv[i]);
        std::exit(2);
      }
      *into = argv[++i];
    };
    // Acts as soon as it is met, so an error further left wins: "--bogus --version" ends with code
    // 2 and prints no version.
    if (arg == "--version") {
      std::printf("quilloak %s\n", QO_VERSION);
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else if (arg == "-C") {
      value(&options.directory);
    } else if (arg == "--config") {
      value(&options.config_file);
    } else if (arg == "-T" || arg == "--telnet") {
      options.telnet_on_stdio = true;
    } else if (arg == "--check-config") {
      check_config = true;
    } else if (arg == "--check-db") {
      tool.kind = qo::node::ToolKind::kCheckDatabases;
    } else if (arg == "--api") {
      // Only one word is taken, so commands with spaces must be quoted in the shell, as in --api
      // "5 100,7 60".
      tool.kind = qo::node::ToolKind::kInterfaceCommands;
      value(&tool.file);
    } else if (arg == "--import-callers" || arg == "--export-callers" || arg == "--import-messages") {
      tool.kind = arg == "--import-callers"   ? qo::node::ToolKind::kImportCallers
                  : arg == "--export-callers" ? qo::node::ToolKind::kExportCallers
                                              : qo::node::ToolKind::kImportMessages;
      value(&tool.file);
      // Named from where the SysOp typed it, before -C moves elsewhere.
      if (!tool.file.empty() && tool.file[0] != '/') {
        // With "callers.txt" typed in /home/a the tool gets /home/a/callers.txt. If the current
        // directory cannot be told, the name stays as typed and is then looked up after any -C.
        const std::string cwd = qo::platform::CurrentFiles().CurrentDirectory();
        if (!cwd.empty()) tool.file = cwd + "/" + tool.file;
      }
    } else if (arg == "--json") {
      tool.json = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // Must stay below the tests for known options, since it catches every remaining word that
      // begins with "-", a lone "-" included.
      std::fprintf(stderr, "quilloak: unknown option %s\n", argv[i]);
      Usage(stderr);
      return 2;
    } else if (options.parameters.empty() && tool.kind == qo::node::ToolKind::kNone &&
               (arg == "ban" || arg == "unban" || arg == "attach")) {
      // Tool words count only before any positional parameter and while no tool is chosen. In
      // "2400 ban" the second word is therefore a plain parameter, and "ban" takes no value.
      tool.kind = arg == "ban"     ? qo::node::ToolKind::kBan
                  : arg == "unban" ? qo::node::ToolKind::kUnban
                                   : qo::node::ToolKind::kAttach;
      value(&tool.file);
    } else if (options.parameters.empty() && tool.kind == qo::node::ToolKind::kNone && arg == "who") {
      tool.kind = qo::node::ToolKind::kWho;
    } else if (options.parameters.empty() && tool.kind == qo::node::ToolKind::kNone && arg == "send") {
      tool.kind = qo::node::ToolKind::kSend;
      // Leaves i on the node, so the loop below starts at the first word of the message and runs
      // to argc. Options after the node become text too: "send 2 back --json" sends "back --json".
      value(&tool.file);
      // The rest of the line is the message, as the shell gave it in words.
      for (++i; i < argc; ++i) tool.text += (tool.text.empty() ? "" : " ") + std::string(argv[i]);
      if (tool.text.empty()) {
        std::fprintf(stderr, "quilloak: send needs a node and a message\n");
        return 2;
      }
    } else {
      // Order matters here: the first word is the connect rate and the second the REMOTE or LOCAL
      // word, which StartUp reads as parameters[1].
      options.parameters.emplace_back(arg);
    }
  }
  // Done after the loop, so -C works anywhere on the line, and before any run, because StartUp
  // records the current directory as the start directory.
  if (!options.directory.empty()) {
    if (const int err = qo::platform::CurrentFiles().ChangeDirectory(options.directory)) {
      std::fprintf(stderr, "quilloak: %s: %s\n", options.directory.c_str(), std::strerror(err));
      return 2;
    }
  }
  // The configuration check wins over a tool named on the same line. Between two tool options the
  // later one wins, as each overwrites tool.kind: "--check-db --api 1" queues the command and
  // checks nothing.
  if (check_config) return qo::node::RunConfigCheck(options);
  if (tool.kind != qo::node::ToolKind::kNone) return qo::node::RunTool(tool, options);
  return qo::node::RunNode(options);
}
