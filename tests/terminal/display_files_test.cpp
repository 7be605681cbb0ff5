// Display files: the variant chain, the byte rule under parity and in graphics
// modes, stop keys that never cut an escape sequence, page pausing, files that are
// missing, directories or very large, the delete offer, bulletins and the RIP and
// BIG queries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/session_harness.h"
#include "platform/comm.h"
#include "platform/faulty_files.h"
#include "platform/files.h"
#include "terminal/display_files.h"
#include "terminal/terminal_modes.h"

namespace qo::terminal {
namespace {

using test::SessionHarness;

// Counts matches that do not overlap, as the search goes on behind the last match: "aa" is found
// twice in "aaaa". The text looked for must not be empty, since the search would then stay at one
// place and the loop would not end.
size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Steps a name down its chain until NextFallback returns false and collects the letter, third from
// the end of the name, that it stands at after a step. X.300 starts at 3 and goes through 2, 1 and
// G to T, which gives "21GT".
TEST(Variants, FallbackChainsEndAtPlainText) {
  SessionHarness h;
  struct Case {
    const char* start;
    const char* chain;  // letters after each step
  } cases[] = {{"X.300", "21GT"}, {"X.R00", "GT"}, {"X.P00", "GT"}, {"X.C00", "GT"}, {"X.T00", ""}};
  for (const Case& c : cases) {
    std::string name = c.start;
    std::string letters;
    while (NextFallback(name)) letters += name[name.size() - 3];
    EXPECT_EQ(letters, c.chain) << c.start;
  }
  // A step changes the session as well as the name: going from 3 to 2 sets display_mode to the
  // mode of the variant now named.
  std::string name = "X.300";
  ASSERT_TRUE(NextFallback(name));
  EXPECT_EQ(h.session().display_mode, call::kModeBigR);
}

// ShowModeFile is given the T name and starts from the variant that fits the caller's terminal
// mode. display_mode then tells which variant was found: a RIP caller without a SCREEN.R01 gets
// the G file, so it ends as ANSI while terminal_mode stays RIP.
TEST(Variants, ModeFileTakesTheBestVariantThatExists) {
  SessionHarness h;
  h.dir().Write("SCREEN.G01", "ansi screen");
  h.dir().Write("SCREEN.T01", "plain screen");
  h.dir().Write("OTHER.101", "big one");
  h.dir().Write("OTHER.T01", "plain other");
  h.session().terminal_mode = call::kModeRip;
  EXPECT_TRUE(ShowModeFile("SCREEN.T01", 0));
  EXPECT_NE(h.TakeReceived().find("ansi screen"), std::string::npos);
  EXPECT_EQ(h.session().display_mode, call::kModeAnsi);

  h.session().terminal_mode = call::kModeBigRS;  // tries 3, 2, 1
  EXPECT_TRUE(ShowModeFile("OTHER.T01", 0));
  const std::string got = h.TakeReceived();
  EXPECT_NE(got.find("big one"), std::string::npos);
  EXPECT_EQ(got.find("plain other"), std::string::npos);
  EXPECT_EQ(h.session().display_mode, call::kModeBigD);
}

// A directory that bears a variant's name counts as no file, so the search goes on down the chain
// and fails because there is no T file either.
TEST(Variants, MissingDirectoryAndOtherCaseNames) {
  SessionHarness h;
  h.session().terminal_mode = call::kModeAnsi;
  std::filesystem::create_directory(h.dir().Join("NEWUSER.G01"));
  EXPECT_FALSE(ShowModeFile("NEWUSER.T01", 0));
  EXPECT_FALSE(ShowModeFile("NOSUCH.T01", 0));
  EXPECT_FALSE(ShowTerminalFile("NOSUCH", "G").shown);
  h.dir().Write("welcome.g01", "lower case on disk");
  EXPECT_TRUE(ShowModeFile("WELCOME.T01", 0));
  EXPECT_NE(h.Received().find("lower case on disk"), std::string::npos);
}

TEST(ByteRule, SevenBitsWithParityNeverSendHighBytes) {
  SessionHarness h;
  ASSERT_TRUE(platform::SetLine(2400, platform::Parity::kEven, 7, 1));
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  h.dir().Write("BYTES.G01", all);
  h.dir().Write("BYTES.P01", all);
  h.session().terminal_mode = call::kModeAnsi;
  ASSERT_TRUE(ShowModeFile("BYTES.T01", 0));
  std::string got = h.TakeReceived();
  // The cast matters where char is signed: a high byte would be negative there and pass as less
  // than 128.
  for (char c : got) EXPECT_LT(static_cast<uint8_t>(c), 128);
  EXPECT_NE(got.find("ABC"), std::string::npos);
  EXPECT_EQ(got.find('\x1a'), std::string::npos);

  // NAPLPS data is sent raw only on a line without parity; its end waits for ENTER.
  h.After(300).Send("\r");
  h.session().terminal_mode = call::kModeNaplps;
  ASSERT_TRUE(ShowModeFile("BYTES.T01", 0));
  got = h.TakeReceived();
  // Both BYTES files hold "ABC", so its absence shows that neither the P nor the G file was sent
  // as it stands.
  EXPECT_EQ(got.find("ABC"), std::string::npos);
  for (char c : got) EXPECT_LT(static_cast<uint8_t>(c), 128);
}

TEST(ByteRule, RipDataGoesOutRawBetweenItsSequences) {
  SessionHarness h;
  h.dir().Write("MENU.R00", "!|c0F|L00001111\r\nmore\r\n");
  h.session().terminal_mode = call::kModeRip;
  h.CallerSends("G");  // keys are not read in RIP mode: the whole file goes out
  const TerminalFileResult r = ShowTerminalFile("MENU", "G");
  EXPECT_TRUE(r.shown);
  EXPECT_EQ(r.key, 0);
  const std::string got = h.TakeReceived();
  // With position 0, rfind can match only at the very start, so this sequence must go out ahead of
  // the file's data.
  EXPECT_EQ(got.rfind("!|w0000000000\r\n", 0), 0u);
  EXPECT_NE(got.find("|L00001111\r\nmore\r\n"), std::string::npos);
  EXPECT_EQ(h.LocalRow(1).find("more"), std::string::npos);  // graphics data is not echoed
  EXPECT_NE(h.LocalRow(1).find("Displaying RIP File: "), std::string::npos);
}

TEST(StopKeys, NeverCutAnEscapeSequence) {
  SessionHarness h;
  h.session().terminal_mode = call::kModeAnsi;
  h.session().display_mode = call::kModeAnsi;
  // The colour sequence is ten bytes long, so the twelve bytes expected below are the whole
  // sequence and "ab". Ending at the ESC would leave the caller's terminal waiting for the rest of
  // it.
  const std::string sequence_first = "\x1b[1;33;40mabcdefghijklmnopqrstuvwxyz";
  h.dir().Write("MENU.G00", sequence_first);
  h.CallerSends("g");
  TerminalFileResult r = ShowTerminalFile("MENU", "GX");
  EXPECT_EQ(r.key, 'G');
  // The key was seen at the ESC; the display ends more than ten bytes past it.
  EXPECT_EQ(h.TakeReceived(), sequence_first.substr(0, 12));

  // Here the ESC comes after three letters. The key is acted on at the first byte, outside a
  // sequence, so "a" goes out and nothing more.
  h.dir().Write("MENU.G00", "abc\x1b[0;37;40mdef");
  h.CallerSends("X");
  r = ShowTerminalFile("MENU", "GX");
  EXPECT_EQ(r.key, 'X');
  EXPECT_EQ(h.TakeReceived(), "a");

  h.CallerSends("Q");  // not a stop key: dropped, the file runs to its end
  r = ShowTerminalFile("MENU", "GX");
  EXPECT_EQ(r.key, 0);
  EXPECT_EQ(h.TakeReceived(), "abc\x1b[0;37;40mdef");
}

std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST(PagePause, ComesAfterTwentyThreeLineFeeds) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.dir().Write("LONG.T01", Lines(30));
  h.Expect("-pause-").Send(" ");
  ASSERT_TRUE(ShowModeFile("LONG.T01", 0));
  EXPECT_TRUE(h.ScriptDone());
  const std::string got = h.Received();
  const size_t pause = got.find("-pause-");
  ASSERT_NE(pause, std::string::npos);
  EXPECT_NE(got.rfind("line 23\r\n", pause), std::string::npos);
  EXPECT_EQ(got.find("line 24"), got.find("line 24", pause));
  EXPECT_NE(got.find("line 30"), std::string::npos);
}

TEST(PagePause, PAtALineEndPausesAtTheNextOne) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.session().page_pause = false;
  h.dir().Write("LONG.T01", Lines(10));
  h.CallerSends("P");  // taken at the first line end
  h.Expect("-pause-").Send("S");
  ASSERT_TRUE(ShowModeFile("LONG.T01", kShowStopKeys));
  const std::string got = h.Received();
  EXPECT_NE(got.find("Press (S)top or (P)ause-23 Toggle"), std::string::npos);
  EXPECT_NE(got.find("line 2\r\n-pause-"), std::string::npos);
  EXPECT_EQ(got.find("line 3"), std::string::npos);
}

