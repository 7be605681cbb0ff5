// The emulated screen as a console ANSI driver would render: attributes, cursor
// save and restore, clearing, the wrap at column 80, scrolling, CP437 glyphs,
// saved areas and direct cells.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen.h"

namespace qo::platform {
namespace {

TEST(Screen, SgrSetsThePcAttribute) {
  EmulatedScreen s;
  s.Write("\x1b[1;33;40mHi");
  EXPECT_EQ(s.GetCell(1, 1), (Cell{'H', 0x0E}));
  EXPECT_EQ(s.GetCell(1, 2), (Cell{'i', 0x0E}));
  EXPECT_EQ(s.GetCell(1, 3), (Cell{' ', 0x07}));
  EXPECT_EQ(s.Attr(), 0x0E);

  struct Case {
    const char* sgr;
    uint8_t attr;
  } cases[] = {
      {"\x1b[0;37;40m", 0x07}, {"\x1b[0;31;44m", 0x14}, {"\x1b[1;32;40m", 0x0A},
      {"\x1b[5;36;41m", 0xC3}, {"\x1b[7;37;40m", 0x70}, {"\x1b[8;37;44m", 0x11},
      {"\x1b[m", 0x07},        {"\x1b[1m\x1b[34m", 0x09}, {"\x1b[0;1;35;46m", 0x3D},
  };
  for (const Case& c : cases) {
    EmulatedScreen t;
    t.SetAttr(0x4F);
    t.Write(std::string("\x1b[0m") + c.sgr + "x");
    EXPECT_EQ(t.GetCell(1, 1).attr, c.attr) << c.sgr + 1;
  }
}

TEST(Screen, SaveAndRestoreCursorAndHomeOnClear) {
  EmulatedScreen s;
  s.Write("\x1b[5;10H\x1b[sabc\x1b[20;1Hxyz\x1b[uQ");
  EXPECT_EQ(s.GetCell(5, 10).ch, 'Q');
  EXPECT_EQ(s.WhereX(), 11);
  EXPECT_EQ(s.WhereY(), 5);

  s.Write("\x1b[0;44m\x1b[2J");
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 1);
  EXPECT_EQ(s.GetCell(20, 1), (Cell{' ', 0x17}));  // cleared in the current attribute
  EXPECT_EQ(s.GetCell(25, 80), (Cell{' ', 0x17}));
}

TEST(Screen, WrapsAtColumnEightyAndScrollsAtRowTwentyFive) {
  EmulatedScreen s;
  s.Write(std::string(80, 'a'));
  EXPECT_EQ(s.WhereX(), 1);  // at once, before any further character
  EXPECT_EQ(s.WhereY(), 2);
  s.Write("\r\nb");  // so a full line and a line end leave an empty line
  EXPECT_EQ(s.GetCell(3, 1).ch, 'b');
  EXPECT_EQ(s.GetCell(2, 1).ch, ' ');

  EmulatedScreen t;
  t.Write("top\x1b[25;1H");
  t.Write(std::string(79, 'z') + "Z");  // the last cell of the screen
  EXPECT_EQ(t.RowText(1).substr(0, 3), "   ");  // the top line went up and away
  EXPECT_EQ(t.GetCell(24, 80).ch, 'Z');
  EXPECT_EQ(t.WhereY(), 25);
  EXPECT_EQ(t.WhereX(), 1);

  EmulatedScreen u;
  u.Write("\x1b[=7l\x1b[1;79Habcd\x1b[=7h");
  EXPECT_EQ(u.GetCell(1, 80).ch, 'd');  // wrap off: the last column is overwritten
  EXPECT_EQ(u.GetCell(2, 1).ch, ' ');
}

TEST(Screen, ControlsAndGlyphs) {
  EmulatedScreen s;
  s.Write("ab\x08X\tT\r\nL\x01\x1a\x7f");
  EXPECT_EQ(s.RowText(1).substr(0, 9), "aX      T");
  EXPECT_EQ(s.RowText(2).substr(0, 4), "L\x01\x1a\x7f");
  int bells = 0;
  s.SetBellHandler([&] { ++bells; });
  s.Write("\a\a");
  EXPECT_EQ(bells, 2);
  EXPECT_EQ(s.WhereX(), 5);  // BEL takes no cell
}

TEST(Screen, BoxCharactersRoundTrip) {
  EmulatedScreen s;
  std::string all;  // every code that shows as a glyph, each in one cell
  for (int ch = 1; ch < 0x100; ++ch)
    if (ch != 7 && ch != 8 && ch != 9 && ch != 10 && ch != 13 && ch != 27) all += static_cast<char>(ch);
  ASSERT_EQ(all.size(), 249u);
  s.Write(all);
  EXPECT_EQ(s.RowText(1) + s.RowText(2) + s.RowText(3), all.substr(0, 240));
  EXPECT_EQ(s.RowText(4).substr(0, 9), all.substr(240));
  s.Write("\x1b[5;1H\xC9\xCD\xBB\r\n\xBA \xBA\r\n\xC8\xCD\xBC");
  EXPECT_EQ(s.RowUtf8(5), "\u2554\u2550\u2557");
  EXPECT_EQ(s.RowUtf8(7), "\u255A\u2550\u255D");
}

TEST(Screen, SequencesSplitAcrossWrites) {
  EmulatedScreen s;
  const std::string text = "\x1b[1;31;40mA\x1b[10;20HB\x1b[sC\x1b[uD";
  for (char c : text) s.Write(std::string_view(&c, 1));
  EXPECT_EQ(s.GetCell(1, 1), (Cell{'A', 0x0C}));
  EXPECT_EQ(s.GetCell(10, 20), (Cell{'B', 0x0C}));
  EXPECT_EQ(s.GetCell(10, 21).ch, 'D');
}

TEST(Screen, UnknownAndBrokenSequencesShowNothing) {
  EmulatedScreen s;
  s.Write("\x1b]0;title\x07" "a\x1b[?25lb\x1b[99;99;99;99zc\x1b(Bd\x1b[12\r\ne");
  EXPECT_EQ(s.RowText(1).substr(0, 5), "abcd ");
  EXPECT_EQ(s.GetCell(2, 1).ch, 'e');
  s.Write("\x1b[" + std::string(200, '1') + "mZ");  // over-long: dropped, not rendered
  EXPECT_EQ(s.GetCell(2, 2).attr, 0x07);
  // REP is not the console's: ignored, also on a fresh screen (where it once hung).
  EmulatedScreen fresh;
  fresh.Write("\x1b[b\x1b[5bA\x1b[3bB");
  EXPECT_EQ(fresh.RowText(1).substr(0, 4), "AB  ");
  // Nor through an escape with intermediate bytes that libvterm took for a CSI.
  fresh.Write("\x1b.[b\x1b ([5bC");
  EXPECT_EQ(fresh.RowText(1).substr(0, 8), "ABb5bC  ");
  fresh.Write("\x1b(0q\x1b(Bq");  // one intermediate still goes on: line drawing and back
  EXPECT_EQ(fresh.RowText(1).substr(6, 3), "\xc4q ");
  // More parameters than libvterm keeps overran its memory; such a CSI is dropped.
  auto many = std::make_unique<EmulatedScreen>();
  many->Write("x\x1b[" + std::string(48, ';') + "@\x1b[" + std::string(60, ';') + "Hy\x1b[2;3");
  many->Write("\x1b[?1;2 q\x1b[1?Az\x1b[2;3Hw");
  EXPECT_EQ(many->RowText(1).substr(0, 4), "xyz ");
  EXPECT_EQ(many->GetCell(2, 3).ch, 'w');
  // ESC and a byte past ASCII put libvterm out of step, and the text that followed
  // was read there as a CSI of 44 parameters.
  many->Write("\x1b\xfb\xfb[" + std::string(44, ':') + "mv");
  EXPECT_EQ(many->GetCell(2, 4).ch, 0xFB);
  EXPECT_EQ(many->GetCell(2, 5).ch, '[');
  EXPECT_EQ(many->GetCell(2, 51).ch, 'v');
  many.reset();
}

TEST(Screen, ReportsTheCursorPosition) {
  EmulatedScreen s;
  s.Write("\x1b[12;34H\x1b[6n");
  EXPECT_EQ(s.TakeReplies(), "\x1b[12;34R");
  EXPECT_EQ(s.TakeReplies(), "");
  // Replies nobody takes (a door asking over and over) stay bounded, whole ones only.
  std::string queries;
  for (int i = 0; i < 100000; ++i) queries += "\x1b[6n";
  s.Write(queries);
  const std::string kept = s.TakeReplies();
  EXPECT_LE(kept.size(), EmulatedScreen::kReplyLimit);
  EXPECT_EQ(kept.substr(0, 8), "\x1b[12;34R");
  EXPECT_EQ(kept.size() % 8, 0u);
  s.Write("\x1b[1;1H\x1b[6n");
  EXPECT_EQ(s.TakeReplies(), "\x1b[1;1R");
}

TEST(Screen, EraseLineUsesTheCurrentAttribute) {
  EmulatedScreen s;
  s.Write(std::string(80, 'x'));
  s.Write("\x1b[1;40H\x1b[0;42m\x1b[K");
  EXPECT_EQ(s.GetCell(1, 39), (Cell{'x', 0x07}));
  EXPECT_EQ(s.GetCell(1, 40), (Cell{' ', 0x27}));
  EXPECT_EQ(s.GetCell(1, 80), (Cell{' ', 0x27}));
}

TEST(Screen, SavedAreaComesBackExactly) {
  EmulatedScreen s;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c)
      s.PutCell(r, c, Cell{static_cast<uint8_t>(r * 7 + c), static_cast<uint8_t>(r ^ c)});
  const auto before = s.Cells();
  ScreenArea area = s.SaveArea(5, 10, 12, 60);
  ASSERT_EQ(area.cells.size(), 8u * 51u);
  s.Write("\x1b[0;44m\x1b[2J");
  s.RestoreArea(area);
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenColumns; ++c) {
      const bool inside = r >= 5 && r <= 12 && c >= 10 && c <= 60;
      EXPECT_EQ(s.GetCell(r, c), inside ? before[(r - 1) * 80 + c - 1] : (Cell{' ', 0x17})) << r << "," << c;
    }

  ScreenArea clipped = s.SaveArea(24, 79, 30, 90);
  EXPECT_EQ(clipped.bottom, 25);
  EXPECT_EQ(clipped.right, 80);
  EXPECT_EQ(clipped.cells.size(), 4u);
  EXPECT_TRUE(s.SaveArea(10, 10, 9, 20).cells.empty());
  ScreenArea bad = area;
  bad.cells.pop_back();
  const auto now = s.Cells();
  s.RestoreArea(bad);  // a damaged area changes nothing
  EXPECT_EQ(s.Cells(), now);
}

