// The lines of DOOR.SYS, DORINFOn.DEF and QUILOAKn.DEF and writing them.
#include "doors/drop_files.h"

#include <cerrno>
#include <cstdio>

#include "platform/file_ops.h"
#include "support/numbers.h"
#include "support/path_names.h"
#include "support/text.h"

namespace qo::doors {

namespace {

using call::CallerRecord;
using config::Settings;

// Builds the text files that tell an external program about the caller, the line and the time
// left, and writes them to disk. Each builder only reads the settings and session and returns a
// vector of lines; the path functions name the target in DATAPATH, and one writer turns the lines
// into bytes. Three of the layouts are positional, so their lines must keep their order and
// number, while the system definition labels its values with tags. The time left comes from one
// shared calculation, except in the system definition, which gives allowed and used minutes
// separately.
std::string Num(int64_t n) { return std::to_string(n); }
std::string YesNo(bool yes) { return yes ? "Y" : "N"; }

std::string CallerName(const CallerRecord& caller) { return support::Trim(caller.name); }

// Only the first two characters of the state are used, and a shorter one is taken whole. The comma
// and blank are written even when city or state is empty.
std::string Place(const CallerRecord& caller) {
  return support::ProperCase(caller.city) + ", " + support::UpperText(caller.state.substr(0, 2));
}

std::string LastOnText(const call::DateWords& d) {
  char buf[64];
  // Zero padding keeps the usual result at 19 characters, such as "03/07/1994 09:05:00". The size
  // passed to snprintf keeps an odd stored value from running past the buffer.
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04u %02u:%02u:%02u", d.month, d.day, d.year, d.hour, d.minute,
                d.second);
  return buf;
}

std::string ParityLetter(const call::Session& s) { return s.even_parity ? "E" : "N"; }

// Errors that mean the file was created but could not be filled.
bool IsWriteError(int code) { return code == ENOSPC || code == EIO || code == EDQUOT || code == EFBIG; }

// One value line of the system definition: three blanks, the tag padded to 22,
// the value in brackets padded to its width (a minimum: longer values stay whole).
std::string DefLine(std::string_view tag, std::string_view value, size_t width) {
  // The opening bracket lands in column 26 as long as the tag has at most 22 characters. PORT with
  // the value 1 and width 5 ends in "[1    ]".
  return "   " + support::PadRight(tag, 22) + "[" + support::PadRight(value, width) + "]";
}

}  // namespace

int MinutesLeft(const Settings& settings, const CallerRecord& caller, bool sysop_rights) {
  // An allowance below 1 means no limit, as do SysOp rights and a level listed in NO_TIMERS.
  // PassesLevels gets false for the rights because they were already tested first.
  if (sysop_rights || caller.allowed_minutes < 1 ||
      config::PassesLevels(settings.no_timers, caller.security, false, settings.match_level))
    return 32766;
  // Not held at zero: 60 allowed and 45 used gives 15, but 60 allowed and 70 used gives -10.
  return caller.allowed_minutes - caller.used_minutes;
}

std::vector<std::string> DoorSysLong(const Settings& settings, const call::Session& session) {
  const CallerRecord& caller = session.caller;
  // Only mode 1 is reported as "NG"; every other mode is "GR".
  const bool plain = session.terminal_mode == 1;
  std::vector<std::string> lines = {
      "COM" + Num(settings.port) + ":",
      Num(session.connect_rate),
      Num(session.data_bits),
      Num(settings.node),
      Num(session.port_rate),
      "Y",
      YesNo(settings.printer),
      "Y",
      "Y",
      CallerName(caller),
      Place(caller),
      caller.home_phone,
      caller.data_phone,
      caller.password,
      Num(caller.security),
      Num(caller.logons),
      LastOnText(caller.last_on),
      "",
      Num(MinutesLeft(settings, caller, session.sysop_rights)),
      plain ? "NG" : "GR",
      "23",
      YesNo(caller.expert),
      "",
      "",
      "",
      "",
      "",
      Num(caller.uploads),
      Num(caller.downloads),
      "",
      "",
  };
  return lines;
}

std::vector<std::string> DoorSysShort(const Settings& settings, const call::Session& session) {
  const CallerRecord& caller = session.caller;
  // Six positional lines. A local session reports port "0" here, whereas the long form gives the
  // configured port in either case.
  return {
      CallerName(caller),
      session.local ? "0" : Num(settings.port),
      Num(session.connect_rate),
      Num(MinutesLeft(settings, caller, session.sysop_rights)),
      session.terminal_mode == 1 ? "M" : "G",
      "A",
  };
}

std::vector<std::string> DorInfoLines(const Settings& settings, const call::Session& session) {
  const CallerRecord& caller = session.caller;
  const std::string sysop = support::ProperCase(settings.sysop);
  // The case is adjusted on the whole name before it is split, so the first word and the remainder
  // go out in the same style on separate lines.
  const std::string name = support::ProperCase(CallerName(caller));
  // Twelve positional lines. A connect rate of 2400 with 8 data bits and no even parity gives
  // "2400 BAUD,N,8,1"; the stop bit is fixed at 1. A local session is shown as "COM0".
  return {
      settings.bbs_name,
      support::FirstWord(sysop),
      support::AfterFirstWord(sysop),
      session.local ? "COM0" : "COM" + Num(settings.port),
      Num(session.connect_rate) + " BAUD," + ParityLetter(session) + "," + Num(session.data_bits) + ",1",
      "0",
      support::FirstWord(name),
      support::AfterFirstWord(name),
      Place(caller),
      session.terminal_mode == 1 ? "0" : "1",
      Num(caller.security),
      Num(MinutesLeft(settings, caller, session.sysop_rights)),
  };
}

