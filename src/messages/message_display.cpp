// The labelled fields of one message, the conference screens of reading and entry,
// and the caller's rights as the message commands test them.
#include "messages/message_display.h"

#include <fmt/format.h>

#include "call/session_state.h"
#include "config/settings.h"
#include "messages/message_services.h"
#include "support/numbers.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"

namespace qo::messages {
namespace {

// Leaves the caller's colour on green, so code that draws after a field has to set its own. The
// label brings its own padding and blank.
void Field(std::string_view label, std::string_view value) {
  terminal::SetColour("RESET", "MAGENTA", "BLACK");
  terminal::CallerOutput(label);
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutputLine(value);
}

}  // namespace

void ShowMessageFields(const MessageRecord& r, bool received_always) {
  const config::Settings& settings = config::CurrentSettings();
  Field("Message Number: ", std::to_string(r.number));
  Field("Date          : ", DateTimeText(r.created));
  Field("To            : ", r.to);
  Field("From          : ", r.from);
  Field("Subject       : ", r.subject);
  Field("Conference    : ", ConferenceName(settings.conferences, r.conference));
  Field("Private       : ", r.is_private ? "TRUE" : "FALSE");
  // The comparison is exact and needs the capital spelling that the addressing dialogue stores.
  // Header editing passes received_always, so the old value is on screen before a new one is asked
  // for.
  if (received_always || r.to != "ALL") Field("Received      : ", r.received);
}

// Both forms are three characters wide up to 99, which keeps the text of listed lines in one
// column.
std::string LinePrefix(int number) { return std::to_string(number) + (number > 9 ? ">" : "> "); }

const std::string& CallerName() { return call::CurrentSession().caller.name; }
bool SysopRights() { return call::CurrentSession().sysop_rights; }

bool PassesEnterMsg() {
  const call::Session& s = call::CurrentSession();
  return config::PassesLevels(config::CurrentSettings().enter_msg, s.caller.security, s.sysop_rights);
}

bool PassesReadMsg() {
  const call::Session& s = call::CurrentSession();
  return config::PassesLevels(config::CurrentSettings().menu.read_msg, s.caller.security, s.sysop_rights);
}

// SysOp rights decide first, so the level test behind them is told false and judges by security
// alone.
bool MayUseConference(const config::Conference& conference) {
  const call::Session& s = call::CurrentSession();
  return s.sysop_rights || config::PassesLevels(conference.levels, s.caller.security, false);
}

// Redraws the whole screen until an answer is accepted or the caller is gone. The choice lands in
// the shared visit; ComposeMessage saves the visit's area before the editor runs and puts it back
// afterwards.
void ChooseConference(bool for_reading, int16_t* conference) {
  const config::ConferenceTable& table = config::CurrentSettings().conferences;
  MessageVisit& visit = CurrentVisit();
  // Reading draws its headings in RESET CYAN and the current area in BOLD CYAN;
  // entry the headings in BOLD CYAN and the prompt in green.
  const char* heading = for_reading ? "RESET" : "BOLD";
  const char* prompt_colour = for_reading ? "CYAN" : "GREEN";
  while (terminal::Online()) {
    terminal::ClearScreen();
    terminal::SetColour(heading, "CYAN", "BLACK");
    terminal::CallerOutputLine("       Conferences                      Descriptions");
    terminal::CallerOutputLine("       -----------                      ------------");
    terminal::CallerOutputLine();
    if (for_reading && table.count > 1) {
      terminal::SetColour("RESET", "CYAN", "BLACK");
      terminal::CallerOutput("   0 - ");
      terminal::SetColour("BOLD", "CYAN", "BLACK");
      terminal::CallerOutputLine("ALL");
    }
    for (int i = 0; i < table.count; ++i) {
      const config::Conference& c = table[i];
      // A conference the caller may not use is left out but keeps its number. With the second of
      // three barred, the screen shows 1 and 3.
      if (!MayUseConference(c)) continue;
      const int number = i + 1;
      terminal::SetColour("RESET", "GREEN", "BLACK");
      terminal::CallerOutput((number > 9 ? "  " : "   ") + std::to_string(number) + " - ");
      terminal::SetColour("RESET", "CYAN", "BLACK");
      terminal::CallerOutput(c.name + "  ");
      if (!c.description.empty()) {
        // The dashes line up the descriptions: a name of 10 characters gets 18. A name longer than
        // 28 makes fill negative, and without the max the cast to size_t would ask for a huge
        // string.
        const int fill = 28 - static_cast<int>(c.name.size());
        terminal::CallerOutput(std::string(static_cast<size_t>(std::max(fill, 0)), '-') + ">  " + c.description);
      }
      terminal::CallerOutputLine();
    }
    terminal::CallerOutputLine();
    terminal::SetColour("RESET", prompt_colour, "BLACK");
    terminal::CallerOutput("Enter number or ENTER for ");
    terminal::SetColour("BOLD", prompt_colour, "BLACK");
    terminal::CallerOutput(visit.area_name);
    terminal::SetColour("RESET", prompt_colour, "BLACK");
    terminal::CallerOutput(": ");
    terminal::SetColour("RESET", "WHITE", "BLACK");
    const std::string answer = terminal::InputField(3, terminal::Echo::kCaller, false);
    // Tested before the answer is looked at, because an empty answer counts as ENTER and would be
    // taken as a choice.
    if (!terminal::Online()) return;
    bool chosen = answer.empty();
    if (!chosen) {
      const int16_t n = support::TextToInt(answer);
      // Only a string of zeros such as 0 or 000 picks ALL. Other text that merely converts to 0
      // falls through and the screen is drawn again.
      if (for_reading && n == 0 && answer.find_first_not_of('0') == std::string::npos) {
        visit.area_id = 0;
        visit.area_name = "ALL";
        chosen = true;
      } else if (n >= 1 && n <= table.count && MayUseConference(table[n - 1])) {
        // The typed number is the table position plus one, while the visit keeps the conference's
        // own id. The rights are tested again above because a number left off the list can still
        // be typed.
        visit.area_id = table[n - 1].id;
        visit.area_name = table[n - 1].name;
        chosen = true;
      }
    }
    if (!chosen) continue;
    if (!for_reading) {
      terminal::ClearScreen();
      terminal::SetColour("RESET", "GREEN", "BLACK");
      terminal::CallerOutput("Conference: ");
      terminal::SetColour("RESET", "CYAN", "BLACK");
      terminal::CallerOutputLine(visit.area_name);
      // ENTER reaches this too, so the record then gets the area the visit already had.
      if (conference) *conference = visit.area_id;
    }
    return;
  }
}

}  // namespace qo::messages
