// ShowTerminalFile (menu screens that a key cuts short), ShowFile (screens with
// stop and pause keys, page pausing, the delete offer and the reading log) and
// ShowModeFile's walk down the variants.
#include "terminal/display_files.h"

#include <algorithm>
#include <cstring>

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/comm.h"
#include "platform/file_ops.h"
#include "support/log.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/display_stream.h"
#include "terminal/input.h"
#include "terminal/listing_keys.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/terminal_modes.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

using call::kModeAnsi;
using call::kModeNaplps;
using call::kModePlain;
using call::kModeRip;

bool TextMode(int mode) { return mode == kModePlain || mode == kModeAnsi; }

// A key waiting for a menu screen: a received byte first, else a local key; a
// local extended key goes to the SysOp key handler. 0 when none waits.
uint8_t TakeWaitingKey() {
  if (CallerByteWaiting()) return ReadCallerKey();  // a cursor key is 0, no letter
  if (!InputWaiting()) return 0;
  const uint8_t key = StandardInputChar();
  if (key == 0 && call::CurrentSession().last_key_local) TakeExtendedKey();
  return key;
}

bool SameName(std::string_view a, std::string_view b) {
  return support::UpperText(a) == support::UpperText(b) && a.size() == b.size();
}

int CountLineFeeds(std::string_view bytes) {
  int n = 0;
  for (const char* at = bytes.data();
       const void* found = std::memchr(at, '\n', bytes.data() + bytes.size() - at);) {
    ++n;
    at = static_cast<const char*>(found) + 1;
  }
  return n;
}

// A waiting key that is one of `keys` (upper case), else 0; other keys are dropped.
// With all_waiting every waiting key is taken until a stop key comes, else one.
char TakeStopKey(const std::string& keys, bool all_waiting) {
  do {
    const uint8_t key = TakeWaitingKey();
    if (key == 0) return 0;
    const char upper = support::UpperChar(static_cast<char>(key));
    if (keys.find(upper) != std::string::npos) return upper;
  } while (all_waiting);
  return 0;
}

}  // namespace

TerminalFileResult ShowTerminalFile(std::string_view base_name, std::string_view stop_keys) {
  TerminalFileResult result;
  const std::string keys = support::UpperText(stop_keys.substr(0, 127));
  std::string path = ApplyModeLetter(support::DataPathName(std::string(base_name) + ".T00"));
  DisplayReader reader;
  while (!OpenDisplay(path, &reader)) {
    if (!NextFallback(path)) return result;
  }
  result.shown = true;
  DisplayStream stream = StartStream(false);
  ModeHeader(stream.effective_mode, path);
  const bool read_keys = TextMode(stream.effective_mode);
  const DisplayCadence cadence = CadenceForLine();
  // Keys are looked at after each piece; once a stop key came, the sequence under
  // way is finished byte by byte.
  auto stops_now = [&] { return stream.effective_mode == kModePlain || stream.OutsideEscape(); };
  size_t in_piece = 0;
  while (Online()) {
    const std::string_view rest = reader.Available();
    if (rest.empty()) break;
    const size_t take = result.key != 0 ? 1 : std::min(rest.size(), cadence.piece - in_piece);
    QueueDisplayBytes(stream, rest.substr(0, take));
    reader.Advance(take);
    in_piece += take;
    if (in_piece == cadence.piece) {
      in_piece = 0;
      EndDisplayPiece(cadence);
      if (read_keys && result.key == 0) result.key = TakeStopKey(keys, cadence.in_pieces);
    }
    if (result.key != 0 && stops_now()) break;
  }
  if (in_piece > 0 && read_keys && result.key == 0 && Online()) {
    EndDisplayPiece(cadence);
    result.key = TakeStopKey(keys, cadence.in_pieces);
  }
  FlushCaller();
  return result;
}

