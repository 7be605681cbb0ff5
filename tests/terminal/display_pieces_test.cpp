// Display files on a line without a rate of its own (telnet, TCP, stdio): the bytes
// are queued in pieces and the keys looked at between them. What the caller and the
// local screen get must be what a serial line gets byte by byte; a stop key acts
// within one piece and still never cuts an escape sequence.
#include <gtest/gtest.h>

#include <string>

#include "harness/session_harness.h"
#include "platform/comm.h"
#include "terminal/display_files.h"
#include "terminal/display_stream.h"

namespace qo::terminal {
namespace {

using test::SessionHarness;

// A display shown one way or the other, as the tests below compare them.
struct Shown {
  bool terminal_file = false;  // ShowTerminalFile "MENU" (stop keys "G"), else ShowFile
  const char* name = "";
};

TerminalFileResult Show(const Shown& how) {
  if (how.terminal_file) return ShowTerminalFile("MENU", "G");
  return {ShowFile(how.name, kShowStopKeys), 0};
}

TEST(Pieces, StopKeyTypedOneKilobyteIntoTenMegabytesActsWithinOnePiece) {
  std::string big;
  big.reserve(10'100'000);
  for (int i = 0; big.size() < 10'000'000; ++i) big += "line " + std::to_string(i) + std::string(70, '.') + "\r\n";
  const Shown cases[] = {{false, "BIG.T01"}, {true, "MENU.T00"}};
  for (const Shown& c : cases) {
    SessionHarness h;
    h.line().SetOwnRate(false);
    h.session().terminal_mode = call::kModeAnsi;
    h.session().display_mode = call::kModeAnsi;
    h.session().page_pause = false;
    h.dir().Write(c.name, big);
    size_t typed_at = 0;
    h.line().SetFarEndReader([&](std::string_view) {
      if (typed_at == 0 && h.Received().size() >= 1024) {
        typed_at = h.Received().size();
        h.CallerSends(c.terminal_file ? "g" : "S");
      }
    });
    const TerminalFileResult result = Show(c);
    ASSERT_GT(typed_at, 0u) << c.name;
    // At most the rest of the piece under way, and the line end that closes a screen.
    EXPECT_LE(h.Received().size() - typed_at, kDisplayPiece + 2) << c.name;
    EXPECT_EQ(result.key, c.terminal_file ? 'G' : 0);
    h.line().SetFarEndReader(nullptr);
  }
}

TEST(Pieces, AStopNeverCutsAnEscapeSequenceAtThePieceEnd) {
  // The first piece ends six bytes into a colour sequence.
  const std::string file = std::string(kDisplayPiece - 6, 'x') + "\x1b[1;33;40mabcdefghijklmnopqrstuvwxyz" +
                           std::string(20'000, 'y');
  const std::string until_sequence_end = file.substr(0, kDisplayPiece - 6 + 12);
  const Shown cases[] = {{false, "BIG.T01"}, {true, "MENU.G00"}};
  for (const Shown& c : cases) {
    SessionHarness h;
    h.line().SetOwnRate(false);
    h.session().terminal_mode = call::kModeAnsi;
    h.session().display_mode = call::kModeAnsi;
    h.dir().Write(c.name, file);
    h.CallerSends(c.terminal_file ? "G" : "s");
    Show(c);
    const std::string& got = h.Received();
    EXPECT_NE(got.find(until_sequence_end), std::string::npos) << c.name;
    EXPECT_EQ(got.find(until_sequence_end + "c"), std::string::npos) << c.name;
  }
}

// Every byte rule (parity, graphics data sent raw, the NAPLPS caller's text, pacing
// under ANSIDELAY, Ctrl-Z dropped, a UTF-8 caller's translation) gives the caller, the local screen and the clock
// the same on both kinds of line.
TEST(Pieces, TheByteRuleGivesWhatASerialLineGives) {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  std::string file;
  for (int i = 0; file.size() < 3 * kDisplayPiece; ++i)
    file += bytes + "\r\n\x1b[1;33;40mcolour " + std::to_string(i) + "\x1b[0m plain \x1b[5;20H\x1a text\r\n";
  struct Case {
    int mode;
    const char* variant;
    bool parity;
    bool ansi_delay;
    bool condor_sys;
    bool utf8 = false;  // a UTF-8 caller: every byte above 127, and the glyph controls, translated
  } cases[] = {
      {call::kModePlain, "BYTES.T01", false, false, false},
      {call::kModeAnsi, "BYTES.G01", false, true, false},
      {call::kModePlain, "BYTES.T01", false, false, false, true},
      {call::kModeAnsi, "BYTES.G01", false, true, false, true},
      {call::kModeAnsi, "BYTES.G01", false, false, false, true},
      {call::kModeAnsi, "BYTES.G01", true, false, false},
      {call::kModeNaplps, "BYTES.G01", false, false, false},  // no NAPLPS variant: its text
      {call::kModeCondor, "BYTES.C01", false, false, true},
      {call::kModeCondor, "BYTES.C01", false, false, false},
      {call::kModeRip, "BYTES.R01", false, false, false},
  };
  for (const Case& c : cases) {
    struct Seen {
      std::string caller;
      std::string local;
      int64_t elapsed_ms = 0;
    } seen[2];
    for (int pieces = 0; pieces < 2; ++pieces) {
      SessionHarness h;
      h.line().SetOwnRate(pieces == 0);
      if (c.parity) {
        ASSERT_TRUE(platform::SetLine(2400, platform::Parity::kEven, 7, 1));
      }
      h.settings().ansi_delay = c.ansi_delay;
      h.settings().direct = false;
      h.settings().condor_sys = c.condor_sys;
      h.settings().pip_delay = 0;
      h.session().connect_rate = 9600;
      h.session().terminal_mode = c.mode;
      h.session().charset = c.utf8 ? call::kCharsetUtf8 : call::kCharsetCp437;
      h.session().page_pause = false;
      h.dir().Write(c.variant, file);
      h.After(300).Send("\r");  // the end of a graphics screen waits for ENTER
      ASSERT_TRUE(ShowModeFile("BYTES.T01", 0)) << c.variant;
      seen[pieces].caller = h.Received();
      for (int row = 1; row <= 25; ++row) seen[pieces].local += h.LocalRow(row);
      // The graphics notice names the file in this test's own directory.
      const size_t dir = seen[pieces].local.find(h.dir().path());
      if (dir != std::string::npos) seen[pieces].local.erase(dir, h.dir().path().size());
      seen[pieces].elapsed_ms = h.ElapsedMs();
    }
    EXPECT_EQ(seen[0].caller, seen[1].caller) << c.variant << " mode " << c.mode;
    EXPECT_EQ(seen[0].local, seen[1].local) << c.variant << " mode " << c.mode;
    EXPECT_EQ(seen[0].elapsed_ms, seen[1].elapsed_ms) << c.variant << " mode " << c.mode;
    EXPECT_GT(seen[0].caller.size(), file.size() / 2);
    if (c.utf8) {
      EXPECT_NE(seen[0].caller.find("\u263A\u263B"), std::string::npos);  // 0x01 0x02 as glyphs
      EXPECT_NE(seen[0].caller.find("\u2591\u2592\u2593\u2502"), std::string::npos);
      EXPECT_EQ(seen[0].caller.find("\xB0\xB1"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qo::terminal
