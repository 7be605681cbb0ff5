// The external command line every program the system runs receives: program, port,
// rate, caller name, level, colour flag, DATAPATH, LOCAL or CARRIER, node character.
// Caller text in it is quoted word by word for the command interpreter.
#pragma once

#include <string>
#include <string_view>

#include "call/session_state.h"
#include "config/settings.h"

namespace qo::doors {

// "N" in plain-text mode, else "Y" (doors, BATCHON and BATCHOFF).
char ColourFlag(const call::Session& session);

// program, PORT, port rate, the caller's NAME (each word quoted; a name of two words
// gives two arguments, as before), security level, colour flag, DATAPATH (quoted as
// one word), "LOCAL" or "CARRIER", node character, separated by one blank.
std::string ExternalCommandLine(std::string_view program, const config::Settings& settings,
                                const call::Session& session, char colour_flag);

// The door's command line: "TRAPDOOR" with its eighth character replaced by the
// door's letter ("TRAPDOOA" for the first door).
std::string DoorCommandLine(const config::Settings& settings, const call::Session& session, char letter);

// The command interpreter's directory: a COMSPEC naming COMMAND.COM loses that name
// and then, when still longer than three characters, its last character (the
// trailing "\": C:\COMMAND.COM gives C:\, C:\DOS\COMMAND.COM gives C:\DOS); any other
// COMSPEC gives its directory; without COMSPEC the directory of /bin/sh.
std::string InterpreterDirectory(std::string_view comspec);

// "BATCHLOG ", the node character, a blank, then the interpreter's directory, ";"
// and DATAPATH as one quoted word.
std::string BatchLogCommandLine(const config::Settings& settings, std::string_view comspec);

}  // namespace qo::doors
