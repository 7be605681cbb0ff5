// The description-line format and what readers take from a line; the streaming
// reader on bad files; the small formatting helpers of the listings.
#include <gtest/gtest.h>

#include "file_world.h"
#include "files/description_lines.h"
#include "files/descriptions.h"
#include "files/file_search.h"
#include "files/listing.h"
#include "harness/temp_dir.h"

namespace qo::files {
namespace {

// The field is 12 columns wide: 8 for the name, padded on the right, and the rest for the
// extension, which is pushed to the right edge. A.C therefore becomes "A", ten blanks and "C".
// With ac_files set the dot stays and the blanks follow the whole name.
TEST(DescriptionLines, NameFieldKeepsTheNameColumns) {
  struct Case {
    const char* name;
    bool ac_files;
    const char* field;
  } cases[] = {
      {"GAME.ZIP", false, "GAME     ZIP"}, {"A.C", false, "A          C"},  {"README", false, "README      "},
      {"GAME.ZIP", true, "GAME.ZIP    "},  {"LONGNAME.Z", false, "LONGNAME   Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameField(c.name, c.ac_files), c.field) << c.name;
}

TEST(DescriptionLines, ReadersKnowEntriesSeparatorsAndDates) {
  const std::string entry = testing::Entry("GAME.ZIP", 1234, "12/18/26", "A game");
  // An entry's head takes 33 columns: 12 for the name, 9 for the size, two blanks, 8 for the date
  // and two blanks. "A game" adds 6.
  ASSERT_EQ(entry.size(), 33u + 6u);
  EXPECT_TRUE(IsEntryLine(entry));
  // The number is year, month, day, so that later dates compare greater: 12/18/26 gives 261218. A
  // date that cannot be read gives -1.
  EXPECT_EQ(DateNumber(entry), 261218);
  EXPECT_EQ(NameKey(entry), "GAME     ZIP");
  // A leading star marks an entry for the SysOp only and is not part of the name.
  EXPECT_EQ(NameKey("*" + entry.substr(0, 12) + " rest"), "GAME     ZIP");
  EXPECT_TRUE(IsEntryLine(testing::Entry("A.B", 1, "12-18-26", "dashes")));
  EXPECT_EQ(DateNumber(testing::Entry("A.B", 1, "1x/18/26", "x")), -1);
  EXPECT_EQ(DateNumber("short"), -1);
  EXPECT_FALSE(IsEntryLine("A heading of some kind"));
  EXPECT_TRUE(IsSeparatorLine(SeparatorLine()));
  EXPECT_EQ(SeparatorLine().size(), 79u);
  EXPECT_FALSE(IsSeparatorLine(std::string(9, kSingleLine)));
  EXPECT_EQ(DateNumberOf(2026, 1, 5), 260105);
  EXPECT_EQ(DateText(2026, 1, 5), "01/05/26");
}

TEST(DescriptionLines, ReaderSurvivesBadFiles) {
  test::TempDir dir;
  // The length is given because a plain C string would end at the zero byte.
  std::string nul_line("A\0B", 3);
  dir.Write("bad.bbs", "first\r\n" + std::string(5000, 'x') + "\r\n" + nul_line + "\nlast without end");
  DescriptionReader reader;
  ASSERT_TRUE(reader.Open(dir.Join("bad.bbs")));
  std::string line;
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(reader.Next(&line));
  // The other 4745 characters are dropped, not handed out as further lines, so the next read gives
  // the line after it.
  EXPECT_EQ(line, std::string(255, 'x'));  // a long line keeps its first 255
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line, nul_line);
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_EQ(line, "last without end");
  EXPECT_FALSE(reader.Next(&line));
  EXPECT_FALSE(reader.Open(dir.Join("missing.bbs")));
  EXPECT_FALSE(reader.Open(dir.path()));  // a directory is no description file
}

TEST(DescriptionLines, WrapCarriesTheLastWord) {
  struct Case {
    std::string line;
    std::string kept;
    std::string carried;
  } cases[] = {
      {std::string(46, 'w'), std::string(46, 'w'), ""},                                   // no blank: kept whole
      {"abcd " + std::string(41, 'w'), "abcd", std::string(35, 'w')},                     // cut to 35
      {std::string(40, 'a') + " word", std::string(40, 'a') + " word", ""},               // not full yet
      {std::string(30, 'a') + " " + std::string(10, 'b') + " tail", std::string(30, 'a') + " " + std::string(10, 'b'), "tail"},
      {" " + std::string(45, 'a'), " " + std::string(45, 'a'), ""},                       // blank at the first place
  };
  // Each case is copied, since WrapDescriptionLine shortens the line it is given.
  for (Case c : cases) {
    size_t erase = 0;
    const std::string carried = WrapDescriptionLine(c.line, &erase);
    EXPECT_EQ(c.line, c.kept);
    EXPECT_EQ(carried, c.carried);
    // The count to rub out covers the carried word without the blank before it: 4 for "tail".
    EXPECT_EQ(erase, carried.size());
  }
}

TEST(DescriptionLines, ScanAndProgramItems) {
  // A scan item fills 20 columns: "[3]" 3, the filler 2, the name 8 and 7 blanks. A star before
  // the name is dropped.
  EXPECT_EQ(FormatScanItem("GAME     ZIP ", 3, false), "[3]\xFA\xFAGAME.ZIP       ");
  EXPECT_EQ(FormatScanItem("*A          C", 12, true), "[12]--A.C           ");
  EXPECT_EQ(FormatScanItem("README       ", 1, true).size(), 20u);
  EXPECT_EQ(ProgramItem("GAME.ZIP", false, 0, true), "GAME.ZIP.........1K");
  // Sizes round up to whole K, so 1025 bytes show as 2K, and an empty file still shows 1K. The
  // literal is split because the hex escape would otherwise swallow the digit 2.
  EXPECT_EQ(ProgramItem("GAME.ZIP", false, 1025, false), "GAME.ZIP\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA\xFA" "2K");
  EXPECT_EQ(ProgramItem("SUB", true, 0, false), "[SUB]              ");
}

}  // namespace
}  // namespace qo::files
