// DescribeFile and WriteDescription as a caller uses them after an upload or the
// SysOp with "&": sizes, SysOp-only entries, the wrap, the nine-line limit,
// normal and reverse mode with separators, UPLOADSn.BBS on a network, and the
// listing reading back what was written.
#include <gtest/gtest.h>

#include "file_world.h"
#include "files/descriptions.h"
#include "files/listing.h"

namespace qo::files {
namespace {

using testing::Entry;
using testing::FileWorld;

// DescribeFile takes a bare name and looks in the current directory, so the world moves into games
// first. The two files give the sizes that the tests expect in the heads, 1 for the empty one and
// 2048 for the other.
struct DescribeWorld : FileWorld {
  DescribeWorld() {
    std::filesystem::current_path(games);
    WriteFile(games + "/EMPTY.ZIP", "");
    WriteFile(games + "/game.zip", std::string(2048, 'g'));  // found without regard to case
  }
  std::string Bbs() { return ReadFile(games + "/GAMES.BBS"); }
};

TEST(DescribeFile, ZeroBytesCountAsOneAndASlashMakesItSysopOnly) {
  DescribeWorld w;
  // The text waited for is the end of the ruler with the line break and blank after it, which is
  // where the caller's first line begins.
  w.h.Expect("+-|\r\n ").Send("Empty archive\r");
  w.h.Expect(" ").Send("\r");
  DescribeFile("EMPTY.ZIP");
  // The slash at the start of the first line marks the whole description, so the second line gets
  // its star as well. Neither the slash nor the backslash that opens the next line is stored.
  w.h.Expect("+-|\r\n ").Send("/For the SysOp\r");
  w.h.Expect(" ").Send("\\still\r");
  w.h.Expect(" ").Send("\r");
  DescribeFile("EMPTY.ZIP");
  EXPECT_TRUE(w.h.ScriptDone());
  // The star pushes the name one column to the right and the size field gives up one blank for it.
  // The head stays 33 columns wide and the text starts where it does in other entries.
  const std::string sysop_head = "*" + NameField("EMPTY.ZIP", false) + "       1  12/18/26  ";
  EXPECT_EQ(w.Bbs(), Entry("EMPTY.ZIP", 1, "12/18/26", "Empty archive") + "\r\n" + sysop_head + "For the SysOp\r\n" +
                         sysop_head + "still\r\n");
  EXPECT_TRUE(w.Saw(testing::kGreen + "Describe EMPTY.ZIP (begin with / if for SysOp only)\r\n"
                    "Enter a blank line to end your description.\r\n"
                    "|----+---1+0---+---2+0---+---3+0---+---4+0---+-|\r\n " + testing::kWhite));
  EXPECT_TRUE(w.Saw("Saving Information\r\n\r\n"));
}

TEST(DescribeFile, ShortFirstLineOrMissingFileWritesNothing) {
  DescribeWorld w;
  // A first line of one character gives the description up quietly, with no message to confirm.
  // The two names that follow are errors and wait for ENTER.
  w.h.Expect("+-|\r\n ").Send("x\r");
  DescribeFile("GAME.ZIP");
  w.h.Expect("Press ENTER").Send("\r");
  DescribeFile("NOPE.ZIP");
  w.h.Expect("Press ENTER").Send("\r");
  DescribeFile("../../etc/passwd");  // never a path
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_FALSE(std::filesystem::exists(w.games + "/GAMES.BBS"));
  EXPECT_TRUE(w.Saw(testing::kBoldRed + "* NOPE.ZIP Not Found *\r\n"));
  EXPECT_FALSE(w.Saw("Saving"));
}

TEST(DescribeFile, WrapAndNineLines) {
  DescribeWorld w;
  // The first line fills 46 columns: its last word goes to the second line.
  const std::string first = "Secrets " + std::string(30, 'a') + " carried";
  ASSERT_EQ(first.size(), 46u);
  // No ENTER is sent: filling column 46 (8 + 30 + 8) is what ends the line and starts the wrap.
  w.h.Expect("+-|\r\n ").Send(first);
  w.h.Expect(" carried").Send(" more\r");
  for (int i = 3; i <= 9; ++i) w.h.Expect("\r\n ").Send("line " + std::to_string(i) + "\r");
  DescribeFile("GAME.ZIP");
  EXPECT_TRUE(w.h.ScriptDone());
  const std::string head = NameField("GAME.ZIP", false) + "     2048  12/18/26  ";
  std::string expected = head + "Secrets " + std::string(30, 'a') + "\r\n" + head + "carried more\r\n";
  for (int i = 3; i <= 9; ++i) expected += head + "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(w.Bbs(), expected);
  // The seven letters of "carried" are rubbed out one at a time with backspace, blank, backspace,
  // and then typed again on the new line.
  std::string erased;
  for (int i = 0; i < 7; ++i) erased += "\b \b";
  EXPECT_TRUE(w.Saw("aaa carried" + erased + "\r\n carried"));
}

TEST(WriteDescription, SeparatorsReverseModeAndNetworks) {
  const std::string old_lines = Entry("OLD.ZIP", 5, "01/01/20", "old") + "\r\n";
  // The lines are given ready made, so WriteDescription is tested without any prompt.
  PendingDescription p{{Entry("NEW.ZIP", 7, "12/18/26", "new")}, "", "", ""};
  const std::string sep = SeparatorLine() + "\r\n";
  struct Case {
    bool reverse, separators, old_file;
    std::string expected;
  } cases[] = {
      {false, true, true, old_lines + p.lines[0] + "\r\n" + sep},
      {true, false, true, p.lines[0] + "\r\n\r\n" + old_lines},
      {true, true, false, p.lines[0] + "\r\n" + sep},
      {true, false, false, p.lines[0] + "\r\n\r\n"},
  };
  // Normal mode adds the new entry at the end, reverse mode puts it before the old text. In
  // reverse mode something always divides the two: the separator, or an empty line when separators
  // are off.
  for (const Case& c : cases) {
    DescribeWorld w;
    w.h.settings().rev_msg_file = c.reverse;
    w.h.settings().separators = c.separators;
    if (c.old_file) FileWorld::WriteFile(w.games + "/GAMES.BBS", old_lines);
    EXPECT_TRUE(WriteDescription(p));
    EXPECT_EQ(w.Bbs(), c.expected);
    // No GAMES.$$$ may be left beside the finished file.
    EXPECT_FALSE(std::filesystem::exists(w.games + "/GAMES.$$$"));
  }
  DescribeWorld w;
  // On a network the entry goes to UPLOADS1.BBS and GAMES.BBS is not even created.
  w.h.settings().net_type = config::NetType::kNovell;
  EXPECT_TRUE(WriteDescription(p));
  EXPECT_FALSE(std::filesystem::exists(w.games + "/GAMES.BBS"));
  EXPECT_EQ(FileWorld::ReadFile(w.games + "/UPLOADS1.BBS"), p.lines[0] + "\r\n");
}

TEST(DescribeFile, WhatIsWrittenIsListedLineForLine) {
  DescribeWorld w;
  w.h.settings().separators = true;
  w.h.Expect("+-|\r\n ").Send("Caf\x82 au lait \xC4 game\r");  // CP437 bytes kept
  w.h.Expect(" ").Send("second line\r");
  w.h.Expect(" ").Send("\r");
  DescribeFile("GAME.ZIP");
  ASSERT_TRUE(w.h.ScriptDone());
  w.h.session().terminal_mode = call::kModePlain;
  // What DescribeFile sent is taken away first, so the check below can match only what the listing
  // shows.
  w.h.TakeReceived();
  ListingRun run;
  w.h.Expect("(M)ark or <ENTER>").Send("\r");
  EXPECT_TRUE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  // The file repeats the head on each line of a description; the listing shows it once and puts 33
  // blanks before the following lines.
  const std::string head = NameField("GAME.ZIP", false) + "     2048  12/18/26  ";
  EXPECT_TRUE(w.Saw(head + "Caf\x82 au lait \xC4 game\r\n" + std::string(33, ' ') + "second line\r\n" +
                    SeparatorLine() + "\r\n"));
}

}  // namespace
}  // namespace qo::files