TEST(LargeFiles, TenMegabytesStreamAndStop) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  std::string big;
  big.reserve(10'500'000);
  while (big.size() < 10'000'000) big += std::string(97, 'x') + "\r\n";
  h.dir().Write("BIG.T01", big);
  h.Expect("-pause-").Send("S");
  ASSERT_TRUE(ShowModeFile("BIG.T01", kShowStopKeys));
  EXPECT_TRUE(h.ScriptDone());
  // A line is 99 bytes with its CR LF, so the 23 lines before the pause make 2,277 bytes. The
  // limit leaves room for the stop-key notice and the prompt.
  EXPECT_LT(h.Received().size(), 4000u);
}

// The Linux files service with whole-file reads refused: a display must stream.
class PiecesOnly final : public platform::Files {
 public:
  int Stat(const std::string& p, platform::FileInfo* i) override { return real.Stat(p, i); }
  int List(const std::string& d, std::vector<std::string>* n) override { return real.List(d, n); }
  // Code that tries to load a file whole gets an error here, so a display that works through this
  // class must use ReadPart.
  int Read(const std::string&, std::string*) override { return EFBIG; }
  int ReadPart(const std::string& p, uint64_t o, size_t m, std::string* c) override {
    // Noted before the real read, so a request counts by the size asked for, even if it fails or
    // returns less.
    largest = std::max(largest, m);
    return real.ReadPart(p, o, m, c);
  }
  int Write(const std::string& p, std::string_view b, platform::WriteMode m, platform::FileAccess a) override {
    return real.Write(p, b, m, a);
  }
  int Remove(const std::string& p) override { return real.Remove(p); }
  int Rename(const std::string& f, const std::string& t) override { return real.Rename(f, t); }
  int MakeDirectory(const std::string& p) override { return real.MakeDirectory(p); }
  int FreeSpace(const std::string& p, uint64_t* b) override { return real.FreeSpace(p, b); }
  int ChangeDirectory(const std::string& p) override { return real.ChangeDirectory(p); }
  std::string CurrentDirectory() override { return real.CurrentDirectory(); }
  platform::PosixFiles real;
  size_t largest = 0;
};

