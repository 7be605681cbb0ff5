// Recognising callers' cursor and editing key sequences (see caller_keys.h).
#include "terminal/caller_keys.h"

#include "platform/key_decoder.h"

namespace qo::terminal {
namespace {

constexpr char kEscape = 27;
constexpr size_t kLongest = 16;

// The key a final byte names in CSI and SS3 alike.
uint8_t FinalKey(char final_byte) {
  namespace scan = platform::scan;
  switch (final_byte) {
    case 'A': return scan::kUp;
    case 'B': return scan::kDown;
    case 'C': return scan::kRight;
    case 'D': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    default: return 0;
  }
}

// ESC [ n ~ of the VT220 editing keypad; the first parameter names the key.
uint8_t TildeKey(std::string_view parameters) {
  namespace scan = platform::scan;
  int n = 0;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  switch (n) {
    case 1:
    case 7: return scan::kHome;
    case 2: return scan::kIns;
    case 3: return scan::kDel;
    case 4:
    case 8: return scan::kEnd;
    case 5: return scan::kPgUp;
    case 6: return scan::kPgDn;
    default: return 0;
  }
}

bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

}  // namespace

CallerSequence MatchCallerSequence(std::string_view bytes) {
  CallerSequence m;
  if (bytes.empty() || bytes[0] != kEscape) return m;
  if (bytes.size() == 1) {
    m.state = SequenceState::kIncomplete;
    return m;
  }
  if (bytes[1] == 'O') {  // SS3: one final byte
    if (bytes.size() == 2) {
      m.state = SequenceState::kIncomplete;
    } else if (IsFinal(bytes[2])) {
      m = {SequenceState::kComplete, 3, FinalKey(bytes[2])};
    }
    return m;
  }
  if (bytes[1] != '[') return m;
  size_t at = 2;
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (at < bytes.size() && bytes[at] == '[') {
    if (at + 1 >= bytes.size()) {
      m.state = SequenceState::kIncomplete;
    } else if (IsFinal(bytes[at + 1])) {
      m = {SequenceState::kComplete, at + 2, 0};
    }
    return m;
  }
  // Parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, then the final byte.
  while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x3F) ++at;
  if (at >= bytes.size()) {
    if (bytes.size() < kLongest) m.state = SequenceState::kIncomplete;
    return m;
  }
  if (!IsFinal(bytes[at])) return m;
  const std::string_view parameters = bytes.substr(2, at - 2);
  const char final_byte = bytes[at];
  m = {SequenceState::kComplete, at + 1, final_byte == '~' ? TildeKey(parameters) : FinalKey(final_byte)};
  return m;
}

}  // namespace qo::terminal
