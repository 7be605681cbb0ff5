// The caller display in its two views and the delete-by-record-number screen.
#include "callers/caller_show.h"

#include <fmt/format.h>

#include "call/session_state.h"
#include "callers/caller_store.h"
#include "callers/store_reports.h"
#include "config/settings.h"
#include "support/numbers.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::callers {
namespace {

// Shows one caller record as label and value lines, and lets the SysOp mark a record deleted by
// its number. ShowCaller builds a viewer from the session and settings and passes it to
// ShowCallerTo, which picks the full or the public view. The delete screen narrows the typed text
// step by step to a number, a slot in range and a readable record, shows that record through
// ShowCaller, and writes only after a Y.
void Line(std::string_view label, std::string_view value, const char* label_colour = "MAGENTA") {
  terminal::SetColour("RESET", label_colour, "BLACK");
  terminal::CallerOutput(label);
  terminal::SetColour("BOLD", "CYAN", "BLACK");
  terminal::CallerOutput(value);
  terminal::CallerOutput(terminal::kLineEnd);
}

std::string Number(long value) { return fmt::format("{}", value); }

// Pads with zeros to a fixed width: month 3, day 7, year 1995 gives 03/07/1995.
std::string DateLastOn(const call::DateWords& d) {
  return fmt::format("{:02}/{:02}/{:04}", d.month, d.day, d.year);
}

bool IsBlank(std::string_view text) { return support::Trim(text).empty(); }

// Callers looking at their own record get here without SysOp rights, so security level, minutes,
// user flag, bad attempts and the deleted mark each stay behind the `sysop` test. A new field that
// callers must not see needs the same test. Counts of 0 and empty texts still get their line,
// unlike in the public view.
void FullView(const call::CallerRecord& r, int32_t record_number, const Viewer& viewer) {
  const bool sysop = viewer.sysop_rights;
  if (sysop && viewer.debug) {
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutput("Record Number      : ");
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput(Number(record_number));
    terminal::CallerOutput(terminal::kLineEnd);
  }
  Line("First & Last Name  : ", support::ProperCase(r.name));
  Line("Business           : ", support::ProperCase(r.business));
  Line("Address            : ", support::ProperCase(r.address));
  Line("City               : ", support::ProperCase(r.city));
  Line("State              : ", support::ProperCase(r.state));
  Line("Zip Code           : ", r.zip);
  Line("Country            : ", r.country);
  Line("Home Phone         : ", r.home_phone);
  Line("Work Phone         : ", r.work_phone);
  Line("Data Phone         : ", r.data_phone);
  if (sysop) {
    Line("Security Level     : ", Number(r.security));
    Line("Allowed Min Per Day: ", Number(r.allowed_minutes));
    Line("Used Minutes Today : ", Number(r.used_minutes));
  }
  Line("Nbr of Uploads     : ", Number(r.uploads));
  Line("Nbr of Downloads   : ", Number(r.downloads));
  Line("Nbr of Logons      : ", Number(r.logons));
  if (sysop) {
    Line("User Flag          : ", Number(r.user_flag));
    Line("Bad Attempts       : ", Number(r.bad_logons));
  }
  Line("Xfr Protocol       : ", Number(r.protocol));
  Line("Last Msg Read      : ", Number(r.last_msg_read));
  Line("Date Last On       : ", DateLastOn(r.last_on));
  if (sysop && r.deleted) Line("Deleted Record     : ", "True", "CYAN");
}

// Each hidden flag is tested here and nowhere in the full view, so a field added for other callers
// to see must bring its own test.
void PublicView(const call::CallerRecord& r) {
  Line("Caller Name        : ", support::ProperCase(support::Trim(r.name)));
  if (!IsBlank(r.business)) Line("Business           : ", r.business);
  const std::string city_state = support::Trim(r.city) + ", " + support::Trim(r.state);
  const char* label = r.address_hidden ? "City, State        : " : "City, State, Zip   : ";
  // A hidden address drops the zip code as well as the street: "Austin, TX. 78701" becomes
  // "Austin, TX", and the label changes to match.
  const std::string place = r.address_hidden ? city_state : city_state + ". " + support::Trim(r.zip);
  // With all parts blank the punctuation alone remains: ", " is 2 characters and ", . " is 4, so a
  // line needs more than 4 to be worth showing.
  if (place.size() > 4) Line(label, support::ProperCase(place));
  if (!r.home_phone_hidden) Line("HomePhone          : ", r.home_phone);
  if (!r.work_phone_hidden) Line("WorkPhone          : ", r.work_phone);
  if (!r.data_phone_hidden) Line("DataPhone          : ", r.data_phone);
  if (r.uploads > 0) Line("Nbr of Uploads     : ", Number(r.uploads));
  if (r.downloads > 0) Line("Nbr of Downloads   : ", Number(r.downloads));
  if (r.logons > 0) Line("Nbr of Logons      : ", Number(r.logons));
  if (r.last_msg_read > 0) Line("Last Msg Read      : ", Number(r.last_msg_read));
  Line("Date Last On       : ", DateLastOn(r.last_on));
}

}  // namespace