bool ShowFile(std::string_view name, int options) {
  call::Session& session = call::CurrentSession();
  const config::Settings& settings = config::CurrentSettings();
  session.line_counter = 0;
  const std::string path = support::DataPathName(name);
  DisplayReader reader;
  if (!OpenDisplay(path, &reader)) return false;

  CallerOutputLine();
  ClearScreen();
  DisplayStream stream = StartStream(true);
  ModeHeader(stream.effective_mode, path);
  const bool keys_active = ((options & kShowStopKeys) != 0 || session.sysop_rights) &&
                           TextMode(stream.effective_mode);
  if (keys_active && Online()) {
    SetColour("RESET", "MAGENTA", "BLACK");
    CallerOutputLine(platform::SoftwareFlowActive() ? "Press (S)top, (P)ause-23 Toggle, or Ctrl (S)till"
                                                    : "Press (S)top or (P)ause-23 Toggle");
    CallerOutputLine();
    SetColour("RESET", "YELLOW", "BLACK");
  }

  const DisplayCadence cadence = CadenceForLine();
  const bool text = TextMode(stream.effective_mode);
  bool stop_requested = false;
  size_t in_piece = 0;
  while (Online()) {
    const std::string_view rest = reader.Available();
    if (rest.empty()) break;
    // With page pausing (and on a serial line) a piece ends early at a line feed,
    // where the lines are counted one by one; once a stop is asked for, the
    // sequence under way is finished byte by byte.
    size_t take = stop_requested ? 1 : std::min(rest.size(), cadence.piece - in_piece);
    const bool by_lines = text && (session.page_pause || !cadence.in_pieces);
    if (by_lines) {
      const size_t line_feed = rest.substr(0, take).find('\n');
      if (line_feed != std::string_view::npos) take = line_feed + 1;
    }
    const std::string_view chunk = rest.substr(0, take);
    QueueDisplayBytes(stream, chunk);
    reader.Advance(take);
    in_piece += take;
    if (in_piece == cadence.piece) {
      in_piece = 0;
      EndDisplayPiece(cadence);
      if (cadence.in_pieces && keys_active && !stop_requested && CheckStopPause(false)) stop_requested = true;
    }
    const int line_feeds = text ? CountLineFeeds(chunk) : 0;
    if (line_feeds > 0) {
      session.line_counter += line_feeds;
      if (session.line_counter > kPageLines - 1 && session.page_pause && stream.OutsideEscape()) {
        session.line_counter = 0;
        const char key = PausePrompt("-pause-");
        if (keys_active && (key == 'S' || key == 's')) stop_requested = true;
        if (key == 'P' || key == 'p') session.page_pause = !session.page_pause;
      }
      // Between pieces only what has already come in is looked at.
      if (keys_active && !stop_requested && (!cadence.in_pieces || InputBuffered()) && CheckStopPause(false))
        stop_requested = true;
    }
    if (stop_requested && stream.OutsideEscape()) {
      platform::FlushOutput();
      break;
    }
  }
  platform::DrainOutput(1092);

  const std::string upper_name = support::UpperText(name);
  if (stream.effective_mode == kModeNaplps && upper_name.find("BULLETIN.P00") == std::string::npos) {
    PressEnter(false);
    SendString("\x1b%@", 1, 0);
    WaitTicks(settings.naplps_delay, false);
  } else if (stream.effective_mode == kModeRip && upper_name.find("BULLETIN.R00") == std::string::npos) {
    PressEnter(false);
    SendString("!|*\r\n", 1, 0);
    WaitTicks(settings.pip_delay, false);
  } else {
    CallerOutputLine();
  }

  if ((options & kShowOfferDelete) != 0 &&
      (SameName(name, PersonalFileName(session.caller.name)) || session.sysop_rights)) {
    CallerOutputLine();
    SetColour("RESET", "GREEN", "BLACK");
    CallerOutput("Delete Message? ");
    SetColour("RESET", "WHITE", "BLACK");
    FlushCaller();
    if (AskYesNo() == 'Y' && Online()) {
      SetColour("RESET", "GREEN", "BLACK");
      CallerOutputLine("Message Deleted");
      (void)platform::DeleteFile(path);
    }
  } else if ((options & kShowPressEnter) != 0 && TextMode(stream.effective_mode)) {
    CallerOutputLine();
    PressEnter(true);
  }
  if ((options & kShowLogReading) != 0) {
    support::LogLine("  Read - " + std::string(name));
    if (!TextMode(stream.effective_mode)) FlushCaller();
  }
  return true;
}

bool ShowModeFile(std::string_view name, int options) {
  std::string variant = ApplyModeLetter(name);
  for (;;) {
    if (ShowFile(variant, options)) return true;
    if (!Online() || !NextFallback(variant)) return false;
  }
}

}  // namespace qo::terminal
