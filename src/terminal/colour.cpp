// The colour-name tables, SetColour and ColourSequence, and the local screen's
// colours and cell writes.
#include "terminal/colour.h"

#include <array>
#include <utility>

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/console.h"
#include "platform/host.h"
#include "terminal/output.h"

namespace qo::terminal {
namespace {

// Turns colour names into ANSI sequences for the caller, and colour numbers into cell attributes
// for the local console. The two paths are separate: the caller's depends on the session's
// terminal mode, the local one on the COLOR setting and on a console being present. SetColour
// sends what ColourSequence builds, while PutLocalText relies on PutLocalChar for the bounds check
// and the monochrome mapping.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kAttributes = {
    {{"RESET", "0"}, {"BOLD", "1"}, {"LINE", "4"}, {"BLINK", "5"}, {"REVERSE", "7"}, {"CANCEL", "8"}}};

// Kept in the order of the ANSI colour digits, because the index is sent as the digit: RED is 1
// here, though kRed is 4 in the PC numbering.
constexpr std::array<std::string_view, 8> kColours = {"BLACK", "RED",     "GREEN", "YELLOW",
                                                      "BLUE",  "MAGENTA", "CYAN",  "WHITE"};

std::string_view AttributeCode(std::string_view attribute, std::string_view foreground) {
  if (attribute == "RESET" && foreground == "YELLOW") return "1";
  for (const auto& [name, code] : kAttributes)
    if (name == attribute) return code;
  return "0";
}

// Index 0..7 of a colour name, or `fallback` for a name not in the table.
int ColourIndex(std::string_view name, int fallback) {
  for (size_t i = 0; i < kColours.size(); ++i)
    if (kColours[i] == name) return static_cast<int>(i);
  return fallback;
}

}  // namespace

// RESET, YELLOW, BLACK gives ESC[1;33;40m; RESET, GREEN, BLACK gives ESC[0;32;40m.
std::string ColourSequence(std::string_view attribute, std::string_view foreground, std::string_view background) {
  if (call::CurrentSession().terminal_mode == call::kModePlain) return {};
  std::string seq = "\x1b[";
  seq += AttributeCode(attribute, foreground);
  seq += ";3";
  seq += static_cast<char>('0' + ColourIndex(foreground, 7));
  seq += ";4";
  seq += static_cast<char>('0' + ColourIndex(background, 0));
  seq += 'm';
  return seq;
}

void SetColour(std::string_view attribute, std::string_view foreground, std::string_view background) {
  const std::string seq = ColourSequence(attribute, foreground, background);
  if (!seq.empty()) CallerOutputPaced(seq);
}

void SetLocalColour(int foreground, int background, int /*border*/) {
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return;
  if (!config::CurrentSettings().color) {
    console->SetAttr(CellAttribute(kLightGrey, kBlack));
    return;
  }
  // As the PC's text colour: bits 0-3 the colour, kBlinking added for blinking.
  console->SetAttr(CellAttribute(static_cast<uint8_t>(foreground & (0x0F | kBlinking)),
                                 static_cast<uint8_t>(background & 0x07)));
}

uint8_t LocalAttribute(uint8_t attribute) {
  if (config::CurrentSettings().color) return attribute;
  if (attribute == CellAttribute(kLightCyan, kBlue)) return kLightGrey;
  if (attribute == CellAttribute(kYellow, kBlue) || attribute == CellAttribute(kWhite, kBlue)) return kWhite;
  // Other attributes pass unchanged even with COLOR off, including the blinking forms of those
  // above (27 + 128 = 155).
  return attribute;
}

void PutLocalChar(int row, int col, uint8_t ch, uint8_t attribute) {
  platform::Console* console = platform::CurrentHost().console;
  if (!console || row < 1 || row > platform::kScreenRows || col < 1 || col > platform::kScreenColumns) return;
  console->PutCell(row, col, platform::Cell{ch, LocalAttribute(attribute)});
}

void PutLocalText(int row, int col, std::string_view text, uint8_t attribute) {
  // The column counts on past the edge without wrapping, and PutLocalChar drops each cell outside:
  // "ABCD" from column 79 shows only "AB".
  for (char c : text) PutLocalChar(row, col++, static_cast<uint8_t>(c), attribute);
}

}  // namespace qo::terminal