TEST(LargeFiles, ReadPieceByPieceAndAReadErrorEndsTheDisplay) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.session().page_pause = false;
  const std::string text(50'000, 'z');
  h.dir().Write("PIECES.T01", text);
  PiecesOnly pieces;
  platform::InstallFiles(&pieces);
  EXPECT_TRUE(ShowModeFile("PIECES.T01", 0));
  EXPECT_NE(h.TakeReceived().find(text), std::string::npos);
  EXPECT_LE(pieces.largest, 65536u);

  platform::FaultyFiles faulty(pieces);
  platform::InstallFiles(&faulty);
  faulty.FailNth(2, EIO, platform::kOpRead);  // the second piece cannot be read
  // An error in the middle does not count as a file that was not shown: the result is still true.
  // The size checks below rely on the text needing more than one read.
  EXPECT_TRUE(ShowModeFile("PIECES.T01", 0));
  const std::string got = h.TakeReceived();
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), text.size());
  // pieces and faulty are destroyed at the end of this test, before h, which was declared first.
  // Taking them out here keeps the files service from pointing at dead objects.
  platform::InstallFiles(nullptr);
}

TEST(DeleteOffer, OnlyForTheCallersOwnFile) {
  SessionHarness h;
  h.session().terminal_mode = call::kModePlain;
  h.session().caller.name = "JOHN O'NEIL";
  // The blank is dropped, the apostrophe becomes $ and the name is cut to eight characters, so
  // JOHN O'NEIL gives JOHNO$NE.
  EXPECT_EQ(PersonalFileName("JOHN O'NEIL"), "JOHNO$NE.QO");
  h.dir().Write("JOHNO$NE.QO", "for you\r\n");
  h.dir().Write("MARYSMIT.QO", "not yours\r\n");
  h.Expect("Delete Message? ").Send("Y");
  ASSERT_TRUE(ShowFile("JOHNO$NE.QO", kShowOfferDelete));
  EXPECT_NE(h.Received().find("Message Deleted"), std::string::npos);
  EXPECT_FALSE(h.dir().Exists("JOHNO$NE.QO"));

  h.TakeReceived();
  ASSERT_TRUE(ShowFile("MARYSMIT.QO", kShowOfferDelete));
  EXPECT_EQ(h.TakeReceived().find("Delete Message? "), std::string::npos);
  EXPECT_TRUE(h.dir().Exists("MARYSMIT.QO"));
}

