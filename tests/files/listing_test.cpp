// The file listing, the new-file scan and the text search as callers see them:
// multi-line entries, new-files mode around the previous call's day, SysOp-only
// entries, page prompts with marking and stopping, the scan's four items a line,
// the search by name in both name forms, and description files that are not what
// they should be.
#include <gtest/gtest.h>

#include "file_world.h"
#include "files/listing.h"

namespace qo::files {
namespace {

using testing::Entry;
using testing::FileWorld;

// Kept as one text so the same row both goes into the description files and is counted in what the
// caller received.
const std::string kSep = SeparatorLine();

// One area in small: NEW.ZIP repeats its name on three dated lines, so they form one entry, and
// the "   |" rows carry no date and belong to the entry above. The doubled separator and the
// undated title give the new-files mode something to drop, and HIDDEN.ZIP has the newest date, so
// a listing that shows it to an ordinary caller is caught at once.
std::vector<std::string> GamesLines() {
  return {
      "Games of the month",
      Entry("NEW.ZIP", 100, "12/17/26", "New one, line one"),
      Entry("NEW.ZIP", 100, "12/17/26", "line two"),
      Entry("NEW.ZIP", 100, "12/17/26", "line three"),
      "   | an undated continuation",
      kSep,
      kSep,
      Entry("OLD.ZIP", 200, "01/02/25", "An old one"),
      "   | old continuation",
      kSep,
      Entry("HIDDEN.ZIP", 300, "12/18/26", "for the SysOp", true),
  };
}

// No filter is set in the default ListingRun, so the title, the old entry and each separator come
// out. The return value tells whether the caller let the listing run to its end, which is true
// here after ENTER at the closing prompt.
TEST(ListDirectory, AllFilesShowsEveryLineWithTheHeaderBlankedOnContinuations) {
  FileWorld w;
  w.Describe(w.games, GamesLines());
  ListingRun run;
  w.h.Expect("(M)ark or <ENTER>").Send("\r");
  EXPECT_TRUE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.Saw("\x1b[1;35;40m\r\n" + std::string(79, kDoubleLine) + "\r\n\r\n"));
  EXPECT_TRUE(w.Saw(testing::kBoldGreen + "Files found in the " + testing::kBoldCyan + "[1] " + testing::kBoldGreen +
                    "\"\x1b[1;37;40mGAMES" + testing::kBoldGreen + "\" Directory\r\n"));
  const std::string first = Entry("NEW.ZIP", 100, "12/17/26", "New one, line one");
  // The cuts follow the layout Entry writes: 12 columns of name, 11 for the gap, the size and two
  // blanks, 10 for the date and two blanks, so the text starts at offset 12 + 11 + 10 = 33.
  // Continuations therefore get 33 blanks in place of the repeated header and stay aligned with
  // the first line's text.
  EXPECT_TRUE(w.Saw(testing::kGreen + first.substr(0, 12) + testing::kRed + first.substr(12, 11) +
                    "\x1b[0;35;40m" + first.substr(23, 10) + testing::kCyan + "New one, line one\r\n" +
                    testing::kCyan + std::string(33, ' ') + "line two\r\n" + testing::kCyan + std::string(33, ' ') +
                    "line three\r\n"));
  // Two separators after NEW.ZIP and one after OLD.ZIP: listing all files does not merge
  // neighbours, unlike the new-files mode.
  EXPECT_EQ(w.Count(kSep), 3u);
  EXPECT_TRUE(w.Saw(testing::kWhite + "Games of the month\r\n"));
  EXPECT_FALSE(w.Saw("HIDDEN"));
}

TEST(ListDirectory, NewFilesFromThePreviousCallsDayOnWithOneSeparator) {
  FileWorld w;
  w.h.session().terminal_mode = call::kModePlain;
  w.Describe(w.games, GamesLines());
  // The date is a year-month-day number, so 12/17/26 becomes 261217 and compares in calendar
  // order. An entry of that same day still counts as new.
  ListingRun run{true, 261217, false};
  w.h.Expect("(M)ark or <ENTER>").Send("\r");
  EXPECT_TRUE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  EXPECT_TRUE(run.anything_found);
  EXPECT_TRUE(w.Saw("Directory\r\n\r\n" + Entry("NEW.ZIP", 100, "12/17/26", "New one, line one") + "\r\n" +
                    std::string(33, ' ') + "line two\r\n" + std::string(33, ' ') + "line three\r\n" +
                    "   | an undated continuation\r\n" + kSep + "\r\n"));
  // Of the three separators in the file, the doubled pair shrinks to one and the one after OLD.ZIP
  // goes with its skipped entry.
  EXPECT_EQ(w.Count(kSep), 1u);
  EXPECT_FALSE(w.Saw("OLD.ZIP"));
  EXPECT_FALSE(w.Saw("old continuation"));
  EXPECT_FALSE(w.Saw("Games of the month"));

  // One day later NEW.ZIP drops out. HIDDEN.ZIP is dated 12/18/26 and would pass the date test,
  // but an entry the caller may not see must not set anything_found. No closing prompt is
  // scripted, as nothing was listed.
  ListingRun later{true, 261218, false};
  EXPECT_TRUE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, later));
  EXPECT_FALSE(later.anything_found);
}

