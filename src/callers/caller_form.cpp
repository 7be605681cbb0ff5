// CallerForm: the caller form's fields in screen order, the show questions, the
// SysOp's number fields, the completeness rule and the save question.
#include "callers/caller_form.h"

#include <string>

#include "call/session_state.h"
#include "callers/caller_show.h"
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

// Takes one caller record through a full-screen form, round after round, until it is saved or
// given up. CallerForm runs the fields in order through the helpers here, which change the record
// in place; text and number fields change only when something is typed, so a new round starts from
// the answers of the last. The session's rights decide whether the number fields appear. A copy
// made on entry is put back on every way out except Y.
constexpr std::string_view kIndent = "                    ";  // twenty blanks

std::string Ask(std::string_view label, int width, terminal::Echo echo = terminal::Echo::kCaller) {
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput(label);
  terminal::SetColour("RESET", "WHITE", "BLACK");
  return terminal::InputField(width, echo, true);
}

void ShowCurrent(std::string_view value) {
  terminal::SetColour("RESET", "CYAN", "BLACK");
  terminal::CallerOutput(kIndent);
  terminal::CallerOutput(value);
  terminal::CallerOutput(terminal::kLineEnd);
}

// One text field: its value, the label and the answer. ENTER keeps, NONE empties.
// The answer is returned so the phones can tell ENTER from a typed value.
// A secret field (the password) shows no current value and echoes "*" for what is
// typed, so it is never on the screen or the line in the clear.
std::string TextField(std::string& field, std::string_view label, int width, bool secret = false) {
  if (!secret) ShowCurrent(support::ProperCase(support::PadRight(field, static_cast<size_t>(width))));
  if (secret) terminal::FlushCaller();
  std::string answer = Ask(label, width, secret ? terminal::Echo::kHidden : terminal::Echo::kCaller);
  if (answer == "NONE")
    field.clear();
  else if (!answer.empty())
    field = answer;
  return answer;
}

// A phone that ENTER leaves blank-filled (a new record's) takes the home phone.
void PhoneField(std::string& field, std::string_view label, const std::string& home_phone) {
  // NONE comes back as the answer and is not empty, so a phone just cleared on purpose is not
  // filled with the home phone.
  if (TextField(field, label, static_cast<int>(call::kPhoneCapacity)).empty() &&
      field.size() == call::kPhoneCapacity)
    field = home_phone;
}

// Only Y shows the item; N and ENTER hide it.
void ShowQuestion(bool& hidden, std::string_view question) {
  // The field stores the opposite of the question. Unlike the text fields, ENTER does not keep the
  // earlier choice: an item shown after Y in one round is hidden again by ENTER in the next. A
  // caller who is gone also leaves it hidden.
  const char answer = terminal::AskChoice(question, "", "\rYN");
  hidden = answer != 'Y';
  terminal::CallerOutput(terminal::kLineEnd);
}

void NumberField16(int16_t& field, std::string_view label) {
  ShowCurrent(support::NumberText(field, 5));
  const std::string answer = Ask(label, 5);
  if (!answer.empty()) field = support::TextToInt(answer);
}

// The input width follows the type: ten digits hold 2147483647, as five hold 32767 in the 16-bit
// version.
void NumberField32(int32_t& field, std::string_view label) {
  ShowCurrent(support::NumberText(field, 10));
  const std::string answer = Ask(label, 10);
  if (!answer.empty()) field = support::TextToLong(answer);
}

void IncompleteNotice() {
  terminal::SetColour("RESET", "WHITE", "BLACK");
  terminal::CallerOutputLine("Information Incomplete - please try again");
  terminal::SetColour("BLINK", "WHITE", "BLACK");
  terminal::CallerOutputLine(" (Pressing ENTER retains previous input)");
  terminal::SetColour("RESET", "WHITE", "BLACK");
  terminal::CallerOutputLine("  (Entering NONE erases previous input)");
  terminal::PressEnter(true);
}

}  // namespace

