// The caller's character set: terminal names, the probe's answers, what a UTF-8
// caller's line gets for the board's CP437 (text and display files, the local
// screen unchanged), what typed UTF-8 comes in as (broken sequences included), the
// probe at connect on its own and folded into the RIP query, and the raw line.
#include <gtest/gtest.h>

#include <string>

#include "harness/probed_terminal.h"
#include "harness/session_harness.h"
#include "platform/comm.h"
#include "terminal/charset.h"
#include "terminal/display_files.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/terminal_modes.h"

namespace qo::terminal {
namespace {

using test::ProbedTerminal;
using test::SessionHarness;

TEST(Charset, TerminalNames) {
  struct Case {
    const char* name;
    NamedCharset charset;
  } cases[] = {
      {"xterm", NamedCharset::kUtf8},         {"XTERM-256COLOR", NamedCharset::kUtf8},
      {"screen.xterm-256color", NamedCharset::kUtf8}, {"tmux-256color", NamedCharset::kUtf8},
      {"linux", NamedCharset::kUtf8},         {"rxvt-unicode", NamedCharset::kUtf8},
      {"vt220", NamedCharset::kUtf8},         {"VT320", NamedCharset::kUtf8},
      {"vt525", NamedCharset::kUtf8},         {"st-256color", NamedCharset::kUtf8},
      {"vt100", NamedCharset::kUnknown},      {"vt102", NamedCharset::kUnknown},
      {"vt52", NamedCharset::kUnknown},       {"vt", NamedCharset::kUnknown},
      {"dumb", NamedCharset::kUnknown},       {"", NamedCharset::kUnknown},
      {"stupid", NamedCharset::kUnknown},     {"ANSI", NamedCharset::kCp437},
      {"ansi-bbs", NamedCharset::kCp437},     {"SyncTERM", NamedCharset::kCp437},
      {"pcansi", NamedCharset::kCp437},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetOfTerminalName(c.name), c.charset) << c.name;
}

TEST(Charset, ProbeAnswers) {
  struct Case {
    const char* reply;
    NamedCharset found;
    const char* rest;
  } cases[] = {
      {"\x1b[5;1R\x1b[5;2R", NamedCharset::kUtf8, ""},
      {"\x1b[5;1R\x1b[5;3R", NamedCharset::kCp437, ""},
      {"\x1b[12;1R\x1b[12;2RRIPSCRIP015400", NamedCharset::kUtf8, "RIPSCRIP015400"},
      {"RIP\x1b[1;79R\x1b[1;80R", NamedCharset::kUtf8, "RIP"},
      {"\x1b[5;1R", NamedCharset::kUnknown, ""},
      {"", NamedCharset::kUnknown, ""},
      {"\x1b[5;R\x1b[;2R", NamedCharset::kUnknown, "\x1b[5;R\x1b[;2R"},  // no report without both numbers
      {"\x1b[5;1", NamedCharset::kUnknown, "\x1b[5;1"},                  // cut off
      {"\x1b[5;1R\x1b[6;1R", NamedCharset::kCp437, ""},                  // no move: not UTF-8
  };
  for (const Case& c : cases) {
    std::string reply = c.reply;
    EXPECT_EQ(TakeProbeAnswer(reply), c.found) << c.reply;
    EXPECT_EQ(reply, c.rest);
  }
}

TEST(Charset, GlyphsAndTypedCharacters) {
  for (int b = 128; b < 256; ++b) {
    EXPECT_TRUE(SentAsGlyph(static_cast<uint8_t>(b), false)) << b;
    EXPECT_TRUE(SentAsGlyph(static_cast<uint8_t>(b), true)) << b;
  }
  for (int b = 0; b < 128; ++b) EXPECT_FALSE(SentAsGlyph(static_cast<uint8_t>(b), false)) << b;
  for (int control : {0, 7, 8, 9, 10, 12, 13, 26, 27}) EXPECT_FALSE(SentAsGlyph(static_cast<uint8_t>(control), true));
  for (int glyph : {1, 2, 3, 6, 11, 14, 16, 17, 24, 25, 30, 31, 127}) EXPECT_TRUE(SentAsGlyph(static_cast<uint8_t>(glyph), true));
  EXPECT_FALSE(SentAsGlyph('A', true));

  struct Case {
    char32_t cp;
    int ch;
  } cases[] = {{0xE9, 130}, {0x2500, 0xC4}, {0x2588, 0xDB}, {0xDF, 0xE1},
               {0x263A, -1},   // the glyph of 0x01: never a Ctrl-A key
               {0x2302, -1},   // the glyph of DEL
               {0xA0, -1},     // the no-break space would pass for a blank
               {0x20AC, -1},   // the euro sign: not in CP437
               {'A', -1}};     // ASCII never comes from a sequence
  for (const Case& c : cases) EXPECT_EQ(TypedCp437(c.cp), c.ch) << static_cast<uint32_t>(c.cp);
}

// A UTF-8 caller for the tests below: a socket line (no rate of its own).
void MakeUtf8Caller(SessionHarness& h) {
  h.line().SetOwnRate(false);
  h.session().charset = call::kCharsetUtf8;
}

TEST(CharsetOutput, TextAboveAsciiGoesAsUtf8AndTheLocalScreenKeepsCp437) {
  SessionHarness h;
  MakeUtf8Caller(h);
  CallerOutput("Caf\x82 \xC9\xCD\xBB \x01\x07\r\n");
  // Outside display files control codes stay control codes, even 0x01.
  EXPECT_EQ(h.Received(), "Caf\u00E9 \u2554\u2550\u2557 \x01\x07\r\n");
  EXPECT_EQ(h.LocalRow(1).substr(0, 9), "Caf\x82 \xC9\xCD\xBB ");

  h.TakeReceived();
  h.session().charset = call::kCharsetCp437;
  CallerOutput("Caf\x82 \xC9\xCD\xBB\r\n");
  EXPECT_EQ(h.TakeReceived(), "Caf\x82 \xC9\xCD\xBB\r\n");

  // A long run of high bytes goes in buffers of whole characters: nothing is lost
  // or split at a buffer's end.
  h.session().charset = call::kCharsetUtf8;
  std::string wide;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    wide += i % 3 == 0 ? 'x' : '\xC4';
    expected += i % 3 == 0 ? "x" : "\u2500";
  }
  CallerOutput(wide);
  EXPECT_EQ(h.TakeReceived(), expected);
}

TEST(CharsetOutput, ADisplayFileGetsItsGlyphsAndKeepsItsControls) {
  const std::string file = "\x1b[1;36;40m\xDA\xC4\xBF \x10 menu \x11\x1e\x1f\x7f\r\n\t\x07\x0c\x1a";
  for (bool own_rate : {false, true}) {  // queued in pieces, and byte by byte
    SessionHarness h;
    MakeUtf8Caller(h);
    h.line().SetOwnRate(own_rate);
    h.session().terminal_mode = h.session().display_mode = call::kModeAnsi;
    h.dir().Write("BOX.G01", file);
    ASSERT_TRUE(ShowFile("BOX.G01", 0));
    EXPECT_NE(h.Received().find("\x1b[1;36;40m\u250C\u2500\u2510 \u25BA menu \u25C4\u25B2\u25BC\u2302\r\n\t\x07\x0c"),
              std::string::npos)
        << h.Received();
    EXPECT_EQ(h.Received().find('\x1a'), std::string::npos);
  }
}

// Typed UTF-8 at a line prompt: each case is typed, then "|" and Enter.
TEST(CharsetInput, TypedSequencesComeInAsTheirCp437Byte) {
  struct Case {
    const char* typed;
    const char* held;
  } cases[] = {
      {"Ren\xC3\xA9", "Ren\x82"},
      {"\xE2\x94\x80\xE2\x96\x88", "\xC4\xDB"},   // box line, full block
      {"\xC3\xA9\xC3\xA9", "\x82\x82"},
      {"a\xE2\x82\xAC" "b", "ab"},                 // the euro sign: CP437 has none, dropped
      {"a\xF0\x9F\x98\x80" "b", "ab"},             // four bytes, no CP437 character
      {"a\xC3" "b", "ab"},                         // a lead byte broken off by a letter
      {"a\xE2\x94" "b", "ab"},                     // two of three bytes
      {"a\xC3\x1b[Cb", "ab"},                      // broken off by a cursor key (Right)
      {"a\xA9" "b", "ab"},                         // a stray continuation byte
      {"a\xC0\xAF" "b", "ab"},                     // an overlong "/"
      {"a\xE0\x80\xAF" "b", "ab"},                 // overlong in three bytes
      {"a\xED\xA0\x80" "b", "ab"},                 // a surrogate
      {"a\xF4\x90\x80\x80" "b", "ab"},             // past U+10FFFF
      {"a\xFF\xFE" "b", "ab"},                     // bytes UTF-8 never uses
      {"a\xE2\x98\xBA" "b", "ab"},                 // the glyph of 0x01: no Ctrl-A
      {"a\xC2\xA0" "b", "ab"},                     // no-break space
  };
  for (const Case& c : cases) {
    SessionHarness h;
    MakeUtf8Caller(h);
    h.After(10).Send(c.typed).After(10).Send("|\r");
    const std::string line = InputLine(40, 0);
    EXPECT_EQ(line, std::string(c.held) + "|") << c.typed;
  }
}

TEST(CharsetInput, ACutOffCharacterNeverHoldsTheInput) {
  SessionHarness h;
  MakeUtf8Caller(h);
  // The caller sends a lead byte and nothing more for a minute, then a letter.
  h.After(10).Send("x\xE2").After(60'000).Send("y\r");
  EXPECT_EQ(InputLine(40, 0), "xy");
  EXPECT_TRUE(h.ScriptDone());
}

TEST(CharsetInput, ACp437CallerTypesBytesAsThePartHasIt) {
  SessionHarness h;
  h.line().SetOwnRate(false);
  h.After(10).Send("Ren\xC3\xA9\x82|\r");
  EXPECT_EQ(InputLine(40, 0), "Ren|");  // bytes above 126 are no keys for a CP437 caller
}

TEST(CharsetProbe, WithoutATerminalNameThePositionReportsDecide) {
  struct Case {
    bool utf8;
    bool answers;
    int charset;
  } cases[] = {{true, true, call::kCharsetUtf8}, {false, true, call::kCharsetCp437},
               {true, false, call::kCharsetCp437}};
  for (const Case& c : cases) {
    SessionHarness h;
    h.line().SetOwnRate(false);
    ProbedTerminal terminal{h, c.utf8, c.answers};
    terminal.Attach();
    const int64_t before = h.NowMs();
    SetTerminalMode('2');
    EXPECT_EQ(h.session().charset, c.charset) << c.utf8 << c.answers;
    EXPECT_EQ(h.session().terminal_mode, call::kModeAnsi);
    EXPECT_LT(h.NowMs() - before, 2000);  // a silent terminal costs a second, no more
    // The probe's "é" is wiped; nothing of it reaches the local screen.
    EXPECT_EQ(h.LocalRow(1).find('\x82'), std::string::npos);
    h.line().SetFarEndReader(nullptr);
  }
}

TEST(CharsetProbe, ATerminalNameThatSaysDecidesWithoutAProbe) {
  struct Case {
    const char* name;
    bool own_rate;
    int charset;
  } cases[] = {{"xterm", false, call::kCharsetUtf8},
               {"ANSI", false, call::kCharsetCp437},
               {"", true, call::kCharsetCp437}};  // a serial port: never probed
  for (const Case& c : cases) {
    SessionHarness h;
    h.line().SetOwnRate(c.own_rate);
    h.line().SetCallerTerminal(c.name);
    SetTerminalMode('2');
    EXPECT_EQ(h.session().charset, c.charset) << c.name;
    EXPECT_EQ(h.Received().find("\x1b[6n"), std::string::npos) << c.name;
  }
}

TEST(CharsetProbe, RidesWithTheRipQuerySoTheCallerWaitsOnce) {
  struct Case {
    const char* rip_answer;
    int mode;
  } cases[] = {{"RIPSCRIP015400", call::kModeRip}, {"", call::kModePlain}};
  for (const Case& c : cases) {
    SessionHarness h;
    h.settings().ask_rip = true;
    h.line().SetOwnRate(false);
    ProbedTerminal terminal{h, true, true, c.rip_answer};
    terminal.Attach();
    SetTerminalMode('3');
    // Position reports alone are no RIP answer.
    EXPECT_EQ(h.session().terminal_mode, c.mode) << c.rip_answer;
    EXPECT_EQ(h.session().charset, call::kCharsetUtf8);
    const std::string& sent = h.Received();
    const size_t probe = sent.find(kCharsetProbe);
    ASSERT_NE(probe, std::string::npos);
    EXPECT_EQ(sent.find("\x1b[!"), probe + kCharsetProbe.size());  // one query, one wait
    EXPECT_EQ(sent.find(kCharsetProbe, probe + 1), std::string::npos);
    if (c.mode == call::kModeRip) {
      EXPECT_NE(sent.find("   RIPSCRIP v.1.54.00\r\n"), std::string::npos);
    }
    h.line().SetFarEndReader(nullptr);
  }
}

TEST(RawLine, NoTranslationWhileOneLives) {
  SessionHarness h;
  MakeUtf8Caller(h);
  {
    const RawLine raw;
    CallerOutput("\xC9\xCD");
    EXPECT_EQ(h.TakeReceived(), "\xC9\xCD");
    h.After(10).Send("\xC3\xA9\r");
    EXPECT_EQ(WaitKey(), 0xC3);  // bytes, not characters
  }
  CallerOutput("\xC9\xCD");
  EXPECT_EQ(h.TakeReceived(), "\u2554\u2550");
}

}  // namespace
}  // namespace qo::terminal
