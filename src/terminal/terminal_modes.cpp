// Mode letters, the fallback chain, the connect-time choice and the ANSI toggle.
#include "terminal/terminal_modes.h"

#include "call/session_state.h"
#include "config/settings.h"
#include "terminal/charset.h"

namespace qo::terminal {
namespace {

// `fallback` is the letter of another entry, not a mode number.
struct ModeEntry {
  int mode;
  char letter;
  char fallback;  // 0: none
};

// Following the fallbacks must end at an entry with 0, or a loop over NextFallback would never
// finish. The longest chain is '3', '2', '1', 'G', 'T'.
constexpr ModeEntry kModes[] = {
    {call::kModePlain, 'T', 0},    {call::kModeAnsi, 'G', 'T'},  {call::kModeBigD, '1', 'G'},
    {call::kModeBigR, '2', '1'},   {call::kModeBigRS, '3', '2'}, {call::kModeNaplps, 'P', 'G'},
    {call::kModeCondor, 'C', 'G'}, {call::kModeRip, 'R', 'G'},
};

const ModeEntry* EntryOfLetter(char letter) {
  const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  for (const ModeEntry& e : kModes) {
    if (e.letter == upper) return &e;
  }
  return nullptr;
}

}  // namespace

// Sets both modes together; ApplyModeLetter and NextFallback later move display_mode alone. `ansi`
// is separate from the mode: the RIP and BIG queries run in plain mode with it on.
void SetMode(int mode, bool ansi) {
  call::Session& s = call::CurrentSession();
  s.terminal_mode = mode;
  s.display_mode = mode;
  s.caller.ansi = ansi;
}

char ModeLetter(int mode) {
  for (const ModeEntry& e : kModes) {
    if (e.mode == mode) return e.letter;
  }
  return 'T';
}

int ModeOfLetter(char letter) {
  const ModeEntry* e = EntryOfLetter(letter);
  return e ? e->mode : 0;
}

void SetTerminalMode(char choice) {
  const config::Settings& settings = config::CurrentSettings();
  // Runs for every choice because it also sets the session's character set; the result tells
  // whether a probe is still needed.
  const bool probe = CharsetFromTerminalName();
  // The detection sends the probe with its first query, so returning here avoids a second one
  // below.
  if (choice == '3' && settings.ask_rip) return DetectRip(probe);
  if (choice == '4' && settings.ask_big) return DetectBig(probe);
  if (choice == '2') {
    SetMode(call::kModeAnsi, true);
  } else if (choice == '5' && settings.ask_condor) {
    SetMode(call::kModeCondor, true);
    return;  // graphics terminals of their own: CP437, and no probe to garble them
  } else if (choice == '6' && settings.ask_naplps) {
    SetMode(call::kModeNaplps, true);
    return;
  } else {
    // Choices '3' to '6' also land here when their setting is off.
    SetMode(call::kModePlain, false);
  }
  if (probe) ProbeCharset();
}

// Modes other than plain and ANSI are left as they are.
void ToggleAnsi() {
  const int mode = call::CurrentSession().terminal_mode;
  if (mode == call::kModeAnsi)
    SetMode(call::kModePlain, false);
  else if (mode == call::kModePlain)
    SetMode(call::kModeAnsi, true);
}

std::string ApplyModeLetter(std::string_view name) {
  call::Session& s = call::CurrentSession();
  s.display_mode = s.terminal_mode;
  std::string out(name);
  // The mode letter is the third character from the end: in ANSI mode "MENU.TBS" becomes
  // "MENU.GBS". Shorter names are returned unchanged.
  if (out.size() >= 3) out[out.size() - 3] = ModeLetter(s.terminal_mode);
  return out;
}

// Steps from the letter in the name, not from the session's mode: "MENU.RBS" becomes "MENU.GBS",
// then "MENU.TBS", then false. On false the name and display_mode stay unchanged.
bool NextFallback(std::string& name) {
  if (name.size() < 3) return false;
  const ModeEntry* e = EntryOfLetter(name[name.size() - 3]);
  if (e == nullptr || e->fallback == 0) return false;
  name[name.size() - 3] = e->fallback;
  call::CurrentSession().display_mode = ModeOfLetter(e->fallback);
  return true;
}

std::string PersonalFileName(std::string_view caller_name) {
  std::string out;
  for (char c : caller_name) {
    // Blanks are dropped without counting towards the eight characters; other non-letters become
    // '$', so "JO O'DAY" gives "JOO$DAY.QO".
    if (c == ' ') continue;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    out += letter ? c : '$';
    if (out.size() == 8) break;
  }
  return out + ".QO";
}

}  // namespace qo::terminal
