// The key decoder against the sequences xterm, the Linux console and rxvt send,
// whole and split byte by byte, and ESC alone against ESC as a prefix.
#include <gtest/gtest.h>

#include "platform/key_decoder.h"

namespace qo::platform {
namespace {

// Feeds terminal byte sequences to a KeyDecoder and compares the keys that come out, where an
// extended key is a NUL followed by its scan code. The table runs through the decoder twice, whole
// and one byte at a time, and both must give the same keys. Bytes that may still grow into a
// sequence stay in the decoder, and time is passed in as a number, so the tests settle such bytes
// by calling ExpireKeys with a later time instead of waiting.
std::string Ext(int code) { return std::string(1, '\0') + static_cast<char>(code); }

// All bytes arrive at time 1000 and the expiry comes exactly one timeout later. Without that last
// call a lone ESC, or Alt+O whose bytes also begin longer sequences, would remain held and never
// show up as a key.
std::string DecodeAll(std::string_view bytes) {
  KeyDecoder d;
  std::string keys;
  DecodeKeys(d, bytes, 1000, keys);
  ExpireKeys(d, 1000 + kEscapeTimeoutMs, keys);
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  std::string keys;
};

std::vector<Case> Cases() {
  std::vector<Case> c;
  const char* kXtermF14 = "PQRS";
  // The numbers are not consecutive, 16 is left out, so they are listed while the scan codes
  // simply count up: 15 gives 0x3F for F5 and 21 gives 0x44 for F10.
  const int kTildeF5to10[] = {15, 17, 18, 19, 20, 21};
  for (int i = 0; i < 4; ++i) {
    c.push_back({"xterm F1-F4", std::string("\x1bO") + kXtermF14[i], Ext(0x3B + i)});
    c.push_back({"xterm Shift+F1-F4", std::string("\x1b[1;2") + kXtermF14[i], Ext(0x54 + i)});
    c.push_back({"xterm Ctrl+F1-F4", std::string("\x1b[1;5") + kXtermF14[i], Ext(0x5E + i)});
    c.push_back({"old xterm Shift+F1-F4", std::string("\x1bO2") + kXtermF14[i], Ext(0x54 + i)});
    c.push_back({"vt220 F1-F4", "\x1b[" + std::to_string(11 + i) + "~", Ext(0x3B + i)});
  }
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(kTildeF5to10[i]);
    c.push_back({"xterm F5-F10", "\x1b[" + n + "~", Ext(0x3F + i)});
    c.push_back({"xterm Shift+F5-F10", "\x1b[" + n + ";2~", Ext(0x58 + i)});
    c.push_back({"xterm Ctrl+F5-F10", "\x1b[" + n + ";5~", Ext(0x62 + i)});
  }
  for (int i = 0; i < 5; ++i)
    c.push_back({"linux F1-F5", std::string("\x1b[[") + static_cast<char>('A' + i), Ext(0x3B + i)});
  // These numbers skip 27 and 30. A bare 23 means Shift+F1 here, 0x54, while the same number with
  // modifier 2 is the xterm F11 entry below, 0x87, so the decoder has to look at the modifier as
  // well.
  const int kLinuxShifted[] = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 10; ++i)
    c.push_back({"linux Shift+F1-F10", "\x1b[" + std::to_string(kLinuxShifted[i]) + "~", Ext(0x54 + i)});
  // Some literals are split, as in "\x1b" "a", because a hex escape takes in every hex digit that
  // follows it. A complete but unknown sequence yields nothing, whereas one broken by a control
  // character such as Enter is handed back byte for byte.
  c.insert(c.end(), {
      {"xterm Home", "\x1b[H", Ext(0x47)},       {"xterm app Home", "\x1bOH", Ext(0x47)},
      {"linux Home", "\x1b[1~", Ext(0x47)},      {"rxvt Home", "\x1b[7~", Ext(0x47)},
      {"xterm End", "\x1b[F", Ext(0x4F)},        {"xterm app End", "\x1bOF", Ext(0x4F)},
      {"linux End", "\x1b[4~", Ext(0x4F)},       {"rxvt End", "\x1b[8~", Ext(0x4F)},
      {"Up", "\x1b[A", Ext(0x48)},               {"app Up", "\x1bOA", Ext(0x48)},
      {"Down", "\x1b[B", Ext(0x50)},             {"app Down", "\x1bOB", Ext(0x50)},
      {"Right", "\x1b[C", Ext(0x4D)},            {"app Right", "\x1bOC", Ext(0x4D)},
      {"Left", "\x1b[D", Ext(0x4B)},             {"app Left", "\x1bOD", Ext(0x4B)},
      {"PgUp", "\x1b[5~", Ext(0x49)},            {"PgDn", "\x1b[6~", Ext(0x51)},
      {"Ins", "\x1b[2~", Ext(0x52)},             {"Del", "\x1b[3~", Ext(0x53)},
      {"xterm Ctrl+Left", "\x1b[1;5D", Ext(0x73)}, {"xterm Ctrl+Right", "\x1b[1;5C", Ext(0x74)},
      {"xterm Ctrl+End", "\x1b[1;5F", Ext(0x75)}, {"vt220 Ctrl+End", "\x1b[4;5~", Ext(0x75)},
      {"rxvt Ctrl+Left", "\x1bOd", Ext(0x73)},   {"rxvt Ctrl+Right", "\x1bOc", Ext(0x74)},
      {"rxvt Ctrl+End", "\x1b[8^", Ext(0x75)},   {"xterm Shift+Up", "\x1b[1;2A", Ext(0x48)},
      {"xterm Alt+Left", "\x1b[1;3D", Ext(0x9B)}, {"xterm Ctrl+Home", "\x1b[1;5H", Ext(0x77)},
      {"xterm F11", "\x1b[23;2~", Ext(0x87)},    {"Shift+Tab", "\x1b[Z", Ext(0x0F)},
      {"Alt+a", "\x1b" "a", Ext(0x1E)},          {"Alt+Q", "\x1bQ", Ext(0x10)},
      {"Alt+z", "\x1bz", Ext(0x2C)},             {"Alt+m", "\x1bm", Ext(0x32)},
      {"Alt+1", "\x1b" "1", Ext(0x78)},          {"Alt+0", "\x1b" "0", Ext(0x81)},
      {"Alt+O timed out", "\x1bO", Ext(0x18)},   {"plain", "aZ~ ", "aZ~ "},
      {"Enter", "\r", "\r"},                     {"Backspace", "\x7f", "\x08"},
      {"Ctrl+H", "\x08", "\x08"},                {"Ctrl+C", "\x03", "\x03"},
      {"Ctrl+@", std::string(1, '\0'), Ext(0x03)}, {"keypad 5", "\x1b[E", ""},
      {"UTF-8 e acute", "\xC3\xA9", "\x82"},     {"UTF-8 box line", "\xE2\x94\x80", "\xC4"},
      {"UTF-8 not in CP437", "\xE2\x82\xAC", ""}, {"stray high byte", "\x9B" "a", "a"},
      {"app keypad", "\x1bOp\x1bOy\x1bOM\x1bOk", "09\r+"},
      {"unknown sequence", "\x1b[99~x\x1b[200;5Gy", "xy"},
      {"ESC ESC", "\x1b\x1b", "\x1b\x1b"},
      {"ESC then Enter", "\x1b\r", "\x1b\r"},
      {"ESC then punctuation", "\x1b!", "\x1b!"},
      {"broken sequence", "\x1b[1\r", "\x1b[1\r"},
      {"several keys", "\x1bOPx\x1b[1;5Dy", Ext(0x3B) + "x" + Ext(0x73) + "y"},
  });
  return c;
}