TEST(ListDirectory, TheSysopSeesHisEntriesInWhite) {
  FileWorld w;
  w.h.session().sysop_rights = true;
  w.Describe(w.games, GamesLines());
  ListingRun run;
  w.h.Expect("(M)ark or <ENTER>").Send("\r");
  EXPECT_TRUE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  // The whole line is one colour, star included, instead of the separate colours for name, size
  // and date.
  EXPECT_TRUE(w.Saw(testing::kWhite + Entry("HIDDEN.ZIP", 300, "12/18/26", "for the SysOp", true) + "\r\n"));
}

// Names differ and each file takes one row, so the page on which a file appears can be counted.
// The shared date is 12/17/26.
std::vector<std::string> ManyFiles(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back(Entry("F" + std::to_string(i) + ".ZIP", i + 1, "12/17/26", "file"));
  return lines;
}

TEST(ListDirectory, PagePromptsMarkAndStop) {
  FileWorld w;
  w.Describe(w.games, ManyFiles(60));
  // F1.ZIP is the one listed name that gets a real file, so marking it succeeds while NOPE.ZIP is
  // refused.
  FileWorld::WriteFile(w.games + "/F1.ZIP", "x");
  std::filesystem::current_path(w.games);
  ListingRun run;
  // The heading counts 6 lines: the prompt comes after the 15th file.
  w.h.Expect("-press (M)ark, (S)top, or <ENTER>").Send("m");
  w.h.Expect("(1)  Enter filename to mark: ").Send("f1.zip\r");
  w.h.Expect("(2)  Enter filename to mark: ").Send("NOPE.ZIP\r");
  // A refused name does not use up its number: the next answer still becomes the second mark, and
  // the prompt after it says (3). "*.TXT" is accepted although the area holds no such file, so a
  // wildcard is not checked against the disk. An empty answer ends marking and brings the page
  // prompt back.
  w.h.Expect("* Cannot Find File *").Send("*.TXT\r");
  w.h.Expect("(3)  Enter filename to mark: ").Send("\r");
  w.h.Expect("-press (M)ark, (S)top, or <ENTER>").Send("s");
  EXPECT_FALSE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_EQ(w.h.session().marked_files, (std::vector<std::string>{"F1.ZIP", "*.TXT"}));
  EXPECT_TRUE(w.Saw(testing::kRed + "* Cannot Find File *\r\n"));
  EXPECT_FALSE(w.Saw("F14.ZIP"));
  EXPECT_TRUE(w.Saw("F13 "));
  EXPECT_FALSE(w.Saw("(M)ark or <ENTER>"));  // no final prompt after a stop
}