std::vector<std::string> SystemDefinitionLines(const Settings& settings, const call::Session& session,
                                               bool carrier) {
  const CallerRecord& caller = session.caller;
  // Parity is "E" only when even parity goes with 7 data bits. This is stricter than ParityLetter,
  // which looks at the parity flag alone.
  const bool seven_even = session.data_bits == 7 && session.even_parity;
  const call::DateWords& d = caller.last_on;
  // The record stores what is hidden while the tags say what is shown, so the four SHOW values are
  // inverted. CARRIER is "N" for a local session whatever the argument says. The name goes out
  // untrimmed, unlike in the other layouts, and the last logon is split over six tags. The empty
  // strings become blank lines after each block.
  return {
      "BEGIN-SYSTEM",
      DefLine("BBSNAME", settings.bbs_name, 40),
      DefLine("CARRIER", YesNo(carrier && !session.local), 1),
      DefLine("PORT", Num(settings.port), 5),
      DefLine("UARTRATE", Num(session.port_rate), 5),
      DefLine("CONNECTRATE", Num(session.connect_rate), 5),
      DefLine("PARITY", seven_even ? "E" : "N", 1),
      DefLine("DATABITS", Num(session.data_bits), 5),
      DefLine("STOPBITS", "1", 1),
      "END-SYSTEM",
      "",
      "BEGIN-CALLER",
      DefLine("NAME", caller.name, 25),
      DefLine("BUSINESS", caller.business, 30),
      DefLine("ADDRESS", caller.address, 25),
      DefLine("CITY", caller.city, 25),
      DefLine("STATE", caller.state, 18),
      DefLine("ZIP", caller.zip, 10),
      DefLine("COUNTRY", caller.country, 18),
      DefLine("SHOWADDRESS", YesNo(!caller.address_hidden), 1),
      DefLine("HOMEPHONE", caller.home_phone, 25),
      DefLine("SHOWHOMEPHONE", YesNo(!caller.home_phone_hidden), 1),
      DefLine("WORKPHONE", caller.work_phone, 25),
      DefLine("SHOWWORKPHONE", YesNo(!caller.work_phone_hidden), 1),
      DefLine("DATAPHONE", caller.data_phone, 25),
      DefLine("SHOWDATAPHONE", YesNo(!caller.data_phone_hidden), 1),
      DefLine("PASSWORD", caller.password, 12),
      DefLine("SECURITY", Num(caller.security), 5),
      DefLine("ALLOWEDMINS", Num(caller.allowed_minutes), 5),
      DefLine("USEDMINS", Num(caller.used_minutes), 5),
      DefLine("UPLOADS", Num(caller.uploads), 5),
      DefLine("DOWNLOADS", Num(caller.downloads), 5),
      DefLine("LOGONS", Num(caller.logons), 5),
      DefLine("BADLOGONS", Num(caller.bad_logons), 5),
      DefLine("LASTMSGREAD", Num(caller.last_msg_read), 10),
      DefLine("USERFLAG", Num(caller.user_flag), 10),
      DefLine("ANSI", YesNo(session.terminal_mode != 1), 1),
      DefLine("EXPERT", YesNo(caller.expert), 1),
      DefLine("PROTOCOL", Num(caller.protocol), 5),
      DefLine("DATEYEAR", Num(d.year), 10),
      DefLine("DATEMONTH", Num(d.month), 10),
      DefLine("DATEDAY", Num(d.day), 10),
      DefLine("DATEHOUR", Num(d.hour), 10),
      DefLine("DATEMIN", Num(d.minute), 10),
      DefLine("DATESEC", Num(d.second), 10),
      DefLine("KEY", Num(caller.key_number), 10),
      "END-CALLER",
      "",
  };
}

// The name has no node character, unlike the two below, so nodes with the same DATAPATH share one
// DOOR.SYS.
std::string DoorSysPath(const Settings& settings) { return support::PathName(settings.data_path, "DOOR.SYS"); }

std::string DorInfoPath(const Settings& settings) {
  // The node character keeps the nodes' files apart: "2" gives DORINFO2.DEF.
  return support::PathName(settings.data_path, std::string("DORINFO") + config::NodeChar(settings) + ".DEF");
}

std::string SystemDefinitionPath(const Settings& settings) {
  return support::PathName(settings.data_path, std::string("QUILOAK") + config::NodeChar(settings) + ".DEF");
}

bool WriteTextLines(const std::string& path, const std::vector<std::string>& lines, bool* write_failed) {
  std::string bytes;
  // Every line, the last one included, ends in CR LF, and the whole text is joined first so that
  // it goes out in one call.
  for (const std::string& line : lines) bytes += line + "\r\n";
  const int code = platform::WriteWholeFile(path, bytes, platform::FileAccess::kOwnerOnly);
  // Set on success as well, so the caller need not clear it beforehand; a null pointer means the
  // caller does not want to know.
  if (write_failed) *write_failed = code != 0 && IsWriteError(code);
  // True means the file exists, not that it is complete. A full disk (ENOSPC) returns true with
  // *write_failed set; a refused create (EACCES) returns false with it clear. A caller that needs
  // the whole content must check both.
  return code == 0 || IsWriteError(code);
}

}  // namespace qo::doors
