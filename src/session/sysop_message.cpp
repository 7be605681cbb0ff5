// The SysOp's one-line messages: cleaning (shared with the sending tool) and the
// node's delivery at the main menu. The file is taken only when this node's own user
// wrote it (platform::TakeOwnFileText), so no other account can put text on a
// caller's screen.
#include "session/sysop_message.h"

#include <cerrno>
#include <cstdint>

#include "call/node_state.h"
#include "call/session_state.h"
#include "platform/change_watch.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/file_ops.h"
#include "platform/shared_file.h"
#include "support/log.h"
#include "support/path_names.h"
#include "terminal/colour.h"
#include "terminal/output.h"

namespace qo::session {
namespace {

struct Delivery {
  std::string host_path;  // empty until the node starts
  bool at_prompt = false;
};

Delivery& CurrentDelivery() {
  static Delivery delivery;
  return delivery;
}

// The next code point of `text` from `*at`, or -1 for a byte that begins no valid
// UTF-8 character (it is passed over).
int32_t NextCodePoint(std::string_view text, size_t* at) {
  const auto lead = static_cast<uint8_t>(text[*at]);
  ++*at;
  if (lead < 0x80) return lead;
  int extra = 0;
  int32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  if (*at + static_cast<size_t>(extra) > text.size()) return -1;
  for (int i = 0; i < extra; ++i) {
    const auto b = static_cast<uint8_t>(text[*at + static_cast<size_t>(i)]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  *at += static_cast<size_t>(extra);
  static constexpr int32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

// Passes over the rest of an escape sequence whose introducer was just read:
// `csi` for ESC [ and the 8-bit CSI, `string` for OSC, DCS, APC, PM and SOS, which
// run to BEL or ST.
void SkipSequence(std::string_view text, size_t* at, bool csi, bool string) {
  if (csi) {
    while (*at < text.size()) {
      const auto c = static_cast<uint8_t>(text[(*at)++]);
      if (c >= 0x40 && c <= 0x7E) return;  // the final byte
      if (c < 0x20 || c > 0x3F) return;    // no sequence after all: it ends here
    }
    return;
  }
  if (string) {
    while (*at < text.size()) {
      const auto c = static_cast<uint8_t>(text[(*at)++]);
      if (c == 0x07 || c == 0x9C) return;
      if (c == 0x1B && *at < text.size() && text[*at] == '\\') {
        ++*at;
        return;
      }
    }
    return;
  }
  // ESC, intermediates (20h-2Fh), then one final byte.
  while (*at < text.size()) {
    const auto c = static_cast<uint8_t>(text[(*at)++]);
    if (c < 0x20 || c > 0x2F) return;
  }
}

}  // namespace

std::string CleanSysopText(std::string_view text, size_t max) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<uint8_t>(text[at]);
    const int32_t cp = NextCodePoint(text, &at);
    if (cp < 0 && lead == 0x9B) {  // the 8-bit CSI as a byte of its own
      SkipSequence(text, &at, true, false);
      continue;
    }
    if (cp < 0 || cp == 0x7F) continue;
    if (cp == 0x1B) {
      const char next = at < text.size() ? text[at] : '\0';
      if (next == '[') {
        ++at;
        SkipSequence(text, &at, true, false);
      } else if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') {
        ++at;
        SkipSequence(text, &at, false, true);
      } else {
        SkipSequence(text, &at, false, false);
      }
      continue;
    }
    if (cp == 0x9B) {
      SkipSequence(text, &at, true, false);
      continue;
    }
    if (cp == 0x9D || cp == 0x90 || cp == 0x9F || cp == 0x9E || cp == 0x98) {
      SkipSequence(text, &at, false, true);
      continue;
    }
    if (cp == '\t') {
      out += ' ';
      continue;
    }
    if (cp < 0x20 || (cp >= 0x80 && cp < 0xA0)) continue;
    const int code = platform::UnicodeToCp437(static_cast<char32_t>(cp));
    // CP437's glyphs for 01h-1Fh and 7Fh are control codes on the wire.
    out += code < 0x20 || code == 0x7F ? '?' : static_cast<char>(code);
  }
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out = out.substr(first, out.find_last_not_of(' ') - first + 1);
  if (out.size() > max) {
    out.resize(max);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

std::string SysopMessageName(char node) { return std::string("NODE") + node + ".MSG"; }

void StartSysopMessages(std::string_view datapath, char node) {
  Delivery& delivery = CurrentDelivery();
  delivery.host_path = platform::HostFileName(support::PathName(datapath, SysopMessageName(node)));
  // The file is made (empty, owner-only) so it can be watched: a message then shows
  // at once at the prompt, not at the next minute.
  int& watch = call::CurrentNode().message_watch;
  platform::CloseChangeWatch(watch);
  watch = -1;
  if (!delivery.host_path.empty() && platform::AppendOwnFileText(delivery.host_path, "") == 0)
    watch = platform::OpenChangeWatch(delivery.host_path);
}

bool ShowSysopMessages() {
  const Delivery& delivery = CurrentDelivery();
  if (delivery.host_path.empty()) return false;
  std::string text;
  const int err = platform::TakeOwnFileText(delivery.host_path, &text);
  if (err == EPERM) {
    // Left where it is, and said once a minute at most: whoever put it there is not
    // the node's user.
    static int64_t said_ms = -60'000;
    const int64_t now = platform::CurrentClock().NowMs();
    if (now - said_ms >= 60'000) {
      said_ms = now;
      support::LogLine("  # " + delivery.host_path +
                       " is not the node's own file: messages in it are not shown #");
    }
    return false;
  }
  if (err != 0 || text.empty()) return false;
  bool shown = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = CleanSysopText(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (line.empty()) continue;
    if (!shown) terminal::CallerOutputLine();
    shown = true;
    terminal::SetColour("RESET", "WHITE", "BLACK");
    terminal::CallerOutputLine(line);
    support::LogLine("  SysOp's message: " + line);
  }
  return shown;
}

void DropSysopMessages() {
  const Delivery& delivery = CurrentDelivery();
  std::string text;
  if (delivery.host_path.empty() || platform::TakeOwnFileText(delivery.host_path, &text) != 0) return;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = CleanSysopText(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (!line.empty()) support::LogLine("  SysOp's message not shown, the caller had gone: " + line);
  }
}

void SetAtMenuPrompt(bool at_prompt) { CurrentDelivery().at_prompt = at_prompt; }

void SysopMessagesAtPrompt() {
  // Not in a chat the SysOp opened from the prompt: its own screen is up.
  if (!CurrentDelivery().at_prompt || call::CurrentSession().in_chat || !ShowSysopMessages()) return;
  terminal::CallerOutputLine();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput("Command: ");
  terminal::SetColour("RESET", "WHITE", "BLACK");
}

}  // namespace qo::session