TEST(ListDirectory, TenMarkedFilesLeaveOnlyStopAndEnter) {
  FileWorld w;
  w.Describe(w.games, ManyFiles(20));
  // Ten entries fill the marking list, whatever they are. The closing prompt offers nothing but
  // marking, so it is left out too and the script needs no answer for it.
  w.h.session().marked_files.assign(10, "*.ZIP");
  ListingRun run;
  w.h.Expect("-press (S)top, or <ENTER>").Send("m\r");  // M is not taken
  EXPECT_TRUE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_FALSE(w.Saw("(M)ark"));
  EXPECT_TRUE(w.Saw("F19 "));
}

TEST(ListDirectory, PagePauseOffListsToTheEndAndSStops) {
  FileWorld w;
  w.Describe(w.games, ManyFiles(200));
  w.h.session().page_pause = false;
  // A full marking list keeps the closing prompt away, so the listing can finish without a
  // scripted answer.
  w.h.session().marked_files.assign(10, "*.ZIP");
  ListingRun run;
  EXPECT_TRUE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  EXPECT_TRUE(w.Saw("F199 "));
  w.h.TakeReceived();
  // The key is waiting before the second listing starts. With page pauses off there is no prompt
  // to answer, so it must be picked up while lines are going out.
  w.h.CallerSends("s");
  EXPECT_FALSE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  EXPECT_EQ(w.h.TakeReceived().find("F199 "), std::string::npos);
}

TEST(ListDirectory, BadDescriptionFilesStayWithinThePage) {
  FileWorld w;
  w.h.session().terminal_mode = call::kModePlain;
  // The explicit length 7 is needed because a plain C string would end at the NUL. The caller must
  // see blanks for the NUL and the escape character, so a file cannot clear his screen.
  std::string bad = std::string(5000, 'L') + "\r\n" + std::string("N\0L\x1b[2J", 7) + "\r\n";
  for (int i = 0; i < 100000; ++i) bad += "line\n";
  bad += "no line end";
  FileWorld::WriteFile(w.games + "/GAMES.BBS", bad);
  ListingRun run;
  // None of these lines is an entry, and the prompt expected here offers no (M)ark although
  // nothing has been marked yet.
  w.h.Expect("-press (S)top, or <ENTER>").Send("\r");
  w.h.Expect("-press (S)top, or <ENTER>").Send("S");
  EXPECT_FALSE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.Saw("\r\n" + std::string(79, 'L') + "\r\nN L [2J\r\n"));  // cut to a row, no control codes
  EXPECT_FALSE(w.Saw(std::string(80, 'L')));
  // An unreadable description file shows nothing at all.
  w.h.TakeReceived();
  std::filesystem::permissions(w.games + "/GAMES.BBS", std::filesystem::perms::none);
  // Root reads files whatever their permission bits say, so the check would fail there for no
  // fault of the listing. For other users the result is still true: a missing listing is not a
  // caller's stop.
  if (::geteuid() != 0) {
    EXPECT_TRUE(ListDirectory(w.games, w.games + "/GAMES.BBS", 1, run));
    EXPECT_TRUE(w.h.TakeReceived().empty());
  }
}

TEST(ListFiles, CurrentThenOtherDirectories) {
  FileWorld w;
  w.h.session().terminal_mode = call::kModePlain;
  // The day of the last call is what counts, not the hour: NEW.ZIP, dated that same day, is listed
  // although the call was at 9:00.
  w.h.session().caller.last_on = {2026, 12, 17, 9, 0, 0};
  w.Describe(w.games, GamesLines());
  w.Describe(w.utils, {Entry("TOOL.ZIP", 9, "12/18/26", "a tool")});
  std::filesystem::current_path(w.games);
  w.h.Expect("ll files? ").Send("n");
  w.h.Expect("(M)ark or <ENTER>").Send("\r");
  w.h.Expect("Search other directories also? ").Send("y");
  w.h.Expect("(M)ark or <ENTER>").Send("\r");
  w.h.Expect("Press ENTER").Send("\r");
  ListFiles();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_EQ(w.Count("Press (P) to Pause, (S) to Stop\r\n"), 2u);
  EXPECT_TRUE(w.Saw("Files found in the [1] \"GAMES\" Directory"));
  // The second area was added without a name, so the match ends at the opening quote.
  EXPECT_TRUE(w.Saw("Files found in the [2] \""));
  EXPECT_EQ(w.Count("Files found in the [1]"), 1u);  // the current directory is not listed twice
  EXPECT_TRUE(w.Saw("a tool"));
  EXPECT_FALSE(w.Saw("OLD.ZIP"));
  EXPECT_FALSE(w.Saw("No NEW files"));
}

