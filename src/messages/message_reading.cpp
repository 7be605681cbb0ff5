// Reading messages: which message a caller may see, the display of one message with
// its stop and pause keys, the per-message prompt and actions (answer, delete, edit,
// print, toggle, undelete, follow the reply), and the six walks over key 1.
#include "messages/message_reading.h"

#include "call/session_state.h"
#include "config/settings.h"
#include "messages/message_display.h"
#include "messages/message_maintenance.h"
#include "messages/message_services.h"
#include "messages/message_store.h"
#include "platform/comm.h"
#include "support/numbers.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::messages {
namespace {

// The pause in ShowText comes after this many lines, and only when more text follows: a message of
// 15 lines runs through, one of 16 stops once.
constexpr int kPauseAfterLine = 15;

void Colour(const char* attribute, const char* colour) { terminal::SetColour(attribute, colour, "BLACK"); }

// What HandleMessage tells its caller: kGoOn lets Walk step to the next key, kStop ends the walk,
// also from inside a followed reply.
enum class Outcome { kGoOn, kStop };

// Blanks around either name do not count, but the letters must match in case too.
bool SameName(const std::string& a, const std::string& b) { return support::Trim(a) == support::Trim(b); }
bool ToCaller(const MessageRecord& r) { return SameName(r.to, CallerName()); }
bool ToOrFromCaller(const MessageRecord& r) { return ToCaller(r) || SameName(r.from, CallerName()); }

// The walk's own filter: your mail and the search fields.
bool WalkTakes(const ReadWalk& walk, const MessageRecord& r) {
  // Mail the caller sent counts as well as mail received. Whether a message may be seen at all is
  // not decided here but by MayReadMessage.
  if (walk.mode == ReadMode::kYourMail) return ToOrFromCaller(r);
  if (walk.mode != ReadMode::kSearch) return true;
  switch (walk.search_field) {
    case SearchField::kDeleted: return r.deleted;
    // A plain substring search that minds the case, which is why the keyword has to be upper case:
    // "SMI" finds "JOHN SMITH".
    case SearchField::kTo: return r.to.find(walk.keyword) != std::string::npos;
    case SearchField::kFrom: return r.from.find(walk.keyword) != std::string::npos;
    case SearchField::kSubject: return r.subject.find(walk.keyword) != std::string::npos;
  }
  return false;
}

// A key between text lines: P waits for the next key, N skips the rest of the
// message, S skips it and stops the walk. True when the rest is skipped.
bool TextLineKeys() {
  // Does not wait: with no key pressed the text simply runs on.
  if (!terminal::InputWaiting()) return false;
  uint8_t key = terminal::PollKey();
  // A zero announces an extended key. For a local key its second half is taken out here, so that
  // it is not read as a command after the next line.
  if (key == 0) {
    if (call::CurrentSession().last_key_local) terminal::TakeExtendedKey();
    return false;
  }
  key = static_cast<uint8_t>(support::UpperChar(static_cast<char>(key)));
  // The key that ends the pause is also a command: P then S stops the walk, while P then P or any
  // other key resumes the text.
  if (key == 'P') key = static_cast<uint8_t>(support::UpperChar(static_cast<char>(terminal::WaitKey())));
  if (key == 'N' || key == 'S') {
    platform::FlushOutput();
    // ShowText returns nothing, so the stop travels through the visit to HandleMessage. N leaves
    // the flag alone, and the prompt still follows unless reading runs on.
    if (key == 'S') CurrentVisit().stop = true;
    return true;
  }
  return false;
}

void ShowText(const MessageRecord& r) {
  Colour("BOLD", "YELLOW");
  // Decoding keeps line_count within 0..25, so the index stays inside the array. A caller who
  // hangs up ends the display at the next line.
  for (int i = 0; i < r.line_count && terminal::Online(); ++i) {
    const std::string& line = r.lines[static_cast<size_t>(i)];
    if (line.starts_with("Ref:")) {
      Colour("BOLD", "WHITE");
      terminal::CallerOutputLine(line);
      Colour("BOLD", "YELLOW");
    } else {
      terminal::CallerOutputLine(line);
    }
    if (i + 1 == kPauseAfterLine && !CurrentVisit().run_on && i + 1 < r.line_count)
      (void)terminal::PausePrompt("-pause-");
    if (TextLineKeys()) return;
  }
}

// Finds the walk's position again by the key of the message it stood on.
Outcome FindPositionAgain(const std::string& key, const char* busy_code) {
  // Answering, editing or following a reply can leave key 1 on another message, and Walk steps
  // from wherever key 1 stands. Without this search the walk could go on from the wrong place;
  // when it fails, the walk ends.
  int32_t reference = 0;
  if (MsgFindKey(kNumberKey, &reference, key)) return Outcome::kGoOn;
  if (busy_code) MessageBusyReport(busy_code);
  return Outcome::kStop;
}

// The per-message prompt; returns the key, 'N' for Enter.
char PerMessagePrompt(const MessageRecord& r, const ReadWalk& walk) {
  // `second` is filled for the SysOp only. The reply choice and the closing colon go to whichever
  // part comes last, and `letters` must name the same choices as the text, since it decides which
  // keys are accepted.
  std::string first;
  std::string second;
  std::string letters;
  if (SysopRights()) {
    first = "(A)nswer, (D)elete, (E)dit,       <N>ext";
    second = "(P)rint,  (S)top,   (T)oggle Pvt, (U)ndelete";
    letters = "ADENSPTU";
  } else if (!ToOrFromCaller(r)) {
    // Neither sender nor addressee, so deleting and editing are not offered, and answering needs
    // the right to enter messages.
    if (PassesEnterMsg()) {
      first = "(A)nswer, (N)ext, (S)top";
      letters = "ANS";
    } else {
      first = "(N)ext, (S)top";
      letters = "NS";
    }
  } else {
    first = "(A)nswer, (D)elete";
    letters = "ADNS";
    // The addressee may delete a message, but only its sender may also edit it.
    if (SameName(r.from, CallerName())) {
      first += ", (E)dit";
      letters += "E";
    }
    first += ", <N>ext, (S)top";
  }
  // Following a reply is not offered in keyword searches or backward reading; the search for
  // deleted messages still has it.
  const bool field_search = walk.mode == ReadMode::kSearch && walk.search_field != SearchField::kDeleted;
  if (r.child > 0 && !field_search && walk.mode != ReadMode::kBackward) {
    (second.empty() ? first : second) += ", (R)ead Reply";
    letters += "R";
  }
  (second.empty() ? first : second) += ":";
  const char key = second.empty() ? terminal::AskChoice(first, "", letters + "\r")
                                  : terminal::AskChoice(first, second, letters + "\r");
  return key == '\r' ? 'N' : key;
}

// Declared ahead because HandleMessage and FollowReply call each other.
Outcome HandleMessage(int32_t reference, const ReadWalk& walk, bool followed);

// R: the reply is handled next with its own prompt; afterwards (or when it is not
// there) the walk's position is found again.
Outcome FollowReply(const MessageRecord& r, const ReadWalk& walk) {
  // Example: message 12 has child 20. After 20 is handled, key 1 is set back to 12 and the walk
  // goes on with the number after 12. If 20 itself has a reply, R nests another level, and each
  // level returns to its own message.
  const std::string saved = NumberKeyText(r.number);
  int32_t child_at = 0;
  if (!MsgFindKey(kNumberKey, &child_at, NumberKeyText(r.child))) {
    Colour("RESET", "RED");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("Reply Unavailable");
    terminal::CallerOutputLine();
    return FindPositionAgain(saved, "MF29");
  }
  // `true` skips the walk's filter, so a reply shows even when it is not part of the mail being
  // read; MayReadMessage still applies. A stop inside the reply ends every level and the walk.
  if (HandleMessage(child_at, walk, true) == Outcome::kStop) return Outcome::kStop;
  return FindPositionAgain(saved, "MF27");
}

void ShowMessage(const MessageRecord& r, int32_t reference) {
  const config::Settings& settings = config::CurrentSettings();
  terminal::CallerOutput(terminal::kLineEnd);
  if (SysopRights() && settings.debug) {
    Colour("RESET", "CYAN");
    terminal::CallerOutput("Record Number : ");
    Colour("RESET", "GREEN");
    terminal::CallerOutputLine(std::to_string(reference));
  }
  ShowMessageFields(r, false);
  if (SysopRights() && r.deleted) {
    Colour("RESET", "CYAN");
    terminal::CallerOutputLine("Deleted Record: TRUE");
  }
  terminal::CallerOutputLine();
  ShowText(r);
}

// One position of a walk (or a followed reply): shown when it may be, then the
// prompt and the action chosen.
Outcome HandleMessage(int32_t reference, const ReadWalk& walk, bool followed) {
  MessageVisit& visit = CurrentVisit();
  MessageRecord r;
  // A message that cannot be read, or whose slot has been freed, is passed over without ending the
  // walk.
  if (!MsgGetRec(reference, r) || r.status != 0) return Outcome::kGoOn;
  if (!followed && !WalkTakes(walk, r)) return Outcome::kGoOn;
  if (!MayReadMessage(r)) return Outcome::kGoOn;
  // Only the addressee's own reading marks the message, and only the first time; a SysOp looking
  // at it leaves "NO" in place. A failure to mark does not keep the message from being shown.
  if (ToCaller(r) && r.received == "NO") (void)MarkMessageReceived(r, reference);
  // Raised before the text is shown, so a message skipped halfway counts as read. It never goes
  // down, whatever the direction of reading.
  if (r.number > visit.highest_read) visit.highest_read = r.number;
  // Cleared before the display so that the test after it sees only an S pressed during this
  // message.
  visit.stop = false;
  ShowMessage(r, reference);
  if (visit.stop || !terminal::Online()) return Outcome::kStop;
  // Reading without prompts: the keys between text lines are then the caller's only control.
  if (visit.run_on) return Outcome::kGoOn;
  // Needed after A and E, which must find this message again before the walk can step on.
  const std::string key = NumberKeyText(r.number);
  switch (PerMessagePrompt(r, walk)) {
    case 'A': (void)AnswerMessage(r, reference); return FindPositionAgain(key, "MF22");
    case 'D':
      // A failed delete is reported, but the walk continues; undelete below behaves the same way.
      if (!MarkMessageDeleted(r, reference)) MessageBusyReport("MF23");
      return Outcome::kGoOn;
    case 'E': (void)EditMessage(key); return FindPositionAgain(key, "MF25");
    case 'P': (void)PrintMessage(r); return Outcome::kGoOn;
    case 'T': (void)ToggleMessagePrivate(r, reference); return Outcome::kGoOn;
    case 'U':
      if (!UndeleteMessage(r, reference)) MessageBusyReport("MF30");
      return Outcome::kGoOn;
    case 'R': return FollowReply(r, walk);
    case 'N': return terminal::Online() ? Outcome::kGoOn : Outcome::kStop;
    default: return Outcome::kStop;  // S, or the caller is gone
  }
}

void Title(const char* title) {
  terminal::ClearScreen();
  Colour("BOLD", "GREEN");
  terminal::CallerOutputLine(title);
  terminal::CallerOutputLine();
}

// A starting number typed by the caller; -1 when empty or not a number.
int32_t AskNumber(const char* prompt) {
  // Callers take every negative result as no number given, and each chooses its own default.
  Colour("RESET", "GREEN");
  terminal::CallerOutput(prompt);
  Colour("RESET", "WHITE");
  const std::string typed = terminal::InputField(10, terminal::Echo::kCaller, false);
  if (typed.empty()) return -1;
  return support::TextToLong(typed);
}

void RunOnHelp() {
  if (!CurrentVisit().run_on) return;
  Colour("BOLD", "GREEN");
  terminal::CallerOutputLine("Press (N) for Next, (P) to Pause, or (S) to Stop");
}

// Codes for MessageBusyReport: `first` is used when the opening search meets a lock, `next` when a
// later step does.
struct BusyCodes {
  const char* clear;
  const char* first;
  const char* next;  // nullptr: a failed step just ends the walk
};

// Walks key 1 from `start` (up, or down for backward reading), handling each
// position. False when nothing was at or above the start.
bool Walk(const ReadWalk& walk, int32_t start, const BusyCodes& busy) {
  // A stop left over from earlier reading would otherwise end this walk after its first message.
  CurrentVisit().stop = false;
  const bool backward = walk.mode == ReadMode::kBackward;
  int32_t reference = 0;
  std::string key = NumberKeyText(start);
  // Finds the first number at or above the start and puts its key in `key`, so gaps in the
  // numbering do no harm.
  if (!MsgSearchKey(kNumberKey, &reference, &key)) {
    // Returns true although nothing was read, so that ReadNewMessages does not say there is no new
    // mail when the file was merely busy.
    if (MsgLockConflict()) {
      MessageBusyReport(busy.first);
      return true;
    }
    if (!backward) return false;
    // Nothing at or above the start: backward reading begins at the last message.
    if (!MsgClearKey(kNumberKey) || !MsgPrevKey(kNumberKey, &reference, &key)) return false;
  } else if (backward && support::TextToLong(support::Trim(key)) > start) {
    // The search landed above the start. With messages 5 and 9 and a start of 7 it finds 9, and
    // one step back gives 5. With nothing lower there is nothing to read.
    if (!MsgPrevKey(kNumberKey, &reference, &key)) return true;
  }
  while (terminal::Online()) {
    if (HandleMessage(reference, walk, false) == Outcome::kStop || CurrentVisit().stop) break;
    // Steps from the current place of key 1, which is why HandleMessage has to restore it after
    // actions that move it.
    const bool moved = backward ? MsgPrevKey(kNumberKey, &reference, &key)
                                : MsgNextKey(kNumberKey, &reference, &key);
    if (!moved) {
      if (busy.next && MsgLockConflict()) MessageBusyReport(busy.next);
      break;
    }
  }
  return true;
}

// Called before Walk, and in the modes that ask for a number before the question, so a busy file
// is reported before the caller types anything.
bool ClearForWalk(const char* busy_code) {
  if (MsgClearKey(kNumberKey)) return true;
  MessageBusyReport(busy_code);
  return false;
}

}  // namespace