TEST(Screen, DirectCellsCursorAndLocalColour) {
  EmulatedScreen s;
  s.PutCell(25, 80, Cell{0xFE, 0x8F});
  EXPECT_EQ(s.GetCell(25, 80), (Cell{0xFE, 0x8F}));
  EXPECT_EQ(s.WhereX(), 1);  // cell writes leave the cursor alone
  s.PutCell(0, 1, Cell{'x', 1});
  s.PutCell(26, 1, Cell{'x', 1});
  EXPECT_EQ(s.GetCell(26, 1), Cell{});

  s.GotoXY(28, 15);
  EXPECT_EQ(s.WhereX(), 28);
  EXPECT_EQ(s.WhereY(), 15);
  s.SetAttr(0x8F);
  s.Write("Init");
  EXPECT_EQ(s.GetCell(15, 28), (Cell{'I', 0x8F}));
  EXPECT_EQ(s.WhereX(), 32);
  s.GotoXY(200, -3);
  EXPECT_EQ(s.WhereX(), 80);
  EXPECT_EQ(s.WhereY(), 1);

  s.SetAttr(0x1F);
  s.Clear();
  EXPECT_EQ(s.GetCell(15, 28), (Cell{' ', 0x1F}));
  EXPECT_EQ(s.WhereY(), 1);
}

