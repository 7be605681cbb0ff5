// Caller bytes of every value at every prompt: control codes, bytes above 127,
// parity bits from a 7-bit line, and a long stream without CR. Prompts keep their
// limits and take only what they ask for.
#include <gtest/gtest.h>

#include "harness/session_harness.h"
#include "platform/comm.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/listing_keys.h"
#include "terminal/prompts.h"

namespace qo::terminal {
namespace {

using test::SessionHarness;

// Every byte value but the given ones, in order.
std::string AllBytesExcept(std::string_view skip) {
  std::string bytes;
  for (int c = 0; c < 256; ++c)
    if (skip.find(static_cast<char>(c)) == std::string_view::npos) bytes += static_cast<char>(c);
  return bytes;
}

// Printable characters and tab, the only keys line input stores.
bool OnlyStorable(const std::string& text) {
  for (char c : text)
    if (c != '\t' && (static_cast<uint8_t>(c) < 32 || static_cast<uint8_t>(c) > 126)) return false;
  return true;
}

TEST(BadInput, InputLineStoresOnlyPrintableCharacters) {
  SessionHarness h;
  // Without the editing keys (DEL is backspace), so that every printable one is kept; CR last.
  h.Send(AllBytesExcept("\b\r\x1b\x7f") + "\r");
  const std::string line = InputLine(255, 0);
  EXPECT_TRUE(OnlyStorable(line));
  // Tab, blank and the 94 characters from "!" to "~"; line feed is not stored.
  EXPECT_EQ(line.size(), 96u);
  EXPECT_EQ(line.substr(0, 3), "\t !");
  EXPECT_EQ(line.back(), '~');
}

TEST(BadInput, EveryByteValueAtEveryPrompt) {
  SessionHarness h;
  const std::string all = AllBytesExcept("");
  struct Prompt {
    const char* name;
    std::function<void()> run;
  };
  const Prompt prompts[] = {
      {"InputLine", [] { EXPECT_LE(InputLine(10, 0).size(), 10u); }},
      {"InputField", [] { EXPECT_LE(InputField(8, Echo::kHidden, true).size(), 8u); }},
      {"AskChoice", [] { EXPECT_EQ(AskChoice("Go?", "", "YN"), 'N'); }},
      {"AskYesNo", [] { EXPECT_EQ(AskYesNo(), 'N'); }},
      {"GetChoice", [] { EXPECT_EQ(GetChoice("XYZ", true), 'X'); }},
      {"PromptKey", [] { EXPECT_EQ(PromptKey("Key? ", "qr"), 'Q'); }},  // matched upper-cased, returned as typed
      {"GetKey", [] { EXPECT_EQ(GetKey(), 8); }},
  };
  for (const Prompt& p : prompts) {
    SCOPED_TRACE(p.name);
    h.Send(all);
    p.run();
    EXPECT_TRUE(platform::CarrierPresent());
    platform::FlushInput();
    ASSERT_TRUE(h.ScriptDone());
  }
}

TEST(BadInput, ParityBitsFromASevenBitLineAreNotData) {
  SessionHarness h;
  ASSERT_TRUE(platform::SetLine(2400, platform::Parity::kEven, 7, 1));
  h.Send(std::string(1, static_cast<char>('y' | 0x80)));
  EXPECT_EQ(AskYesNo(), 'Y');
  h.Send(std::string("\xe8\xe9\x8d", 3));  // "hi" and CR with bit 7 set
  EXPECT_EQ(InputLine(10, 0), "hi");
}

TEST(BadInput, AMegabyteWithoutCrStopsAtTheLimit) {
  SessionHarness h;
  std::string flood;
  for (size_t i = 0; i < (1u << 20); ++i) flood += static_cast<char>(i * 7 % 256);
  h.Send(flood);
  const std::string line = InputLine(80, 0);
  EXPECT_LE(line.size(), 80u);
  EXPECT_TRUE(OnlyStorable(line));
  // The rest keeps arriving: a password field takes its limit too.
  const std::string field = InputField(12, Echo::kHidden, false);
  EXPECT_LE(field.size(), 12u);
  // A prompt takes only its letter out of the flood.
  EXPECT_EQ(PromptKey("More? ", "\x01"), 1);
  EXPECT_TRUE(platform::CarrierPresent());
}

TEST(BadInput, AbsurdLengthsAreBounded) {
  SessionHarness h;
  h.Send(std::string(300, 'a'));
  EXPECT_EQ(InputLine(100000, 0).size(), static_cast<size_t>(kMaxInputLength));
  h.Send("abc\r");
  EXPECT_EQ(InputLine(0, 0), "");
  EXPECT_EQ(InputLine(-5, 'x'), "");
}

TEST(BadInput, ExtendedLocalKeysAreNeverLetters) {
  SessionHarness h;
  std::string handled;
  SetSysopKeyHandler([&](uint8_t scan_code) { handled += static_cast<char>(scan_code); });
  // Up (48h "H"), Shift+F6 (59h "Y"), Del (53h "S"): scan codes that look like letters.
  h.SendExtended(0x48).SendExtended(0x59).Send("n");
  EXPECT_EQ(AskYesNo(), 'N');
  h.SendExtended(0x48).Send("ok\r");
  EXPECT_EQ(InputLine(10, 0), "ok");
  h.LocalExtendedKey(0x53);
  EXPECT_FALSE(CheckStopPause(false));
  EXPECT_FALSE(InputWaiting());
  EXPECT_EQ(handled, "HYHS");  // every one reached the SysOp key handler
}

}  // namespace
}  // namespace qo::terminal