bool MayReadMessage(const MessageRecord& r) {
  const MessageVisit& visit = CurrentVisit();
  const bool sysop = SysopRights();
  if (r.deleted && !sysop) return false;
  // Area 0 means all conferences. The limit holds for the SysOp and for the caller's own mail too.
  if (visit.area_id != 0 && visit.area_id != r.conference) return false;
  // Own mail is let through before the private flag and the conference levels are looked at, so a
  // caller can read it even in a conference otherwise closed to them.
  if (sysop || ToOrFromCaller(r)) return true;
  if (r.is_private) return false;
  const call::Session& s = call::CurrentSession();
  return config::PassesLevels(ConferenceLevels(config::CurrentSettings().conferences, r.conference),
                              s.caller.security, false);
}

void ReadBackward() {
  Title("BACKWARD READ");
  if (!ClearForWalk("MF9")) return;
  int32_t start = AskNumber("Enter Starting Message Number: ");
  // Without a number, reading begins at the highest message number in the stored statistics.
  if (start < 0) {
    if (!RefreshMsgStats(StatsMode::kStored)) {
      MessageBusyReport("MF10");
      return;
    }
    start = CurrentMsgStats().last_msg_num;
  }
  RunOnHelp();
  ReadWalk walk;
  walk.mode = ReadMode::kBackward;
  (void)Walk(walk, start, {"MF9", "MF11", nullptr});
}

