// Terminal names, the glyph rule, typed characters, the raw-line scope and the main
// menu's character-set switch. The probe's exchange is with the other connect-time
// queries (terminal_detect.cpp).
#include "terminal/charset.h"

#include <array>
#include <cctype>

#include "call/session_state.h"
#include "platform/comm.h"
#include "platform/cp437.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::terminal {
namespace {

int raw_line_depth = 0;

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "vt220", "vt320-8bit", "vt525": a VT model number of 220 or more.
bool LaterVt(std::string_view name) {
  if (!StartsWith(name, "vt")) return false;
  int number = 0;
  size_t i = 2;
  for (; i < name.size() && i < 6 && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
    number = number * 10 + (name[i] - '0');
  return i > 2 && number >= 220;
}

constexpr std::string_view kUtf8Names[] = {
    "xterm",     "screen",  "tmux",  "linux", "rxvt",   "konsole", "gnome",   "vte",     "kitty", "foot",
    "alacritty", "wezterm", "putty", "iterm", "mlterm", "mintty",  "contour", "ghostty", "st-"};
constexpr std::string_view kCp437Names[] = {"ansi",  "pcansi",    "pc-ansi", "scoansi", "syncterm",
                                            "cterm", "netrunner", "ibmpc",   "bbs"};

// The bytes of a display file that a PC screen shows as glyphs and no terminal acts
// on; the rest of 0-31 are the controls display files use as such.
constexpr std::array<bool, 256> MakeDisplayGlyphs() {
  std::array<bool, 256> glyph{};
  for (int b = 1; b < 256; ++b) glyph[static_cast<size_t>(b)] = b >= 127 || b < 32;
  for (int control : {7, 8, 9, 10, 12, 13, 26, 27}) glyph[static_cast<size_t>(control)] = false;
  return glyph;
}
constexpr std::array<bool, 256> kDisplayGlyphs = MakeDisplayGlyphs();

}  // namespace

NamedCharset CharsetOfTerminalName(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty()) return NamedCharset::kUnknown;
  if (lower == "st" || LaterVt(lower)) return NamedCharset::kUtf8;
  for (std::string_view prefix : kUtf8Names)
    if (StartsWith(lower, prefix)) return NamedCharset::kUtf8;
  for (std::string_view prefix : kCp437Names)
    if (StartsWith(lower, prefix)) return NamedCharset::kCp437;
  return NamedCharset::kUnknown;
}

bool Utf8Line() {
  return raw_line_depth == 0 && call::CurrentSession().charset == call::kCharsetUtf8 && !platform::LineHasParity();
}

RawLine::RawLine() { ++raw_line_depth; }
RawLine::~RawLine() { --raw_line_depth; }

bool SentAsGlyph(uint8_t byte, bool display) { return byte >= 128 || (display && kDisplayGlyphs[byte]); }

int TypedCp437(char32_t cp) {
  if (cp < 0x80) return -1;
  const int ch = platform::UnicodeToCp437(cp);
  // 0xFF is the no-break space: typed in a name it would pass for a blank.
  return ch >= 0x80 && ch != 0xFF ? ch : -1;
}

NamedCharset TakeProbeAnswer(std::string& reply) {
  int columns[2] = {0, 0};
  int reports = 0;
  std::string rest;
  size_t i = 0;
  while (i < reply.size()) {
    // ESC [ digits ; digits R
    if (reply[i] == '\x1b' && i + 1 < reply.size() && reply[i + 1] == '[') {
      size_t j = i + 2;
      int row = -1;
      int column = 0;
      int number = 0;
      bool digits = false;
      for (; j < reply.size() && j < i + 16; ++j) {
        const char c = reply[j];
        if (c >= '0' && c <= '9') {
          number = number * 10 + (c - '0');
          digits = true;
        } else if (c == ';' && row < 0 && digits) {
          row = number;
          number = 0;
          digits = false;
        } else {
          break;
        }
      }
      if (j < reply.size() && reply[j] == 'R' && row >= 0 && digits) {
        column = number;
        if (reports < 2) columns[reports] = column;
        ++reports;
        i = j + 1;
        continue;
      }
    }
    rest += reply[i++];
  }
  reply = rest;
  if (reports < 2) return NamedCharset::kUnknown;
  return columns[1] - columns[0] == 1 ? NamedCharset::kUtf8 : NamedCharset::kCp437;
}

void ToggleCharset() {
  call::Session& s = call::CurrentSession();
  const bool to_utf8 = s.charset != call::kCharsetUtf8;
  s.charset = to_utf8 ? call::kCharsetUtf8 : call::kCharsetCp437;
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutputLine();
  CallerOutputLine(to_utf8 ? "Characters now go to you as UTF-8 (for today's terminals)."
                           : "Characters now go to you as CP437 (for BBS terminals).");
  CallerOutput("These should be box lines:  ");
  SetColour("BOLD", "WHITE", "BLACK");
  CallerOutputLine("\xDA\xC4\xC4\xC2\xC4\xC4\xBF  \xC9\xCD\xCD\xCB\xCD\xCD\xBB  \xB0\xB1\xB2\xDB");
  SetColour("RESET", "GREEN", "BLACK");
  CallerOutputLine("If they look wrong, press Y again.");
  CallerOutputLine();
  PressEnter(true);  // the menu clears the screen: the caller looks first
}

std::string CharsetEntryText() {
  return call::CurrentSession().charset == call::kCharsetUtf8 ? "(Y) UTF-8 - On       " : "(Y) UTF-8 - Off      ";
}

}  // namespace qo::terminal
