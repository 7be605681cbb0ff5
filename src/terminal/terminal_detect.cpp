// The queries at connect time: RIP and BIG, and the character-set probe, which
// rides along with the first of them when one runs (so a caller waits once). Each
// query is sent paced, the answer collected while bytes keep coming, and the mode
// set from what came back.
#include <string>

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "support/log.h"
#include "terminal/charset.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/terminal_modes.h"
#include "terminal/waits.h"

namespace qo::terminal {
namespace {

constexpr int kFirstReplyTicks = 91;
constexpr int kNextReplyTicks = 5;
// The probe on its own: a terminal that answers position reports does so at once,
// and one that does not should not hold the caller for the RIP query's 5 s.
constexpr int kProbeReplyTicks = 18;
constexpr size_t kMaxReply = 80;

// Waits up to `ticks` for a received byte; false when none came (or the caller went).
bool ReplyByteWithin(int ticks) {
  const int64_t deadline = platform::CurrentClock().NowMs() + platform::TicksToMs(ticks);
  while (!platform::CharReady()) {
    if (!platform::CarrierPresent() || platform::CurrentClock().NowMs() >= deadline) return false;
    platform::WaitUntil(platform::kWaitLineInput | platform::kWaitCarrierLost, deadline);
  }
  return true;
}

// Sends a query (10 ms after each byte and at the end) and returns the answer.
std::string QueryTerminal(std::string_view query, int first_reply_ticks = kFirstReplyTicks) {
  SendString(query, 10, 10);
  std::string reply;
  int wait = first_reply_ticks;
  while (reply.size() < kMaxReply && ReplyByteWithin(wait)) {
    reply += static_cast<char>(platform::GetChar());
    wait = kNextReplyTicks;
  }
  FlushCaller();
  return reply;
}

// What a terminal answered, fit for both screens.
std::string Shown(std::string_view reply) {
  std::string out;
  for (char c : reply) out += (c == '\r' || c == '\n') ? ' ' : FilterChar(c);
  return out;
}

void Unrecognised(std::string_view shown) {
  SendByte('\r');
  SendByte('\r');
  CallerOutputLine(shown);
  call::CurrentSession().caller.ansi = false;
  SendByte(7);
}

bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "RIPterm 010400" style answers: the name, then " v." and the version in three
// parts of two digits, the first without a leading zero.
std::string RipVersionText(const std::string& reply) {
  if (reply.size() != 14 || !IsDigits(std::string_view(reply).substr(8))) return Shown(reply);
  std::string major = reply.substr(8, 2);
  if (major[0] == '0') major.erase(0, 1);
  return Shown(reply.substr(0, 8)) + " v." + major + "." + reply.substr(10, 2) + "." + reply.substr(12, 2);
}

// A BIG answer as compared: without line ends and surrounding blanks.
std::string Answer(const std::string& reply) {
  std::string out;
  for (char c : reply) {
    if (c != '\r' && c != '\n') out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  return out;
}

// The first query of a detection, with the probe in front when it is wanted.
std::string QueryWithProbe(std::string_view query, bool probe_charset) {
  if (!probe_charset) return QueryTerminal(query);
  std::string reply = QueryTerminal(std::string(kCharsetProbe) + std::string(query));
  SettleCharsetProbe(reply);
  return reply;
}

}  // namespace

bool CharsetFromTerminalName() {
  call::Session& s = call::CurrentSession();
  s.charset = call::kCharsetCp437;
  if (s.local || !platform::CarrierPresent()) return false;
  platform::Line* line = platform::PortLine();
  const std::string name = line ? line->CallerTerminal() : std::string();
  const NamedCharset named = CharsetOfTerminalName(name);
  if (config::CurrentSettings().debug) {
    support::LogLine(" ++ Terminal name: \"" + Shown(name) + "\" (" +
                     (named == NamedCharset::kUtf8    ? "UTF-8"
                      : named == NamedCharset::kCp437 ? "CP437"
                                                      : "no character set") +
                     ")");
  }
  switch (named) {
    case NamedCharset::kUtf8: s.charset = call::kCharsetUtf8; return false;
    case NamedCharset::kCp437: return false;
    case NamedCharset::kUnknown: break;
  }
  return !platform::LineHasOwnRate() && !platform::LineHasParity();
}

void SettleCharsetProbe(std::string& reply) {
  const NamedCharset found = TakeProbeAnswer(reply);
  call::CurrentSession().charset = found == NamedCharset::kUtf8 ? call::kCharsetUtf8 : call::kCharsetCp437;
  // What the probe printed: "é" as one or two glyphs, or on a terminal that knows no
  // position report the queries' text too.
  SendString(found == NamedCharset::kUnknown ? "\r            \r" : "\r   \r", 0, 0);
  if (config::CurrentSettings().debug) {
    support::LogLine(std::string(" ++ Character set probe: ") + (found == NamedCharset::kUtf8 ? "UTF-8"
                                                                 : found == NamedCharset::kCp437
                                                                     ? "CP437"
                                                                     : "no answer, CP437"));
  }
}

void ProbeCharset() {
  std::string reply = QueryTerminal(kCharsetProbe, kProbeReplyTicks);
  SettleCharsetProbe(reply);
}

void DetectRip(bool probe_charset) {
  SetMode(call::kModePlain, true);
  CallerOutputLine();
  CallerOutputLine("Requesting RIP status...");
  const std::string reply = QueryWithProbe("\x1b[!", probe_charset);
  if (!reply.empty()) {
    SetMode(call::kModeRip, true);
    CallerOutputLine("   " + RipVersionText(reply));
  } else {
    if (config::CurrentSettings().debug) support::LogLine(" ++ UNKNOWN RIPterm!");
    Unrecognised("   UNKNOWN RIPterm!");
  }
  FlushCaller();
  WaitSeconds(5);
}

void DetectBig(bool probe_charset) {
  SetMode(call::kModePlain, true);
  CallerOutputLine();
  CallerOutputLine("Requesting BIG status...");
  const std::string version = QueryWithProbe("I#? 0:", probe_charset);
  const std::string resolution = Answer(QueryTerminal("I#? 1:"));
  const std::string sound = Answer(QueryTerminal("I#? 2:"));
  const char* resolution_line = resolution == "1:"   ? "   EGA Low Resolution"
                                : resolution == "2:" ? "   EGA Medium Resolution"
                                : resolution == "3:" ? "   VGA High Resolution"
                                                     : nullptr;
  if (!version.empty() && resolution_line != nullptr) {
    SetMode(sound == "1:" ? call::kModeBigRS : call::kModeBigR, true);
    CallerOutputLine("   BIG Terminal Version " + Shown(Answer(version)));
    CallerOutputLine(resolution_line);
    if (sound == "0:") CallerOutputLine("   NO Sound Card Detected");
    if (call::CurrentSession().terminal_mode == call::kModeBigRS) CallerOutputLine("   Sound Card ENABLED");
  } else {
    if (config::CurrentSettings().debug) {
      support::LogLine(" ++ BIG Version    = " + Shown(version));
      support::LogLine(" ++ BIG Resolution = " + Shown(resolution));
      support::LogLine(" ++ Big Sound Mode = " + Shown(sound));
      support::LogLine(" ++ UNKNOWN Video Mode!");
      support::LogLine("");
    }
    Unrecognised("   UNKNOWN BIG Video Mode!");
  }
  FlushCaller();
  WaitSeconds(5);
}

}  // namespace qo::terminal