TEST(Bulletins, NumberPicksTheScreenAndOddAnswersShowNothing) {
  SessionHarness h;
  h.session().terminal_mode = call::kModeAnsi;
  h.dir().Write("BULLETIN.G00", "menu of bulletins\r\n");
  h.dir().Write("BULLETIN.T07", "bulletin seven\r\n");
  h.Expect("ENTER to continue: ").Send("7\r");
  h.Expect("Press ENTER to continue").Send("\r");
  h.Expect("ENTER to continue: ").Send("./\r");
  h.Expect("ENTER to continue: ").Send("\r");
  ShowBulletins("BULLETIN");
  EXPECT_TRUE(h.ScriptDone());
  // The menu is sent at the start, after bulletin seven and after "./", which makes three. ENTER
  // alone leaves without showing it again.
  EXPECT_EQ(Count(h.Received(), "menu of bulletins"), 3u);
  EXPECT_EQ(Count(h.Received(), "bulletin seven"), 1u);
}

TEST(Detection, RipTerminalAnswersWithItsVersion) {
  SessionHarness h;
  h.settings().ask_rip = true;
  h.Expect("\x1b[!").Send("RIPSCRIP015400");
  SetTerminalMode('3');
  EXPECT_EQ(h.session().terminal_mode, call::kModeRip);
  EXPECT_TRUE(h.session().caller.ansi);
  EXPECT_NE(h.Received().find("Requesting RIP status...\r\n"), std::string::npos);
  EXPECT_NE(h.Received().find("   RIPSCRIP v.1.54.00\r\n"), std::string::npos);
}

TEST(Detection, SilentTerminalStaysPlain) {
  SessionHarness h;
  h.settings().ask_rip = true;
  h.settings().ask_big = true;
  SetTerminalMode('3');
  EXPECT_EQ(h.session().terminal_mode, call::kModePlain);
  EXPECT_FALSE(h.session().caller.ansi);
  EXPECT_NE(h.Received().find("   UNKNOWN RIPterm!"), std::string::npos);
  SetTerminalMode('4');
  EXPECT_NE(h.Received().find("   UNKNOWN BIG Video Mode!"), std::string::npos);
  EXPECT_EQ(h.session().terminal_mode, call::kModePlain);
}

TEST(Detection, BigTerminalWithSound) {
  SessionHarness h;
  h.settings().ask_big = true;
  // A step answers only after its own query, so the queries must go out in the order 0, 1, 2. The
  // last two answers report high resolution and sound, which together give kModeBigRS.
  h.Expect("I#? 0:").Send("2.10");
  h.Expect("I#? 1:").Send("3:");
  h.Expect("I#? 2:").Send("1:");
  SetTerminalMode('4');
  EXPECT_EQ(h.session().terminal_mode, call::kModeBigRS);
  EXPECT_NE(h.Received().find("   BIG Terminal Version 2.10"), std::string::npos);
  EXPECT_NE(h.Received().find("   VGA High Resolution"), std::string::npos);
  EXPECT_NE(h.Received().find("   Sound Card ENABLED"), std::string::npos);
}

TEST(Modes, ChoicesAndTheToggle) {
  SessionHarness h;
  struct Case {
    char key;
    bool condor, naplps;
    // The mode expected, with 1 for plain. Keys 5 and 6 give 7 and 6 while their setting is on and
    // fall back to 1 when it is off.
    int mode;
  } cases[] = {{'1', true, true, 1}, {'2', false, false, 2}, {'5', false, false, 1}, {'5', true, false, 7},
               {'6', false, true, 6}, {'6', false, false, 1}, {'3', true, true, 1}, {'\r', true, true, 1}};
  for (const Case& c : cases) {
    h.settings().ask_condor = c.condor;
    h.settings().ask_naplps = c.naplps;
    SetTerminalMode(c.key);
    EXPECT_EQ(h.session().terminal_mode, c.mode) << c.key;
    EXPECT_EQ(h.session().display_mode, c.mode);
    EXPECT_EQ(h.session().caller.ansi, c.mode != 1);
  }
  SetTerminalMode('2');
  ToggleAnsi();
  EXPECT_EQ(h.session().terminal_mode, call::kModePlain);
  ToggleAnsi();
  EXPECT_EQ(h.session().terminal_mode, call::kModeAnsi);
  // The last case of the table left ask_naplps on, so 6 picks NAPLPS here. The toggle switches
  // between plain and ANSI and leaves this mode alone.
  SetTerminalMode('6');
  ToggleAnsi();
  EXPECT_EQ(h.session().terminal_mode, call::kModeNaplps);
}

}  // namespace
}  // namespace qo::terminal
