// Logon and new-caller sign-up.
#include "session/logon.h"

#include <algorithm>

#include "call/address_guard.h"
#include "call/caller_record.h"
#include "call/clock_reading.h"
#include "call/node_state.h"
#include "call/session_state.h"
#include "callers/caller_store.h"
#include "callers/look_alike.h"
#include "chat/chat.h"
#include "config/settings.h"
#include "platform/comm.h"
#include "platform/line.h"
#include "session/time_accounting.h"
#include "store/keyed_store.h"
#include "support/log.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::session {
namespace {

constexpr int kNameLength = 25;
constexpr int kPasswordLength = 12;
constexpr int kLockedClass = 2;

struct Attempt {
  bool found = false;
  bool acceptable = false;
  bool locked = false;
  std::string full_name;
  std::string password;
};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = support::UpperChar(c);
  return out;
}

bool IsSysopName(const std::string& name) {
  const config::Settings& s = config::CurrentSettings();
  if (name.empty()) return false;
  return name == Upper(support::Trim(s.sysop)) || name == Upper(support::Trim(s.co_sysop[0])) ||
         name == Upper(support::Trim(s.co_sysop[1]));
}

bool LooksLikeATakenName(const std::string& name) {
  const config::Settings& s = config::CurrentSettings();
  if (IsSysopName(name)) return false;  // the SysOp's own name is refused as such
  std::string match;
  return callers::NameLookAlikeTaken(name, Upper(support::Trim(s.sysop)), Upper(support::Trim(s.co_sysop[0])),
                                     Upper(support::Trim(s.co_sysop[1])), &match);
}

// The SysOp or a co-SysOp calling from the line (not at the console).
bool RemoteSysop(const call::Session& s) { return !s.local && IsSysopName(s.caller.name); }

void EndWithGoodBye() {
  call::CurrentSession().session_over = true;
  terminal::GoodBye();
}

void ExitNode() {
  call::CurrentNode().quit = true;
  terminal::CallerOutputLine("Exiting QUILLOAK!");
  terminal::CallerOutputLine();
  EndWithGoodBye();
}

std::string ReadNameLine() {
  const config::Settings& settings = config::CurrentSettings();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput(settings.logon_alias ? "Enter your FULL NAME or ALIAS:  "
                                              : "Enter your FIRST and LAST name:  ");
  terminal::CallerOutput('\b');
  terminal::SetColour("RESET", "WHITE", "BLACK");
  return support::CollapseBlanks(
      support::Trim(terminal::InputField(kNameLength, terminal::Echo::kAfterLastSemicolonHidden, true)));
}

// The SYSOP and COSYSOP words at the start of the line stand for the names.
std::string Substitute(const std::string& line) {
  const config::Settings& s = config::CurrentSettings();
  if (line.rfind("SYSOP", 0) == 0) return Upper(s.sysop) + line.substr(5);
  if (line.rfind("COSYSOP", 0) == 0) return Upper(s.co_sysop[0]) + line.substr(7);
  return line;
}

// The stored form: the first word, one blank, the rest with blanks as ".".
std::string StoredForm(const std::string& name) {
  if (name.find(' ') == std::string::npos) return name;
  return support::NameWithDots(name).substr(0, kNameLength);
}

// The name line a sign-in user name stands for: blanks for "_" and ".", upper case.
std::string SignInLine(const std::string& user) {
  std::string line;
  for (char c : user) line.push_back(c == '_' || c == '.' ? ' ' : support::UpperChar(c));
  return support::CollapseBlanks(support::Trim(line));
}

// The caller's name of a name line, as NameAttempt takes it.
std::string CallerNameOfLine(const std::string& line) {
  const config::Settings& settings = config::CurrentSettings();
  std::string name;
  if (settings.logon_alias && !line.empty()) name = line.substr(0, kNameLength);
  if (line.find(' ') != std::string::npos) name = support::CollapseBlanks(line).substr(0, kNameLength);
  if (!settings.logon_alias) name = StoredForm(name);
  return name;
}