TEST(ListFiles, NothingNewAnywhere) {
  FileWorld w;
  w.h.session().caller.last_on = {2026, 12, 19, 9, 0, 0};
  w.Describe(w.utils, {Entry("TOOL.ZIP", 9, "12/18/26", "a tool")});
  // ENTER alone means new files: TOOL.ZIP, a day older than the last call, stays unlisted and the
  // message below appears.
  w.h.Expect("ll files? ").Send("\r");
  w.h.Expect("Search other directories also? ").Send("Y");
  w.h.Expect("Press ENTER").Send("\r");
  ListFiles();
  EXPECT_TRUE(w.h.ScriptDone());
  EXPECT_TRUE(w.Saw("\r\n" + testing::kGreen + "No NEW files available\r\n"));
}

TEST(ScanNewFiles, FourToALineEachFileOnce) {
  FileWorld w;
  std::vector<std::string> lines = GamesLines();
  for (int i = 0; i < 4; ++i) lines.push_back(Entry("G" + std::to_string(i) + ".ZIP", 1, "12/18/26", "g"));
  w.Describe(w.games, lines);
  w.h.Expect("Press ENTER").Send("\r");
  ScanNewFiles(261217);
  EXPECT_TRUE(w.h.ScriptDone());
  const std::string dots = "\xFA\xFA";
  // Each item is 5 characters of number and dots plus a name padded to 15, so NEW.ZIP gets 8
  // blanks and G0.ZIP gets 9. Four padded items would fill all 80 columns; the fourth gets a line
  // end instead of padding. G3.ZIP, first on its line, keeps its blanks.
  EXPECT_TRUE(w.Saw("\x1b[1;32;40mChecking NEW files...\r\n\r\n" + testing::kMagenta +
                    "Press (S)top or (P)ause-23 Toggle\r\n\r\n" + testing::kWhite + "[1]" + dots + "NEW.ZIP" +
                    std::string(8, ' ') + "[1]" + dots + "G0.ZIP" + std::string(9, ' ') + "[1]" + dots + "G1.ZIP" +
                    std::string(9, ' ') + "[1]" + dots + "G2.ZIP\r\n[1]" + dots + "G3.ZIP" + std::string(9, ' ') +
                    testing::kCyan + "\r\n\r\nYou must (C)hange Directory\r\n to [n] before downloading\r\n\r\n"));
  EXPECT_FALSE(w.Saw("HIDDEN"));
}

// Two cases end in silence: a caller still at the new-user level and an empty directory table. In
// between, a caller at level 10 may enter the areas, which have no description files, and gets the
// message that nothing is new.
TEST(ScanNewFiles, NewCallersAndEmptyTablesGetNoScan) {
  FileWorld w;
  w.h.session().caller.security = w.h.settings().new_user_security;
  ScanNewFiles(0);
  EXPECT_TRUE(w.h.TakeReceived().empty());
  w.h.session().caller.security = 10;
  ScanNewFiles(991231);
  EXPECT_TRUE(w.Saw(testing::kGreen + "No NEW files available\r\n\r\n"));
  w.h.TakeReceived();
  w.h.settings().directories.count = 0;
  ScanNewFiles(0);
  EXPECT_TRUE(w.h.TakeReceived().empty());
}