void ShowCallerTo(const call::CallerRecord& record, int32_t record_number, const Viewer& viewer) {
  terminal::CallerOutput(terminal::kLineEnd);
  // The names are compared exactly as stored, case included, so the viewer's name must come from
  // the record and not from typed or proper-cased text.
  if (viewer.sysop_rights || record.name == viewer.caller_name)
    FullView(record, record_number, viewer);
  else
    PublicView(record);
}

void ShowCaller(const call::CallerRecord& record, int32_t record_number) {
  const call::Session& s = call::CurrentSession();
  // The values fill Viewer by position, so this list must follow the order of its fields.
  ShowCallerTo(record, record_number, {s.sysop_rights, s.caller.name, config::CurrentSettings().debug});
}

bool DeleteCallerByRecordNumber() {
  terminal::SetColour("BOLD", "GREEN", "BLACK");
  terminal::CallerOutput("Delete by RECORD NUMBER");
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput("Enter Record Number: ");
  terminal::SetColour("RESET", "WHITE", "BLACK");
  std::string typed = terminal::InputLine(11, 0);
  if (typed.size() > 10) typed.resize(10);
  if (typed.empty()) return false;
  // A sign is accepted only in first place: "-5" passes here and falls to the range test below,
  // while "5-" or "1 2" ends the screen.
  for (size_t i = 0; i < typed.size(); ++i)
    if (!(typed[i] >= '0' && typed[i] <= '9') && !(i == 0 && (typed[i] == '-' || typed[i] == '+'))) return false;
  const int32_t number = support::TextToLong(typed);

  // Asked for only after the text has passed, so a mistyped number costs no access to the file
  // set.
  const int32_t length = UsrFileLen();
  if (length < 0) {
    BusyReport("UF1");
    return false;
  }
  // The length counts slot 0, which holds no caller: a length of 5 allows 1 to 4.
  if (number < 1 || number > length - 1) return false;

  call::CallerRecord record;
  // A slot can be read and still not be a caller in use, so a status other than 0 gets the same
  // report as a failed read.
  if (!UsrGetRec(number, record) || record.status != 0) {
    BusyReport("UF2");
    return false;
  }
  terminal::CallerOutput(terminal::kLineEnd);
  ShowCaller(record, number);
  terminal::CallerOutput(terminal::kLineEnd);

  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput("Delete this record? ");
  // The Y counts only while the caller is still online, so a dropped call cannot delete the
  // record.
  if (terminal::AskYesNo() != 'Y' || !terminal::Online()) return false;

  terminal::SetColour("BOLD", "CYAN", "BLACK");
  terminal::CallerOutput("Deleting Record Number " + Number(number));
  terminal::CallerOutput(terminal::kLineEnd);
  terminal::CallerOutput(terminal::kLineEnd);
  // Works on the record read above, which is written back whole at the same number with its
  // deleted flag set. The slot and its keys remain, so the record can still be found.
  if (!SetCallerDeleted(true, record, number)) {
    BusyReport("UF3");
    return false;
  }
  return true;
}

}  // namespace qo::callers