void ReadForward() {
  Title("FORWARD READ");
  if (!ClearForWalk("MF16")) return;
  int32_t start = AskNumber("Enter Starting Message Number: ");
  // Zero makes the search land on the lowest number present.
  if (start < 0) start = 0;
  RunOnHelp();
  ReadWalk walk;
  walk.mode = ReadMode::kForward;
  (void)Walk(walk, start, {"MF16", "MF17", nullptr});
}

void ReadNewMessages() {
  Title("NEW MESSAGES");
  if (!ClearForWalk("MF14")) return;
  RunOnHelp();
  ReadWalk walk;
  walk.mode = ReadMode::kNew;
  // With 41 as the last message read, the walk starts at 42 or the next number above it.
  const int32_t start = call::CurrentSession().caller.last_msg_read + 1;
  if (!Walk(walk, start, {"MF14", "MF15", nullptr})) {
    Colour("RESET", "GREEN");
    terminal::CallerOutputLine("No NEW mail for you");
    terminal::CallerOutputLine();
    terminal::PressEnter(true);
  }
}

void ReadIndividual() {
  Title("INDIVIDUAL MESSAGE READ");
  if (!ClearForWalk("MF20")) return;
  const int32_t number = AskNumber("Enter Message Number: ");
  if (number < 0) return;
  int32_t reference = 0;
  // Needs the exact number, unlike the walks, which take the next one above. A missing number
  // returns without a word.
  if (!MsgFindKey(kNumberKey, &reference, NumberKeyText(number))) return;
  ReadWalk walk;
  walk.mode = ReadMode::kIndividual;
  // HandleMessage is called without Walk here, so the flag is cleared by hand. Its result has no
  // use, as there is no next message.
  CurrentVisit().stop = false;
  (void)HandleMessage(reference, walk, false);
}