bool CallerForm(call::CallerRecord& record, bool add_mode, bool sign_up_mode, std::string_view title) {
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& s = call::CurrentSession();
  // Must be taken before the loop, because add mode overwrites the record in its first round.
  const call::CallerRecord copy = record;
  bool first_pass = true;
  char answer = 0;
  for (;;) {
    terminal::ClearScreen();
    terminal::SetColour("BOLD", "GREEN", "BLACK");
    terminal::CallerOutput(title);
    terminal::CallerOutput(terminal::kLineEnd);

    if (add_mode) {
      // Only the first round starts from a new record; after N the fields keep what was typed so
      // far.
      if (first_pass) record = call::NewCallerRecord(settings.new_user_security, settings.new_user_time_limit);
      ShowCurrent(record.name);
      const std::string name = Ask("First & Last Name:   ", static_cast<int>(call::kNameCapacity));
      if (!name.empty()) record.name = name;
      // Trimming makes a name of blanks count as empty, so this is the way out of add mode. In a
      // later round ENTER keeps the name already given and the form goes on.
      if (support::Trim(record.name).empty()) {
        record = copy;
        terminal::ClearScreen();
        return false;
      }
    } else {
      if (!s.sysop_rights) {
        terminal::SetColour("BOLD", "WHITE", "BLACK");
        terminal::CallerOutputLine("First time callers are required to submit the following...");
      }
      terminal::SetColour("RESET", "GREEN", "BLACK");
      terminal::CallerOutput("First & Last Name:  ");
      terminal::SetColour("RESET", "CYAN", "BLACK");
      terminal::CallerOutputLine(record.name);
    }
    first_pass = false;

    TextField(record.business, "Business (opt.):     ", static_cast<int>(call::kBusinessCapacity));
    TextField(record.address, "Address:             ", static_cast<int>(call::kAddressCapacity));
    TextField(record.city, "City  (not State):   ", static_cast<int>(call::kCityCapacity));
    TextField(record.state, "State  [UK County]:  ", static_cast<int>(call::kStateCapacity));
    TextField(record.zip, "Zip [UK Postal] Code:", static_cast<int>(call::kZipCapacity));
    TextField(record.country, "Country (opt.):      ", static_cast<int>(call::kCountryCapacity));
    ShowQuestion(record.address_hidden, "Show STREET address info (Y/N)");
    TextField(record.password, "Password:            ", static_cast<int>(call::kPasswordCapacity), true);
    TextField(record.home_phone, "Home Phone:          ", static_cast<int>(call::kPhoneCapacity));
    ShowQuestion(record.home_phone_hidden, "Show this number? (Y/N)");
    // The home phone must be asked before this one and the data phone, since both can take their
    // value from it.
    PhoneField(record.work_phone, "Work Phone:          ", record.home_phone);
    ShowQuestion(record.work_phone_hidden, "Show this number? (Y/N)");
    PhoneField(record.data_phone, "Data Phone:          ", record.home_phone);
    ShowQuestion(record.data_phone_hidden, "Show this number? (Y/N)");

    // The rights are those of whoever sits at the form, not of the record being edited.
    if (s.sysop_rights) {
      NumberField16(record.security, "Security Level:      ");
      NumberField16(record.allowed_minutes, "Allowed Min Per Day: ");
      NumberField16(record.used_minutes, "Used Minutes Today:  ");
      NumberField16(record.downloads, "Nbr of Downloads:    ");
      NumberField16(record.uploads, "Nbr of Uploads:      ");
      NumberField16(record.logons, "Nbr of Logons:       ");
      NumberField32(record.last_msg_read, "Last Msg Read:       ");
    }

    terminal::ClearScreen();
    ShowCaller(record, 0);
    answer = sign_up_mode ? terminal::AskChoice("Save Record? (Y/N/HangUp):", "", "YNH")
                          : terminal::AskChoice("Save Record? (Y/N/Quit):", "", "YNQ");
    // H and Q leave without the completeness test. On an incomplete record any other answer, Y
    // included, becomes N and leads to another round. An answer of 0 comes without a notice, as
    // nobody is there to read it.
    if (answer != 'H' && answer != 'Q' && call::IsIncomplete(record, s.sysop_rights)) {
      if (answer != 0) IncompleteNotice();
      answer = 'N';
    }
    terminal::FlushCaller();
    // N repeats the form only while the caller is online; after a lost line it ends the loop and
    // the record is restored below.
    if (!(terminal::Online() && answer == 'N')) break;
  }
  if (answer != 'Y') record = copy;
  terminal::ClearScreen();
  // H and Q both return false, and nothing here drops the line.
  return answer == 'Y';
}

}  // namespace qo::callers