// `signed_in`: the name and password the caller gave the line (SSH) before the
// call; a name on file stands for the typed name line, its password for one typed
// ahead, so the same check, count and lock-out apply to it.
void NameAttempt(Attempt& a, int& attempts, bool* ended, const platform::Line::Credentials* signed_in) {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = call::CurrentSession();
  s.caller = call::NewCallerRecord(settings.new_user_security, settings.new_user_time_limit);
  a = Attempt{};
  s.sysop_rights = false;
  if (s.local) terminal::WaitSeconds(2);
  terminal::FlushCaller();

  const bool use_sign_in = signed_in && !s.local && SignInNameOnFile(signed_in->user);
  const std::string typed_line = use_sign_in ? SignInLine(signed_in->user) : ReadNameLine();
  if (s.local && typed_line.empty()) {
    ExitNode();
    *ended = true;
    return;
  }
  const std::string line = Substitute(typed_line);
  if (settings.logon_alias && !line.empty()) {
    a.acceptable = true;
    s.caller.name = line.substr(0, kNameLength);
  }
  TypedName typed;
  if (use_sign_in) {
    typed.full_name = line;
    // As the password prompt takes it: upper case, at most its length.
    for (char c : support::Trim(signed_in->password).substr(0, kPasswordLength))
      typed.password.push_back(support::UpperChar(c));
  } else {
    typed = SplitTypedName(line);
  }
  a.full_name = typed.full_name;
  a.password = typed.password;
  if (a.full_name.find(' ') != std::string::npos) {
    a.acceptable = true;
    s.caller.name = support::CollapseBlanks(a.full_name).substr(0, kNameLength);
  }
  if (!settings.logon_alias) s.caller.name = StoredForm(s.caller.name);

  if (!s.caller.name.empty() && callers::FindCallerByName(s.caller)) {
    a.found = true;
    s.new_caller = false;
    s.minutes_before_call = s.caller.used_minutes;
    s.sysop_rights = IsSysopName(s.caller.name);
    if (settings.user_lock && !RemoteSysop(s) &&
        s.caller.bad_logons >= call::CurrentNode().password_lock_threshold) {
      a.locked = true;
    }
    NewDayCheck(call::ReadClock());
    if (DailyTimeUsedUp()) {
      terminal::SetColour("BOLD", "RED", "BLACK");
      terminal::CallerOutputLine("Sorry, your time for today has been used up");
      terminal::SetColour("RESET", "GREEN", "BLACK");
      terminal::CallerOutputLine("      Please call again another day!");
      terminal::CallerOutputLine();
      support::LogLine(s.caller.name + " -->  time limit exceeded - access denied");
      EndWithGoodBye();
      *ended = true;
      return;
    }
  } else if (!s.caller.name.empty() && store::ErrorClass() == kLockedClass) {
    terminal::ShowError("File is locked - operation aborted!");
    EndWithGoodBye();
    *ended = true;
    return;
  } else if (s.local) {
    s.sysop_rights = IsSysopName(s.caller.name);
  }

  if (s.local) {
    if (settings.condor_sys) {
      s.terminal_mode = s.display_mode = call::kModeCondor;
    } else if (s.caller.ansi) {
      s.terminal_mode = s.display_mode = call::kModeAnsi;
    }
  }
  ++attempts;

  bool look_alike = false;
  if (a.acceptable && !a.full_name.empty() && !a.found && !a.locked && !s.local &&
      LooksLikeATakenName(s.caller.name)) {
    // Nobody may pass for a caller on file (or the SysOp) with a name that only
    // reads the same: the name is taken, another must be given.
    look_alike = true;
    a.acceptable = false;
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutputLine("That name is already taken - please give another.");
  }
  if (a.acceptable && !a.full_name.empty() && !a.found && !a.locked) {
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutputLine("Your profile has not been found");
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutputLine("You have logged on as " + s.caller.name);
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("Is this name correct? ");
    if (terminal::AskYesNo() == 'Y') {
      attempts = std::max<int>(settings.retries, attempts) + 1;
    } else {
      a.acceptable = false;
    }
  }
  if (!settings.logon_alias && !a.acceptable && !look_alike && attempts < settings.retries) {
    terminal::CallerOutputLine("FIRST and LAST name only!");
  }
  terminal::CallerOutputLine();
}

