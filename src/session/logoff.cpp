// The logoff question with its comment choice, the goodbye sequence and the
// end-of-day display that every ending of a session shares.
#include "call/node_state.h"
#include "call/session_state.h"
#include "config/settings.h"
#include "doors/batch_log.h"
#include "messages/message_store.h"
#include "platform/files.h"
#include "session/time_accounting.h"
#include "support/log.h"
#include "terminal/colour.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::session {
namespace {

// Ends by setting the same colour without bold, so text written after it carries on in that colour
// and callers need not set it again.
void Bold(std::string_view text, std::string_view colour) {
  terminal::SetColour("BOLD", colour, "BLACK");
  terminal::CallerOutput(text);
  terminal::SetColour("RESET", colour, "BLACK");
}

char AskToExit() {
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& s = call::CurrentSession();
  // Without the right to write to the SysOp only Y and N are offered, so LogoffQuestion gets no
  // 'C' from such a caller.
  if (!config::PassesLevels(settings.menu.msg_to_sysop, s.caller.security, s.sysop_rights)) {
    return terminal::AskChoice("Do you wish to EXIT the system?", "", "YN");
  }
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput("Do you wish to ");
  Bold("EXIT", "GREEN");
  terminal::CallerOutputLine(" the system?");
  terminal::CallerOutput("(");
  Bold("Y", "GREEN");
  terminal::CallerOutput(")es, (");
  Bold("N", "GREEN");
  terminal::CallerOutput(")o, (");
  Bold("C", "GREEN");
  terminal::CallerOutput(")omment to SysOp: ");
  return terminal::GetChoice("YNC", true);
}

// Whether a message was really saved makes no difference: the logoff goes on either way.
void CommentToSysop() { (void)messages::EnterNewMessage(true); }

}  // namespace

// True means the goodbye has run and the session is over. False means the caller stays, or the
// line was lost, in which case no goodbye is shown here.
bool LogoffQuestion() {
  terminal::ClearScreen();
  const char answer = AskToExit();
  if (call::CurrentSession().local) terminal::CallerOutputLine();
  if (!terminal::Online()) return false;
  if (answer == 'N') return false;
  if (answer == 'C') {
    CommentToSysop();
    // The line may have dropped while the comment was being written.
    if (!terminal::Online()) return false;
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutputLine();
    terminal::CallerOutput("This system will ");
    Bold("disconnect", "CYAN");
    terminal::CallerOutputLine(" in 10 seconds");
    terminal::CallerOutput("Press (");
    Bold("H", "CYAN");
    terminal::CallerOutputLine(")ang Up or another key to abort.");
    // Only 'H' goes on to the goodbye; any other result of the wait takes the caller back.
    if (terminal::WaitWithDots(10, 'H') != 'H') return false;
    terminal::CallerOutputLine();
  } else if (answer != 'Y') {
    return false;
  }
  GoodbyeSequence();
  return true;
}

void GoodbyeSequence() {
  const config::Settings& settings = config::CurrentSettings();
  // Cleared before EndOfDay, which would otherwise log the buzz-back request. An ending that calls
  // EndOfDay directly keeps the flag and so gets the log line.
  call::CurrentSession().buzz_back_pending = false;
  if (settings.batch_off == config::BatchOff::kOnGoodbye) doors::BatchOnOff("OFF");
  if (!terminal::ShowModeFile("GOODBYE.T01", 0)) terminal::CallerOutputLine();
  terminal::SetColour("RESET", "WHITE", "BLACK");
  terminal::CallerOutputLine("QUILLOAK Release 2.21");
  terminal::FlushCaller();
  EndOfDay();
}

void EndOfDay() {
  call::Session& s = call::CurrentSession();
  UpdateMinutesUsed();
  // Taken once, after the update above, so the caller's screen and the log show the same time.
  const std::string elapsed = MinutesUsedText();
  terminal::CallerOutputLine();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutputLine("Today's elapsed time = " + elapsed);
  terminal::CallerOutputLine();
  if (s.buzz_back_pending) support::LogLine("  * Request Buzz-Back *");
  support::LogLine("Today's elapsed time = " + elapsed);
  support::LogLine("");
  // Set before the goodbye below, and read by RunCommand, which then leaves out its time limit
  // check.
  s.session_over = true;
  terminal::GoodBye();
  // Undoes changes of directory made during the session, such as the one to START in Greet, so the
  // node is back where it began.
  const std::string& start = call::CurrentNode().start_directory;
  if (!start.empty()) (void)platform::CurrentFiles().ChangeDirectory(start);
  terminal::FlushCaller();
}

}  // namespace qo::session
