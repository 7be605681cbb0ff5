// The byte output rule of display files, the streaming reader and the graphics
// headers. Graphics data goes out raw (never echoed locally); text goes through
// the caller's text channel.
#include "terminal/display_stream.h"

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/comm.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

constexpr size_t kPieceSize = 4096;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kEndOfFile = 26;  // Ctrl-Z, never shown

using call::kModeAnsi;
using call::kModeCondor;
using call::kModeNaplps;
using call::kModePlain;
using call::kModeRip;

void Emit(const DisplayStream& s, uint8_t byte) {
  const bool parity = platform::LineHasParity();
  if (s.terminal_mode == kModeNaplps) {
    if (s.effective_mode == kModeNaplps) {
      if (!parity) SendByte(byte);
    } else if (byte < 128 && byte != kEndOfFile) {
      CallerOutput(static_cast<char>(byte));
    }
    return;
  }
  if ((byte >= 128 && parity) || byte == kEndOfFile) return;
  const int e = s.effective_mode;
  if (e == kModePlain || e == kModeAnsi || (e == kModeCondor && config::CurrentSettings().condor_sys)) {
    CallerOutput(static_cast<char>(byte));
  } else {
    SendByte(byte);
  }
}

void Track(DisplayStream& s, uint8_t byte) {
  if (byte == kEsc) {
    s.escape_position = 0;
  } else if (byte == '\n' && s.line_feed_resets) {
    s.escape_position = -1;
  } else if (s.effective_mode == kModeAnsi && s.escape_position >= 0) {
    ++s.escape_position;
  }
}

void Pace(const DisplayStream& s) {
  if (!platform::CarrierPresent()) return;
  const config::Settings& settings = config::CurrentSettings();
  if (s.effective_mode == kModeAnsi) {
    if (AnsiDelayActive() && s.escape_position >= 0 && s.escape_position <= 9) PauseMs(1);
  } else if (s.effective_mode == kModeNaplps) {
    PauseMs(settings.naplps_delay);
  } else if (s.effective_mode == kModeRip) {
    PauseMs(settings.pip_delay);
  }
}

}  // namespace

DisplayStream StartStream(bool line_feed_resets) {
  const call::Session& session = call::CurrentSession();
  DisplayStream s;
  s.terminal_mode = session.terminal_mode;
  s.effective_mode = session.display_mode;
  s.line_feed_resets = line_feed_resets;
  return s;
}

void SendDisplayByte(DisplayStream& stream, uint8_t byte) {
  Emit(stream, byte);
  Track(stream, byte);
  Pace(stream);
  platform::DrainOutput(1092);
}

bool DisplayReader::Next(uint8_t* byte) {
  if (at >= piece.size()) {
    if (failed || offset >= file.size) return false;
    if (platform::ReadPiece(file, offset, kPieceSize, &piece) != 0 || piece.empty()) {
      failed = true;
      return false;
    }
    offset += piece.size();
    at = 0;
  }
  *byte = static_cast<uint8_t>(piece[at++]);
  return true;
}

bool OpenDisplay(std::string_view path, DisplayReader* reader) {
  *reader = DisplayReader{};
  return platform::OpenReadable(path, &reader->file) == 0;
}

void ModeHeader(int effective_mode, std::string_view path) {
  const config::Settings& settings = config::CurrentSettings();
  auto notice = [path](std::string_view label) {
    SetLocalColour(15, 0, 0);
    ConsoleOutput(label);
    SetLocalColour(14, 0, 0);
    ConsoleOutputLine(path);
  };
  switch (effective_mode) {
    case kModeNaplps:
      notice("Displaying NAPLPS File: ");
      SendString("\x1b%A", 1, 0);
      WaitTicks(settings.naplps_delay, false);
      break;
    case kModeRip:
      notice("Displaying RIP File: ");
      SendString("!|w0000000000\r\n", 1, 0);
      WaitTicks(settings.pip_delay, false);
      break;
    case call::kModeBigD:
    case call::kModeBigR:
    case call::kModeBigRS:
      notice("Displaying BIG File: ");
      break;
    case kModeCondor:
      if (!settings.condor_sys) notice("Displaying CONDOR File: ");
      break;
    default:
      break;
  }
}

}  // namespace qo::terminal