// Plain text goes into the cells without libvterm; whatever mix of text, controls
// and sequences comes, in whatever pieces, the screen must end as libvterm alone
// leaves it: cells, cursor, attribute and replies.
TEST(Screen, PlainTextShortcutEndsAsLibvtermAlone) {
  const std::vector<std::string> words = {
      "hello", "\r\n", "\n", "\r", std::string(79, 'w'), std::string(80, 'x'), std::string(160, 'y'),
      "\xc4\xcd\xb0\xdb\xfe\x01\x7f\x1a", std::string(1, '\0'), "\t", "\b", "\a", "\x1b[1;33;44m",
      "\x1b[0m", "\x1b[7m", "\x1b[10;5H", "\x1b[25;80H", "\x1b[A", "\x1b[3B", "\x1b[2C", "\x1b[D", "\x1b[2J",
      "\x1b[K", "\x1b[1J", "\x1b[s", "\x1b[u", "\x1b[6n", "\x1b[2L", "\x1b[M", "\x1b[3P", "\x1b[2@", "\x1b" "7",
      "\x1b" "8", "\x1b" "M", "\x1b" "D", "\x1b[=7l", "\x1b[=7h", "\x1b(0", "\x1b(B", "\x1b[5;20r", "\x1b[4h",
      "\x1b[20h", "\x1b[?6h", "\x1b[r", "\x1b" "c", "\x1b[?7l", "\x1b[",  "\x1b[12;"};
  std::mt19937 random(16);
  for (int round = 0; round < 300; ++round) {
    // Late rounds mostly plain text, where the shortcut does its work.
    const bool mostly_text = round % 3 == 0;
    std::string stream;
    const int count = 20 + static_cast<int>(random() % 400);
    for (int i = 0; i < count; ++i) {
      const bool text = mostly_text && random() % 4 != 0;
      stream += words[text ? random() % 8 : random() % words.size()];
    }
    EmulatedScreen fast;
    EmulatedScreen plain(false);
    for (size_t at = 0; at < stream.size();) {
      const size_t piece = 1 + random() % 300;
      fast.Write(std::string_view(stream).substr(at, piece));
      plain.Write(std::string_view(stream).substr(at, piece));
      at += piece;
      if (random() % 8 == 0) {
        ASSERT_EQ(fast.WhereX(), plain.WhereX()) << round;
      }
    }
    ASSERT_EQ(fast.Cells(), plain.Cells()) << "round " << round;
    ASSERT_EQ(fast.WhereX(), plain.WhereX()) << round;
    ASSERT_EQ(fast.WhereY(), plain.WhereY()) << round;
    ASSERT_EQ(fast.Attr(), plain.Attr()) << round;
    ASSERT_EQ(fast.TakeReplies(), plain.TakeReplies()) << round;
    fast.Write("Z\x1b[6n");  // and both go on alike from there
    plain.Write("Z\x1b[6n");
    ASSERT_EQ(fast.Cells(), plain.Cells()) << round;
    ASSERT_EQ(fast.TakeReplies(), plain.TakeReplies()) << round;
  }
}

TEST(Screen, ScrollingKeepsRowsInOrder) {
  EmulatedScreen s;
  for (int i = 1; i <= 60; ++i) s.Write("row " + std::to_string(i) + "\r\n");
  EXPECT_EQ(s.RowText(1).substr(0, 6), "row 37");
  EXPECT_EQ(s.RowText(24).substr(0, 6), "row 60");
  EXPECT_EQ(s.Cells()[23 * 80 + 4], (Cell{'6', 0x07}));
  s.Write("\x1b[1;1H\x1b" "M");  // reverse index at the top brings a blank row in
  EXPECT_EQ(s.RowText(1), std::string(80, ' '));
  EXPECT_EQ(s.RowText(2).substr(0, 6), "row 37");
}

}  // namespace
}  // namespace qo::platform