TEST(KeyDecoder, KnownSequencesWholeAndSplitByteByByte) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(DecodeAll(c.bytes), c.keys) << c.name;
    KeyDecoder d;
    std::string keys;
    // Every byte carries the same time, so the timeout cannot come between two parts of a
    // sequence.
    for (char b : c.bytes) DecodeKeys(d, std::string_view(&b, 1), 1000, keys);
    ExpireKeys(d, 1000 + kEscapeTimeoutMs, keys);
    EXPECT_EQ(keys, c.keys) << c.name << " (split)";
  }
}

TEST(KeyDecoder, EscAloneIsEscOnlyAfterTheWait) {
  KeyDecoder d;
  std::string keys;
  DecodeKeys(d, "\x1b", 5000, keys);
  EXPECT_EQ(keys, "");
  EXPECT_EQ(KeyDecoderWaitMs(d, 5000), kEscapeTimeoutMs);
  EXPECT_EQ(KeyDecoderWaitMs(d, 5040), kEscapeTimeoutMs - 40);
  // One millisecond before the limit the ESC is still held; at the limit itself it becomes a key.
  ExpireKeys(d, 5000 + kEscapeTimeoutMs - 1, keys);
  EXPECT_EQ(keys, "");
  ExpireKeys(d, 5000 + kEscapeTimeoutMs, keys);
  EXPECT_EQ(keys, "\x1b");
  EXPECT_EQ(KeyDecoderWaitMs(d, 6000), -1);

  // The rest of a sequence within the wait makes one key of it.
  keys.clear();
  DecodeKeys(d, "\x1b[", 7000, keys);
  // The later pieces come one millisecond inside the limit, the last moment at which they still
  // join the held ESC.
  DecodeKeys(d, "1;5", 7000 + kEscapeTimeoutMs - 1, keys);
  DecodeKeys(d, "C", 7000 + kEscapeTimeoutMs - 1, keys);
  EXPECT_EQ(keys, Ext(0x74));

  // A byte that comes after the wait is a key of its own, after ESC.
  keys.clear();
  DecodeKeys(d, "\x1b", 8000, keys);
  DecodeKeys(d, "a", 8000 + kEscapeTimeoutMs, keys);
  EXPECT_EQ(keys, "\x1b" "a");

  // ESC pressed twice, then an arrow: the second ESC waits from its own arrival,
  // not from the first one's, so the arrow that follows it is still one key.
  keys.clear();
  DecodeKeys(d, "\x1b", 9000, keys);
  DecodeKeys(d, "\x1b", 9090, keys);
  EXPECT_EQ(keys, "\x1b");
  EXPECT_EQ(KeyDecoderWaitMs(d, 9090), kEscapeTimeoutMs);
  // This is 150 ms after the first ESC but only 60 ms after the second, which is the one the arrow
  // belongs to.
  DecodeKeys(d, "[A", 9150, keys);
  EXPECT_EQ(keys, "\x1b" + Ext(0x48));
}

TEST(KeyDecoder, CutOffSequencesAreDroppedNotTyped) {
  KeyDecoder d;
  std::string keys;
  // Unlike a lone ESC, a sequence that has begun cannot be a key the user meant, so expiry throws
  // it away and leaves nothing held.
  DecodeKeys(d, "\x1b[1;5", 0, keys);
  ExpireKeys(d, kEscapeTimeoutMs, keys);
  EXPECT_EQ(keys, "");
  EXPECT_TRUE(d.held.empty());
  DecodeKeys(d, "\xE2\x94", 0, keys);  // half a character
  ExpireKeys(d, kEscapeTimeoutMs, keys);
  EXPECT_EQ(keys, "");
  // A hundred digits must not pile up in the decoder. What it holds stays under 40 bytes, and no
  // ESC may come out as a key.
  DecodeKeys(d, "\x1b[" + std::string(100, '1') + "q", 0, keys);  // garbage, bounded
  EXPECT_LT(d.held.size(), 40u);
  ExpireKeys(d, kEscapeTimeoutMs, keys);
  EXPECT_EQ(keys.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace qo::platform
