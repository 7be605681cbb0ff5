// The start-up checks of a configuration just read, in the order they run; the
// first that applies refuses the configuration with its message and exit code 1.
#include <string>

#include "config/reader_state.h"
#include "support/file_result.h"

namespace qo::config {

namespace {

// Turns the state left by reading the configuration into one verdict. RunChecks first looks at
// faults of the reading itself, then at single values and at settings that exclude or need each
// other, and hands over to CheckConferences last. Each failure leaves at once through Refuse, so
// one start reports one problem, and a default ConfigResult means that nothing was found. The
// order of the tests therefore decides which message the user sees.
constexpr const char* kEnd = "\r\n";

// Only exact matches pass, so 14400 is refused although it lies between two listed rates. The
// 32-bit type is needed because 38400 and 57600 do not fit a signed 16-bit number.
bool IsPortRate(int32_t baud) {
  for (int32_t rate : {300, 1200, 2400, 9600, 19200, 38400, 57600}) {
    if (baud == rate) return true;
  }
  return false;
}

std::string Line(const std::string& text) { return text + kEnd; }

// Conferences given by CONFERENCE lines: ids above zero and unique.
ConfigResult CheckConferences(const ReadState& state) {
  // Only the first conference_lines entries are looked at, so that count must not exceed the
  // table. Messages count from 1, the table from 0.
  const ConferenceTable& table = state.settings->conferences;
  for (int k = 0; k < state.conference_lines; ++k) {
    if (table[k].id <= 0) {
      return Refuse(ConfigError::kConferenceIds,
                    Line("Conference " + std::to_string(k + 1) + " must have a unique Id greater than zero!"));
    }
    // Ids 4, 7, 4 are refused at k = 0, i = 2 as "Conferences 1 and 3". Both tests run per entry,
    // so ids 4, 4, 0 report the duplicate before the zero is reached.
    for (int i = 0; i < state.conference_lines; ++i) {
      if (i != k && table[i].id == table[k].id) {
        return Refuse(ConfigError::kConferenceIds, Line("Conferences " + std::to_string(k + 1) + " and " +
                                                        std::to_string(i + 1) + " must have unique Ids!"));
      }
    }
  }
  return {};
}

// The host always provides the file locking that SHARE provided (fcntl locks on
// every file the record service shares), so a network type never lacks it.
bool FileSharingLoaded() { return true; }

}  // namespace

ConfigResult Refuse(ConfigError error, std::string message) {
  ConfigResult result;
  result.error = error;
  result.message = std::move(message);
  result.exit_code = kConfigExitCode;
  return result;
}

ConfigResult RunChecks(const ReadState& state, bool file_opened, int open_error) {
  const Settings& s = *state.settings;
  const ReadRequest& request = *state.request;
  // CMDLINE alone is not enough: the checks that use this apply only when the program was also
  // started with parameters.
  const bool command_line_mode = s.cmdline && request.started_with_parameters;

  // Must come first, since the later checks judge what was read from the file. The host's errno is
  // turned into a DOS error number for the message.
  if (!file_opened) {
    const int dos_error = support::DosErrorFromErrno(open_error);
    return Refuse(ConfigError::kOpenFailed, Line("DOS Error (" + std::to_string(dos_error) + ") Opening " +
                                                 request.file_path + "! - aborting."));
  }
  if (state.tab_line != 0 && !state.bad_value) {
    return Refuse(ConfigError::kTabFound, Line("Tab character found in line " + std::to_string(state.tab_line)));
  }
  if (state.init_string_over != 0 && !state.bad_value) {
    return Refuse(ConfigError::kInitStringTooLong, Line("INITSTRING is " + std::to_string(state.init_string_over) +
                                                        " char(s) over the 40 char max"));
  }
  if (state.bad_value) {
    std::string text = Line("Keyword " + state.bad_keyword + "=" + " contains bad information");
    // A nonzero excess means that the value was too long, and the second message line then gives
    // the excess as well as the line number.
    if (state.bad_over != 0) {
      text += Line("Line number " + std::to_string(state.bad_line) + " has " + std::to_string(state.bad_over) +
                   " too many characters");
    } else {
      text += Line("Line number is " + std::to_string(state.bad_line));
    }
    return Refuse(ConfigError::kBadValue, text);
  }
  if (!IsPortRate(s.baud)) {
    return Refuse(ConfigError::kBadBaud, Line("Baud rate must be 300,1200,2400,9600,19200,38400 or 57600"));
  }
  const SecurityList& buzz = s.menu.buzz_back;
  // The first level must be 32767 even when the count is 0, and a second level is refused whatever
  // its value.
  if (command_line_mode && !((buzz.count == 0 || buzz.count == 1) && buzz.levels[0] == 32767)) {
    return Refuse(ConfigError::kCmdLineBuzzBack, Line("If CMDLINE=Y then you must set MENU=BUZZBACK;32767"));
  }
  if (s.lock_baud && !s.hw_flow_ctl) {
    return Refuse(ConfigError::kLockBaudFlow, Line("If LOCKBAUD = Y then HWFLOWCTL must = Y"));
  }
  if (s.ring_back && s.between_rings != -1) {
    return Refuse(ConfigError::kRingBackBetweenRings, Line("If RINGBACK = Y, BETWEENRINGS must = -1"));
  }
  if (s.callback && !s.closed_system) {
    return Refuse(ConfigError::kCallbackOpenSystem, Line("If CALLBACK = Y, CLOSEDSYSTEM must = Y"));
  }
  if (s.callback && s.batch_log) {
    return Refuse(ConfigError::kCallbackBatchLog, Line("CALLBACK and BATCHLOG cannot both = Y"));
  }
  // The setting called direct here is the one the messages call LAN.
  if (s.callback && s.direct) {
    return Refuse(ConfigError::kCallbackDirect, Line("CALLBACK and LAN cannot both = Y"));
  }
  if (s.callback && command_line_mode) {
    return Refuse(ConfigError::kCallbackCmdLine, Line("CALLBACK and CMDLINE cannot both = Y"));
  }
  if (s.net_type != NetType::kNone && s.net_type != NetType::kNovell && !FileSharingLoaded()) {
    return Refuse(ConfigError::kNetTypeNeedsShare,
                  Line("The NETTYPE specified requires that SHARE is first loaded!"));
  }
  if (s.ring_back && s.direct) {
    return Refuse(ConfigError::kRingBackDirect, Line("RINGBACK and LAN cannot both = Y"));
  }
  if (s.ask_file_check && s.skip_file_check) {
    return Refuse(ConfigError::kFileCheckBoth, Line("ASKFILECHECK and SKIPFILECHECK cannot both = Y"));
  }
  if (s.ask_mail_check && s.skip_mail_check) {
    return Refuse(ConfigError::kMailCheckBoth, Line("ASKMAILCHECK and SKIPMAILCHECK cannot both = Y"));
  }
  // This and the next three checks work one way: ASKANSI may be on by itself, but none of the four
  // questions may be on without it.
  if (s.ask_big && !s.ask_ansi) {
    return Refuse(ConfigError::kBigNeedsAnsi, Line("If ASKBIG = Y, ASKANSI must = Y"));
  }
  if (s.ask_naplps && !s.ask_ansi) {
    return Refuse(ConfigError::kNaplpsNeedsAnsi, Line("If ASKNAPLPS = Y, ASKANSI must = Y"));
  }
  if (s.ask_condor && !s.ask_ansi) {
    return Refuse(ConfigError::kCondorNeedsAnsi, Line("If ASKCONDOR = Y, ASKANSI must = Y"));
  }
  if (s.ask_rip && !s.ask_ansi) {
    return Refuse(ConfigError::kRipNeedsAnsi, Line("If ASKRIP = Y, ASKANSI must = Y"));
  }
  return CheckConferences(state);
}

}  // namespace qo::config