// Each wrong password from the caller's address in the last hour makes the next
// password wait longer (1, 2, 4 ... 30 seconds), on every node of the board. The
// caller is told why the prompt is late. Answers the wrong passwords counted.
int SlowDownGuessing(const call::Session& s) {
  if (s.caller_address.empty()) return 0;
  const int wrong = call::WrongPasswordsFrom(platform::AddressWithoutPort(s.caller_address));
  const int seconds = call::PasswordDelaySeconds(wrong);
  if (seconds <= 0) return wrong;
  terminal::SetColour("RESET", "CYAN", "BLACK");
  terminal::CallerOutput("Wrong passwords were given from your address: please wait " + std::to_string(seconds) +
                         (seconds == 1 ? " second..." : " seconds..."));
  terminal::WaitSeconds(seconds);
  terminal::CallerOutputLine();
  return wrong;
}

// Password attempts; true when the right password was given.
bool CheckPassword(Attempt& a) {
  const config::Settings& settings = config::CurrentSettings();
  call::Session& s = call::CurrentSession();
  const int tries = std::max<int>(1, settings.retries);
  std::string typed = a.password;
  for (int i = 0; i < tries && terminal::Online(); ++i) {
    const int wrong_before = SlowDownGuessing(s);
    if (!terminal::Online()) return false;
    if (typed.empty()) {
      terminal::SetColour("RESET", "GREEN", "BLACK");
      terminal::CallerOutput("Password:  ");
      terminal::SetColour("RESET", "WHITE", "BLACK");
      typed = terminal::InputField(kPasswordLength, terminal::Echo::kHidden, true);
    }
    if (!typed.empty() && typed == s.caller.password) {
      if (wrong_before > 0) call::ClearWrongPasswords(platform::AddressWithoutPort(s.caller_address));
      return true;
    }
    typed.clear();
    if (!s.caller_address.empty() && call::RecordWrongPassword(platform::AddressWithoutPort(s.caller_address)) >=
                                         call::kWrongPasswordsRefused) {
      return false;  // the address is refused from now on; this call ends too
    }
    // A stranger who knows the SysOp's name must not lock the SysOp out of the board.
    if (settings.user_lock && !RemoteSysop(s)) {
      if (s.caller.bad_logons < 32767) ++s.caller.bad_logons;
      if (s.caller.bad_logons >= call::CurrentNode().password_lock_threshold) {
        a.locked = true;
        return false;
      }
    }
  }
  return false;
}

void Accept() {
  call::Session& s = call::CurrentSession();
  if (platform::CarrierPresent() && s.caller.logons < 32767) ++s.caller.logons;
  s.caller.bad_logons = 0;
  s.buzz_back_pending = false;
  s.buzz_back_name.clear();
}

// CALLBACK: the caller is let in only when called back at the number on file.
void RequestCallBack() {
  call::Session& s = call::CurrentSession();
  s.buzz_back_pending = true;
  s.buzz_back_name = s.caller.name;
  chat::BuzzBackRequest();
}

std::string LogTail(const std::string& rate_text) {
  const call::ClockTexts& clock = call::CurrentClockTexts();
  return " " + clock.date_text + " " + clock.time_text + " " + rate_text + " " +
         TerminalLogName(call::CurrentSession().terminal_mode);
}

}  // namespace

