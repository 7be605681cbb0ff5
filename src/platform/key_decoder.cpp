// The key decoder: one step takes the longest finished piece off the front of the
// held bytes (a sequence, an Alt key, a UTF-8 character or one plain byte); the
// sequence tables map xterm, Linux-console and rxvt forms onto the PC's scan codes.
#include "platform/key_decoder.h"

#include <array>
#include <charconv>
#include <vector>

#include "platform/cp437.h"

namespace qo::platform {
namespace {

constexpr size_t kMaxHeld = 32;  // no key sequence is longer; more is garbage

enum Mod : unsigned { kShift = 1, kAlt = 2, kCtrl = 4 };

enum class Named : uint8_t {
  kNone,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kHome,
  kUp,
  kPgUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPgDn,
  kIns,
  kDel,
};

struct Scans {
  uint8_t plain, shift, ctrl, alt;
};

Scans ScansOf(Named key) {
  const int k = static_cast<int>(key);
  if (key >= Named::kF1 && key <= Named::kF10) {
    const int i = k - static_cast<int>(Named::kF1);
    return {static_cast<uint8_t>(scan::kF1 + i), static_cast<uint8_t>(scan::kShiftF1 + i),
            static_cast<uint8_t>(scan::kCtrlF1 + i), static_cast<uint8_t>(scan::kAltF1 + i)};
  }
  switch (key) {
    case Named::kF11: return {scan::kF11, scan::kShiftF11, scan::kCtrlF11, scan::kAltF11};
    case Named::kF12: return {scan::kF12, scan::kShiftF12, scan::kCtrlF12, scan::kAltF12};
    case Named::kHome: return {scan::kHome, scan::kHome, scan::kCtrlHome, scan::kAltHome};
    case Named::kUp: return {scan::kUp, scan::kUp, scan::kCtrlUp, scan::kAltUp};
    case Named::kPgUp: return {scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, scan::kAltPgUp};
    case Named::kLeft: return {scan::kLeft, scan::kLeft, scan::kCtrlLeft, scan::kAltLeft};
    case Named::kRight: return {scan::kRight, scan::kRight, scan::kCtrlRight, scan::kAltRight};
    case Named::kEnd: return {scan::kEnd, scan::kEnd, scan::kCtrlEnd, scan::kAltEnd};
    case Named::kDown: return {scan::kDown, scan::kDown, scan::kCtrlDown, scan::kAltDown};
    case Named::kPgDn: return {scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, scan::kAltPgDn};
    case Named::kIns: return {scan::kIns, scan::kIns, scan::kCtrlIns, scan::kAltIns};
    case Named::kDel: return {scan::kDel, scan::kDel, scan::kCtrlDel, scan::kAltDel};
    default: return {0, 0, 0, 0};
  }
}

void Extended(uint8_t code, std::string& keys) {
  keys += '\0';
  keys += static_cast<char>(code);
}

void EmitNamed(Named key, unsigned mods, std::string& keys) {
  if (key == Named::kNone) return;
  const Scans s = ScansOf(key);
  Extended((mods & kCtrl) ? s.ctrl : (mods & kAlt) ? s.alt : (mods & kShift) ? s.shift : s.plain, keys);
}

// ESC [ n ~ and its rxvt forms: the VT220 numbering. Without a modifier the numbers
// past F10 are Shift+F1..F10, as the Linux console and rxvt send them.
void Tilde(int n, unsigned mods, std::string& keys) {
  static constexpr std::array<Named, 9> kLow = {Named::kNone, Named::kHome, Named::kIns,  Named::kDel, Named::kEnd,
                                                Named::kPgUp, Named::kPgDn, Named::kHome, Named::kEnd};
  if (n >= 1 && n <= 8) return EmitNamed(kLow[static_cast<size_t>(n)], mods, keys);
  if (n >= 11 && n <= 15) return EmitNamed(static_cast<Named>(static_cast<int>(Named::kF1) + n - 11), mods, keys);
  if (n >= 17 && n <= 21) return EmitNamed(static_cast<Named>(static_cast<int>(Named::kF6) + n - 17), mods, keys);
  static constexpr std::array<int, 10> kShifted = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (size_t i = 0; i < kShifted.size(); ++i) {
    if (n != kShifted[i]) continue;
    if (mods == 0)
      return EmitNamed(static_cast<Named>(static_cast<int>(Named::kF1) + static_cast<int>(i)), kShift, keys);
    if (i < 2) return EmitNamed(i == 0 ? Named::kF11 : Named::kF12, mods, keys);
  }
}

// The letter finals shared by CSI and SS3: cursor keys, Home/End, F1..F4.
Named LetterKey(char final) {
  switch (final) {
    case 'A': return Named::kUp;
    case 'B': return Named::kDown;
    case 'C': return Named::kRight;
    case 'D': return Named::kLeft;
    case 'H': return Named::kHome;
    case 'F': return Named::kEnd;
    case 'P': return Named::kF1;
    case 'Q': return Named::kF2;
    case 'R': return Named::kF3;
    case 'S': return Named::kF4;
    default: return Named::kNone;
  }
}

std::vector<int> Numbers(std::string_view text) {
  std::vector<int> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    int value = -1;  // a missing number
    const std::string_view field = text.substr(start, end - start);
    if (!field.empty()) std::from_chars(field.data(), field.data() + field.size(), value);
    out.push_back(value);
    start = end + 1;
  }
  return out;
}

unsigned ModsOf(const std::vector<int>& numbers, size_t index) {
  if (index >= numbers.size() || numbers[index] < 2 || numbers[index] > 16) return 0;
  return static_cast<unsigned>(numbers[index] - 1);
}

void Csi(std::string_view params, char final, std::string& keys) {
  const std::vector<int> n = Numbers(params);
  if (final == '~' || final == '^' || final == '@' || final == '$') {
    unsigned mods = ModsOf(n, 1);
    if (final == '^') mods |= kCtrl;
    if (final == '@') mods |= kCtrl | kShift;
    if (final == '$') mods |= kShift;
    return Tilde(n[0], mods, keys);
  }
  if (final == 'Z') return Extended(scan::kShiftTab, keys);
  if (final >= 'a' && final <= 'd')
    return EmitNamed(LetterKey(static_cast<char>(final - 'a' + 'A')), kShift, keys);
  EmitNamed(LetterKey(final), ModsOf(n, 1), keys);
}

void Ss3(std::string_view params, char final, std::string& keys) {
  const unsigned mods = ModsOf(Numbers(params), 0);
  if (final >= 'a' && final <= 'd') return EmitNamed(LetterKey(static_cast<char>(final - 'a' + 'A')), kCtrl, keys);
  if (final >= 'p' && final <= 'y') {
    keys += static_cast<char>('0' + final - 'p');
    return;
  }
  static constexpr std::string_view kPadFinals = "MjklmnoX", kPadKeys = "\r*+,-./=";
  if (const size_t i = kPadFinals.find(final); i != std::string_view::npos) {
    keys += kPadKeys[i];
    return;
  }
  EmitNamed(LetterKey(final), mods, keys);
}

// Alt with a letter, digit, '-' or '=' as the PC gives them.
bool AltKey(char c, std::string& keys) {
  static constexpr std::string_view kRows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr uint8_t kRowStart[] = {scan::kAltQ, scan::kAltA, scan::kAltZ};
  const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (int r = 0; r < 3; ++r)
    if (const size_t i = kRows[r].find(upper); i != std::string_view::npos) {
      Extended(static_cast<uint8_t>(kRowStart[r] + i), keys);
      return true;
    }
  if (c >= '1' && c <= '9')
    Extended(static_cast<uint8_t>(scan::kAlt1 + c - '1'), keys);
  else if (c == '0')
    Extended(scan::kAlt0, keys);
  else if (c == '-')
    Extended(scan::kAltMinus, keys);
  else if (c == '=')
    Extended(scan::kAltEquals, keys);
  else
    return false;
  return true;
}

bool IsFinal(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

// Decodes ESC [ ... or ESC O ... at the front of `held`; returns the bytes used,
// or 0 when the sequence is not finished yet.
size_t Sequence(std::string_view held, std::string& keys) {
  const bool csi = held[1] == '[';
  size_t i = 2;
  if (csi && i < held.size() && held[i] == '[') {  // Linux console F1..F5
    if (i + 1 >= held.size()) return 0;
    const char c = held[i + 1];
    if (c >= 'A' && c <= 'E') EmitNamed(static_cast<Named>(static_cast<int>(Named::kF1) + c - 'A'), 0, keys);
    return i + 2;
  }
  while (i < held.size()) {
    const uint8_t b = static_cast<uint8_t>(held[i]);
    if (IsFinal(b) && !(b == '$' && i == 2)) {
      const std::string_view params = held.substr(2, i - 2);
      csi ? Csi(params, static_cast<char>(b), keys) : Ss3(params, static_cast<char>(b), keys);
      return i + 1;
    }
    if (b < 0x20 || b > 0x3F) {  // broken off: the ESC was a key of its own
      keys += '\x1b';
      return 1;
    }
    ++i;
  }
  return 0;
}

size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// One step over the front of `held`: appends keys and returns the bytes used, or 0
// when more bytes are needed. With `expired` it always uses something.
size_t Step(std::string_view held, bool expired, std::string& keys) {
  const uint8_t b = static_cast<uint8_t>(held[0]);
  if (b == 0x1B) {
    if (held.size() == 1) {
      if (!expired) return 0;
      keys += '\x1b';
      return 1;
    }
    const char next = held[1];
    if (next == '[' || next == 'O') {
      if (const size_t used = Sequence(held, keys)) return used;
      if (!expired && held.size() < kMaxHeld) return 0;
      if (held.size() == 2 && next == 'O')
        AltKey('O', keys);
      else if (held.size() == 2)
        keys += "\x1b[";
      return held.size();  // a sequence cut off: nothing of it is a key
    }
    if (static_cast<uint8_t>(next) >= 0x20 && static_cast<uint8_t>(next) < 0x7F && AltKey(next, keys)) return 2;
    keys += '\x1b';
    return 1;
  }
  if (const size_t len = Utf8Length(b)) {
    for (size_t i = 1; i < len && i < held.size(); ++i)
      if ((static_cast<uint8_t>(held[i]) & 0xC0) != 0x80) return 1;  // a broken character
    if (held.size() < len) return expired ? held.size() : 0;
    char32_t cp = b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<uint8_t>(held[i]) & 0x3F);
    const int ch = UnicodeToCp437(cp);
    if (ch >= 0x80) keys += static_cast<char>(ch);  // a character the PC has
    return len;
  }
  if (b == 0x7F)
    keys += '\x08';  // the Backspace key of today's terminals
  else if (b == 0x00)
    Extended(scan::kCtrlAt, keys);
  else if (b < 0x80)
    keys += static_cast<char>(b);
  return 1;  // stray bytes 80h..FFh are no key
}

void Run(KeyDecoder& d, bool expired, std::string& keys) {
  size_t pos = 0;
  while (pos < d.held.size()) {
    const size_t used = Step(std::string_view(d.held).substr(pos), expired, keys);
    if (used == 0) break;
    pos += used;
  }
  d.held.erase(0, pos);
}

}  // namespace

void DecodeKeys(KeyDecoder& d, std::string_view bytes, int64_t now_ms, std::string& keys) {
  ExpireKeys(d, now_ms, keys);
  for (char c : bytes) {
    if (d.held.empty()) d.held_since_ms = now_ms;
    d.held += c;
    const size_t before = d.held.size();
    Run(d, false, keys);
    // What is left after a key came out (a second ESC) came in now, not with the key.
    if (d.held.size() < before && !d.held.empty()) d.held_since_ms = now_ms;
  }
}

void ExpireKeys(KeyDecoder& d, int64_t now_ms, std::string& keys) {
  if (!d.held.empty() && now_ms - d.held_since_ms >= kEscapeTimeoutMs) Run(d, true, keys);
}

int64_t KeyDecoderWaitMs(const KeyDecoder& d, int64_t now_ms) {
  if (d.held.empty()) return -1;
  const int64_t left = d.held_since_ms + kEscapeTimeoutMs - now_ms;
  return left < 0 ? 0 : left;
}

}  // namespace qo::platform