void ReadYourMail() {
  if (!ClearForWalk("MF37")) return;
  ReadWalk walk;
  walk.mode = ReadMode::kYourMail;
  (void)Walk(walk, 0, {"MF37", "MF38", "MF39"});
}

void SearchMessages() {
  const bool sysop = SysopRights();
  Title("SEARCH MESSAGES");
  Colour("RESET", "GREEN");
  terminal::CallerOutputLine("by field:");
  terminal::CallerOutputLine();
  auto item = [](const char* digit, const char* label) {
    Colour("BOLD", "WHITE");
    terminal::CallerOutput(digit);
    Colour("RESET", "WHITE");
    terminal::CallerOutput(label);
  };
  if (sysop) {
    item("0", ") Deleted:");
    terminal::CallerOutputLine();
    terminal::CallerOutputLine();
  }
  item("1", ") To:");
  terminal::CallerOutputLine();
  item("2", ") From:");
  terminal::CallerOutputLine();
  item("3", ") Subject:");
  terminal::CallerOutputLine();
  terminal::CallerOutputLine();
  Colour("RESET", "GREEN");
  terminal::CallerOutput("Command: ");
  // Choice 0 is accepted only from a SysOp, matching the menu above.
  const char key = terminal::GetChoice(sysop ? "\r0123" : "\r123", true);
  if (key == '\r' || !terminal::Online()) return;
  ReadWalk walk;
  walk.mode = ReadMode::kSearch;
  // The digits rely on the order of SearchField: '0' gives kDeleted, '2' gives kFrom. Reordering
  // the enum would change the menu's meaning.
  walk.search_field = static_cast<SearchField>(key - '0');
  if (walk.search_field != SearchField::kDeleted) {
    Colour("RESET", "GREEN");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput("Enter one keyword: ");
    Colour("RESET", "WHITE");
    walk.keyword = terminal::InputField(25, terminal::Echo::kCaller, true);
    if (walk.keyword.empty()) return;
  }
  // Placed after the questions, so leaving the menu or giving an empty keyword does not touch the
  // file set.
  if (!ClearForWalk("MF31")) return;
  (void)Walk(walk, 0, {"MF31", "MF32", "MF33"});
  // No prompt held the last message when running on, so this keeps it on the screen until Enter.
  if (CurrentVisit().run_on && terminal::Online()) {
    terminal::CallerOutputLine();
    terminal::PressEnter(true);
  }
}

}  // namespace qo::messages