TEST(ScanNewFiles, SStopsTheScan) {
  FileWorld w;
  w.Describe(w.games, ManyFiles(50));
  // The key is queued before the scan begins, and date 0 lets all 50 files through, so the missing
  // F49 is due to the stop and not to the filter.
  w.h.CallerSends("s");
  ScanNewFiles(0);
  EXPECT_TRUE(w.Saw("\r\n\r\n" + testing::kCyan + "New file scan aborted!\r\n\r\n"));
  EXPECT_FALSE(w.Saw("F49"));
}

TEST(SearchText, NameInEitherFormAndWordsOnly) {
  struct Case {
    bool ac_files;
    std::string typed;
    // Entry writes names with NameField's flag false, so a typed file name matches where ac_files
    // is false too, in either letter case, and misses where it is true. A plain word is found in
    // the description text.
    bool found;
  } cases[] = {{false, "game.zip", true}, {true, "GAME.ZIP", false}, {false, "rocket", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A fresh world for each case, so neither the settings nor the text received from the case
    // before can satisfy a check.
    FileWorld w;
    w.h.session().terminal_mode = call::kModePlain;
    w.h.settings().ac_files = c.ac_files;
    w.Describe(w.games, {Entry("GAME.ZIP", 1, "12/18/26", "Space game"), Entry("GAME.ZIP", 1, "12/18/26", "with a rocket"),
                         kSep, Entry("OTHER.ZIP", 1, "12/18/26", "other")});
    w.Describe(w.utils, {Entry("TOOL.ZIP", 1, "12/18/26", "a tool")});
    w.h.Expect("(no wildcards): ").Send(c.typed + "\r");
    if (c.found) w.h.Expect("(M)ark or <ENTER>").Send("\r");
    w.h.Expect("Press ENTER").Send("\r");
    SearchText();
    EXPECT_TRUE(w.h.ScriptDone());
    EXPECT_TRUE(w.Saw("Files found in the [2] \""));  // the heading of a directory without matches
    EXPECT_EQ(w.Saw("with a rocket"), c.found);
    // Lines are matched one by one. The file name stands on both GAME.ZIP lines, so both appear,
    // but "rocket" is on the second alone and the first line stays out.
    EXPECT_EQ(w.Saw("Space game"), c.found && c.typed != "rocket");
    if (c.found) {
      EXPECT_EQ(w.Count(kSep), 1u);
    }
    EXPECT_FALSE(w.Saw("other"));
  }
}

}  // namespace
}  // namespace qo::files

namespace qo::files {
namespace {

TEST(FormatDescriptionLine, ColoursByKindAndMode) {
  // The formatter takes no mode argument; it reads the modes from the session this world sets up,
  // so the world must exist before the first call.
  testing::FileWorld w;
  const std::string entry = testing::Entry("A.ZIP", 1, "12/18/26", "text");
  const std::string sep = SeparatorLine();
  const std::string doubled = std::string(10, kDoubleLine) + " heading";
  EXPECT_EQ(FormatDescriptionLine(sep), testing::kWhite + sep);
  EXPECT_EQ(FormatDescriptionLine(doubled), testing::kWhite + doubled);
  EXPECT_EQ(FormatDescriptionLine(std::string(33, ' ') + "more"), testing::kCyan + std::string(33, ' ') + "more");
  // An empty line gets no colour code either.
  EXPECT_EQ(FormatDescriptionLine(""), "");
  // Only the display mode changes here, so the colour codes stay while the line characters are
  // replaced. In the heading the ten leading characters change and its words do not.
  w.h.session().display_mode = call::kModeNaplps;  // line characters become dashes
  EXPECT_EQ(FormatDescriptionLine(sep), testing::kWhite + std::string(79, '-'));
  EXPECT_EQ(FormatDescriptionLine(doubled), testing::kWhite + std::string(10, '-') + " heading");
  // With both modes plain, the colour codes go and the separator keeps its line characters, since
  // the dashes belong to the display mode set above.
  w.h.session().terminal_mode = call::kModePlain;
  w.h.session().display_mode = call::kModePlain;
  EXPECT_EQ(FormatDescriptionLine(entry), entry);
  EXPECT_EQ(FormatDescriptionLine(sep), sep);
}

}  // namespace
}  // namespace qo::files
