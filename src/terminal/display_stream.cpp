// The byte output rule of display files, the cadence of a display on the line, the
// streaming reader and the graphics headers. Graphics data goes out raw (never
// echoed locally); text goes through the caller's text channel.
#include "terminal/display_stream.h"

#include <algorithm>
#include <cstring>

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/comm.h"
#include "terminal/colour.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

constexpr uint8_t kEsc = 27;
constexpr uint8_t kEndOfFile = 26;  // Ctrl-Z, never shown

using call::kModeAnsi;
using call::kModeCondor;
using call::kModeNaplps;
using call::kModePlain;
using call::kModeRip;

// True when the bytes of this display go through the caller's text channel (a
// graphics file's go out raw).
bool TextRoute(const DisplayStream& s) {
  if (s.terminal_mode == kModeNaplps) return s.effective_mode != kModeNaplps;
  const int e = s.effective_mode;
  return e == kModePlain || e == kModeAnsi || (e == kModeCondor && config::CurrentSettings().condor_sys);
}

void Emit(const DisplayStream& s, uint8_t byte) {
  const bool parity = platform::LineHasParity();
  if (s.terminal_mode == kModeNaplps) {
    if (s.effective_mode == kModeNaplps) {
      if (!parity) SendByte(byte);
    } else if (byte < 128 && byte != kEndOfFile) {
      const char ch = static_cast<char>(byte);
      CallerDisplayOutput(std::string_view(&ch, 1));
    }
    return;
  }
  if ((byte >= 128 && parity) || byte == kEndOfFile) return;
  const int e = s.effective_mode;
  if (e == kModePlain || e == kModeAnsi || (e == kModeCondor && config::CurrentSettings().condor_sys)) {
    const char ch = static_cast<char>(byte);
    CallerDisplayOutput(std::string_view(&ch, 1));
  } else {
    SendByte(byte);
  }
}

void Track(DisplayStream& s, uint8_t byte) {
  if (byte == kEsc) {
    s.escape_position = 0;
  } else if (byte == '\n' && s.line_feed_resets) {
    s.escape_position = -1;
  } else if (s.effective_mode == kModeAnsi && s.escape_position >= 0 && s.escape_position <= 10) {
    ++s.escape_position;  // past 10 it only matters that it is past
  }
}

// Track for a whole run of bytes: what the last ESC or the last line feed that
// ends a sequence left, and the bytes after it.
void TrackRun(DisplayStream& s, std::string_view run) {
  auto last = [run](char c) {
    const void* at = memrchr(run.data(), c, run.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - run.data()) : std::string_view::npos;
  };
  const size_t esc = last(static_cast<char>(kEsc));
  const size_t line_feed = s.line_feed_resets ? last('\n') : std::string_view::npos;
  const bool advances = s.effective_mode == kModeAnsi;
  if (line_feed != std::string_view::npos && (esc == std::string_view::npos || line_feed > esc)) {
    s.escape_position = -1;
  } else if (esc != std::string_view::npos) {
    s.escape_position = advances ? static_cast<int>(std::min<size_t>(run.size() - 1 - esc, 11)) : 0;
  } else if (advances && s.escape_position >= 0) {
    s.escape_position = static_cast<int>(
        std::min<size_t>(static_cast<size_t>(s.escape_position) + run.size(), 11));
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

DisplayCadence CadenceForLine() {
  if (platform::LineHasOwnRate()) return {};
  return {kDisplayPiece, true};
}

void QueueDisplayBytes(DisplayStream& s, std::string_view bytes) {
  const bool text = TextRoute(s);
  const bool drop_high = platform::LineHasParity() || s.terminal_mode == kModeNaplps;
  // Under ANSIDELAY the bytes of a sequence are paced one by one; otherwise a run
  // may hold sequences too, and the escape position is worked out for it whole.
  const bool paced = s.effective_mode == kModeAnsi && AnsiDelayActive();
  auto plain = [drop_high, paced](uint8_t b) {
    return b != kEndOfFile && (b < 128 || !drop_high) && (b != kEsc || !paced);
  };
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    const bool in_sequence = s.effective_mode == kModeAnsi && s.escape_position >= 0 && s.escape_position <= 10;
    if (!text || (paced && in_sequence) || !plain(b)) {
      Emit(s, b);
      Track(s, b);
      Pace(s);
      ++i;
      continue;
    }
    size_t end = i + 1;
    if (!drop_high && !paced) {  // Ctrl-Z is the only byte that ends a run
      const void* stop = std::memchr(bytes.data() + end, kEndOfFile, bytes.size() - end);
      end = stop ? static_cast<size_t>(static_cast<const char*>(stop) - bytes.data()) : bytes.size();
    }
    while (end < bytes.size() && plain(static_cast<uint8_t>(bytes[end]))) ++end;
    const std::string_view run = bytes.substr(i, end - i);
    CallerDisplayOutput(run);
    TrackRun(s, run);
    i = end;
  }
}

void EndDisplayPiece(const DisplayCadence& cadence) {
  if (cadence.in_pieces) {
    if (platform::OutputPending() >= kDisplaySend) {
      platform::ServicePort();
    } else {
      platform::ReceiveOnPort();
    }
  } else {
    platform::DrainOutput(1092);
  }
}

std::string_view DisplayReader::Available() {
  if (at >= piece.size()) {
    if (failed || offset >= file.size) return {};
    if (platform::ReadPiece(file, offset, next_read, &piece) != 0 || piece.empty()) {
      failed = true;
      piece.clear();
      at = 0;
      return {};
    }
    offset += piece.size();
    at = 0;
    next_read = std::min(next_read * 2, kMaxRead);
  }
  return std::string_view(piece).substr(at);
}

bool OpenDisplay(std::string_view path, DisplayReader* reader) {
  *reader = DisplayReader{};
  return platform::OpenReadable(path, &reader->file) == 0;
}

void ModeHeader(int effective_mode, std::string_view path) {
  const config::Settings& settings = config::CurrentSettings();
  auto notice = [path](std::string_view label) {
    SetLocalColour(kWhite, kBlack, 0);
    ConsoleOutput(label);
    SetLocalColour(kYellow, kBlack, 0);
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
    case call::kModeBigRS: notice("Displaying BIG File: "); break;
    case kModeCondor:
      if (!settings.condor_sys) notice("Displaying CONDOR File: ");
      break;
    default: break;
  }
}

}  // namespace qo::terminal