TypedName SplitTypedName(const std::string& line) {
  TypedName out;
  const size_t semi = line.find(';');
  if (semi == std::string::npos) {
    out.full_name = line;
    return out;
  }
  const std::string a = line.substr(0, semi);
  std::string b = line.substr(semi + 1);
  if (a.find(' ') == std::string::npos) {
    const size_t second = b.find(';');
    if (second != std::string::npos) {
      out.password = b.substr(second + 1);
      b.erase(second);
    }
    out.full_name = a + " " + b;
  } else {
    out.full_name = a;
    out.password = b;
  }
  out.full_name = support::CollapseBlanks(support::Trim(out.full_name));
  out.password = support::Trim(out.password);
  // "SMITH;" alone leaves no last name: that is one word, not two.
  if (!out.full_name.empty() && out.full_name.back() == ' ') out.full_name.pop_back();
  return out;
}

std::string SignInCallerName(const std::string& user) { return CallerNameOfLine(Substitute(SignInLine(user))); }

bool SignInNameOnFile(const std::string& user) {
  const std::string name = SignInCallerName(user);
  if (name.empty()) return false;
  call::CallerRecord probe;
  probe.name = name;
  return callers::FindCallerByName(probe);
}

std::string TerminalLogName(int mode) {
  switch (mode) {
    case call::kModeNaplps: return "NAPLPS";
    case call::kModeCondor: return "CONDOR";
    case call::kModeRip: return "RIP";
    case call::kModeBigD:
    case call::kModeBigR:
    case call::kModeBigRS: return "BIG";
    default: return "";
  }
}

void Logon() {
  const config::Settings& settings = config::CurrentSettings();
  call::NodeState& node = call::CurrentNode();
  call::Session& s = call::CurrentSession();
  if (node.command_line_mode && !terminal::Online()) {
    ExitNode();
    return;
  }
  const std::string rate_text = std::to_string(s.connect_rate).substr(0, 5);

  Attempt a;
  int attempts = 0;
  bool ended = false;
  platform::Line* line = platform::PortLine();
  const platform::Line::Credentials signed_in = line && !s.local ? line->TakeCallerCredentials()
                                                                 : platform::Line::Credentials{};
  do {
    NameAttempt(a, attempts, &ended, attempts == 0 && !signed_in.user.empty() ? &signed_in : nullptr);
    if (ended) return;
  } while (!a.found && !a.locked && attempts < settings.retries && terminal::Online() &&
           !(s.local && a.full_name.empty()));

  // A SysOp name is never signed up from the line: whoever did it first would hold
  // the SysOp's rights from the next call on. The SysOp's record is made at the
  // console (a local log-on) or by the SysOp's import.
  const bool sysop_name_from_line = !s.local && IsSysopName(s.caller.name);
  if (a.acceptable && !a.locked && !a.found && !settings.closed_system && !a.full_name.empty() && !node.quit &&
      !sysop_name_from_line) {
    s.caller.security = settings.new_user_security;
    terminal::SetColour("RESET", "CYAN", "BLACK");
    terminal::CallerOutputLine("** New Caller - Level " + std::to_string(s.caller.security) + " ** ");
    terminal::CallerOutputLine();
    support::LogLine("** New Caller -- " + s.caller.name + LogTail(rate_text));
    return;
  }
  if (a.acceptable && !a.locked && a.found && !node.quit) {
    support::LogLine(s.caller.name + LogTail(rate_text));
    const bool right = CheckPassword(a);
    if (!right || a.locked) {
      s.session_over = true;
      terminal::SetColour("BOLD", "RED", "BLACK");
      terminal::CallerOutputLine("Access Denied");
      terminal::CallerOutputLine();
      support::LogLine("  Bad Password - ");
      EndWithGoodBye();
      return;
    }
    if (s.local || !settings.callback || s.buzz_back_name == s.caller.name) {
      Accept();
    } else if (!s.sysop_rights || !support::Trim(s.caller.data_phone).empty()) {
      RequestCallBack();
    } else {
      Accept();
    }
    return;
  }
  s.session_over = true;
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutputLine("Not Authorized!");
  terminal::CallerOutputLine();
  if (!a.full_name.empty()) {
    support::LogLine("");
    support::LogLine(a.full_name + " - not Authorized!");
  }
  EndWithGoodBye();
}

}  // namespace qo::session
