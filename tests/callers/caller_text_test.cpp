// The caller text form: the block as written, the reader's rules and edge cases,
// the import into a real file set (add, replace, the current caller), a round trip
// of a whole file set, and files of bad input that must store what they can and
// leave the file set sound.
#include "callers/caller_text.h"

#include <sys/stat.h>

#include <random>

#include "caller_screens_fixture.h"
#include "callers/caller_print.h"
#include "lock_holder.h"
#include "platform/printer.h"
#include "support/text.h"

namespace qo::callers::testing {
namespace {

// Feeds a text to the reader line by line without a file and collects the finished blocks. The
// split is at LF only, so a CR stays on the line and the reader has to cope with it.
std::vector<call::CallerRecord> ReadText(const std::string& text) {
  CallerTextReader reader;
  // The template for each block: fields that a block does not give keep these values, which is
  // where the level 5 and the 60 minutes expected below come from.
  reader.fresh = call::NewCallerRecord(5, 60);
  std::vector<call::CallerRecord> blocks;
  // The sink is handed a reference, so each record is copied into the vector.
  const CallerBlockSink keep = [&blocks](call::CallerRecord& r) { blocks.push_back(r); };
  size_t at = 0;
  for (;;) {
    const size_t lf = text.find('\n', at);
    // The rest after the last LF is fed as a line too. "A\nB" gives "A" and "B", so a final line
    // without a line end is not lost.
    FeedCallerTextLine(reader, text.substr(at, lf == std::string::npos ? std::string::npos : lf - at), keep);
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  // Delivers a block that is still open when the text ends; without this call the last caller of a
  // file with no END-CALLER would be missing.
  FinishCallerText(reader, keep);
  return blocks;
}

// Builds a record whose fields differ from one another and change with n, so that a swapped,
// dropped or shortened field shows up in a comparison.
call::CallerRecord FullRecord(const std::string& name, int n) {
  call::CallerRecord r = call::NewCallerRecord(10, 60);
  r.name = name;
  // A blank field is held as blanks to its full width, not as an empty string; the even numbers
  // cover that form.
  r.business = n % 2 ? "ACME WIDGETS" : std::string(30, ' ');
  r.address = std::to_string(n) + " OAK LANE";
  r.city = "SALEM";
  r.state = n % 3 ? "OREGON" : "KENT";
  r.zip = "97301";
  r.country = n % 3 ? "USA" : "ENGLAND";
  r.address_hidden = n % 2;
  r.home_phone = "555-01" + std::to_string(10 + n);
  r.home_phone_hidden = false;
  r.work_phone = "555-02" + std::to_string(10 + n);
  r.work_phone_hidden = n % 2;
  r.data_phone = "555-03" + std::to_string(10 + n);
  r.data_phone_hidden = true;
  r.password = "PASS" + std::to_string(n);
  // Gives both signs: -13 for 1, -6 for 2, and 1 or more from 3 on.
  r.security = static_cast<int16_t>(n * 7 - 20);
  r.ansi = n % 2;
  r.expert = n % 3 == 0;
  r.allowed_minutes = 90;
  r.used_minutes = static_cast<int16_t>(n);
  r.uploads = static_cast<int16_t>(n * 3);
  r.downloads = static_cast<int16_t>(n * 11);
  r.logons = static_cast<int16_t>(n * 5 + 1);
  r.last_msg_read = 100000 + n;
  r.user_flag = -n;
  r.bad_logons = static_cast<int16_t>(n % 4);
  r.protocol = static_cast<int16_t>(n % 5);
  // The day stays between 1 and 28, so it is valid in every month.
  r.last_on = {2026, static_cast<uint16_t>(1 + n % 12), static_cast<uint16_t>(1 + n % 28), 9, 30, 5};
  // Close to the top of the 32-bit range, so the text form must carry all ten digits.
  r.key_number = 2147483647 - n;
  return r;
}

TEST(CallerTextBlock, TagLinesHaveTheBracketInColumn26AndWidths) {
  call::CallerRecord r = FullRecord("JOHN SMITH", 1);
  // The second argument becomes the number in the BEGIN line; it is not taken from the record.
  const std::string block = CallerTextBlock(r, 7);
  EXPECT_EQ(block.substr(0, 16), "BEGIN-CALLER-7\r\n");
  EXPECT_NE(block.find("\r\n   NAME                  [JOHN SMITH               ]\r\n"), std::string::npos) << block;
  // 1 * 7 - 20 is -13, padded with blanks to the five columns of this tag.
  EXPECT_NE(block.find("\r\n   SECURITY              [-13  ]\r\n"), std::string::npos);
  EXPECT_NE(block.find("\r\n   LASTMSGREAD           [100001    ]\r\n"), std::string::npos);
  // The tags say show where the fields say hidden, so the value is turned round: a hidden address
  // is N, a visible home phone Y.
  EXPECT_NE(block.find("\r\n   SHOWADDRESS           [N]\r\n"), std::string::npos);  // hidden
  EXPECT_NE(block.find("\r\n   SHOWHOMEPHONE         [Y]\r\n"), std::string::npos);
  EXPECT_NE(block.find("\r\n   ANSI                  [Y]\r\n"), std::string::npos);
  EXPECT_NE(block.find("\r\n   DATESEC               [5         ]\r\n"), std::string::npos);
  EXPECT_EQ(block.substr(block.size() - 17), "]\r\nEND-CALLER\r\n\r\n");
  // The BEGIN line, the END line and the blank line after it account for three of the 37, which
  // leaves 34 lines between BEGIN and END.
  EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), 37);
  // A value longer than its width is written whole.
  r.city = std::string(40, 'X');
  // The writer pads but does not cut; the cut to the field's width is made on reading.
  EXPECT_NE(CallerTextBlock(r, 1).find("[" + std::string(40, 'X') + "]"), std::string::npos);
}

TEST(CallerTextReader, EdgeCases) {
  // The first three lines stand before any BEGIN-CALLER and must give no record, not even at their
  // END-CALLER. The blocks after that mix CR LF with bare LF, upper with lower case, and padded
  // with tight brackets.
  const std::string text =
      "junk before\r\n   NAME [IGNORED ONE]\r\nEND-CALLER\r\n"
      "BEGIN-CALLER-1\r\n"
      "   name                  [john smith               ]\r\n"
      "   BUSINESS              [                              ]\r\n"
      "   HOMEPHONE             [  555-1234  ]\r\n"
      "   SECURITY              [40000]\r\n"
      "   ALLOWEDMINS           [123456]\r\n"
      "   LOGONS                [abc]\r\n"
      "   UPLOADS               [-12]\r\n"
      "   LASTMSGREAD           [2147483648]\r\n"
      "   USERFLAG              [2147483647]\r\n"
      "   DATEYEAR              [70000]\r\n"
      "   SHOWADDRESS           [Y]\r\n"
      "   SHOWHOMEPHONE         [x]\r\n"
      "   ANSI                  [y]\r\n"
      "   NO BRACKET HERE\r\n"
      "   UNKNOWN               [1]\r\n"
      "END-CALLER\r\n"
      "BEGIN-CALLERWHATEVER\n"
      "   NAME [MARY JONES]\n"
      "   SECURITY [ABC]\n"
      "   WORKPHONE [555-9999]\n"
      "BEGIN-CALLER-3\n"  // the block above had no END-CALLER
      "   NAME [ANN LEE]\n"
      "   HOMEPHONE [555-7777]";  // the file ends without END-CALLER
  const std::vector<call::CallerRecord> blocks = ReadText(text);
  // Each block is closed in another way: the first by END-CALLER, the second by the next BEGIN,
  // the third by the end of the text.
  ASSERT_EQ(blocks.size(), 3u);
  const call::CallerRecord& john = blocks[0];
  EXPECT_EQ(john.name, "JOHN SMITH");
  EXPECT_EQ(john.business, std::string(30, ' '));  // 30 blanks kept, not emptied
  EXPECT_EQ(john.home_phone, "555-1234");
  EXPECT_EQ(john.work_phone, "555-1234");  // no WORKPHONE / DATAPHONE: the home phone
  EXPECT_EQ(john.data_phone, "555-1234");
  EXPECT_EQ(john.security, -1);        // five digits above 32767
  // The six digits of 123456 are not cut to five; the line is passed over and the template's 60
  // stays.
  EXPECT_EQ(john.allowed_minutes, 60); // longer than five
  EXPECT_EQ(john.logons, 0);           // letters
  EXPECT_EQ(john.uploads, -12);
  // 2147483648 is one more than a signed 32-bit number holds and gives 0, while 2147483647 on the
  // next line is the largest that is kept.
  EXPECT_EQ(john.last_msg_read, 0);
  EXPECT_EQ(john.user_flag, 2147483647);
  // 70000 is above 65535; it becomes 0 instead of wrapping round to 4464.
  EXPECT_EQ(john.last_on.year, 0);     // does not fit the 16-bit word
  EXPECT_FALSE(john.address_hidden);
  EXPECT_FALSE(john.home_phone_hidden);  // anything but N shows
  EXPECT_TRUE(john.ansi);                // upper-cased first
  EXPECT_TRUE(john.work_phone_hidden);   // untouched: a new record's
  // No PASSWORD line, so the field keeps the new record's twelve blanks.
  EXPECT_EQ(john.password, std::string(12, ' '));
  // A level that is too high must not fall back to the new caller's 5, as a missing SECURITY line
  // does.
  EXPECT_EQ(john.security == 5, false);

  const call::CallerRecord& mary = blocks[1];
  EXPECT_EQ(mary.name, "MARY JONES");
  EXPECT_EQ(mary.security, 0);  // letters give 0
  EXPECT_EQ(mary.work_phone, "555-9999");
  EXPECT_EQ(mary.data_phone, std::string(25, ' '));  // the home phone, itself blank
  EXPECT_EQ(blocks[2].name, "ANN LEE");
  EXPECT_EQ(blocks[2].security, 5);  // no SECURITY line: the new caller's level
  EXPECT_EQ(blocks[2].data_phone, "555-7777");
}

// Cut to 80 characters, the NAME line keeps 9 for the tag and bracket and 71 of the name, and
// loses its closing bracket. The value must be read all the same and then cut to 25.
TEST(CallerTextReader, LongValuesAreCutToTheirFieldAndLinesTo80) {
  const std::string text = "BEGIN-CALLER\n   NAME [" + std::string(10'000, 'n') + "]\n   CITY [ " +
                           std::string(30, 'c') + "]\n   ZIP [12345678901234]\nEND-CALLER\n";
  const std::vector<call::CallerRecord> blocks = ReadText(text);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].name, std::string(25, 'N'));
  // The order matters: cutting the 31 characters first and stripping the leading blank afterwards
  // would leave only 24.
  EXPECT_EQ(blocks[0].city, std::string(25, 'C'));  // stripped, then cut to 25
  EXPECT_EQ(blocks[0].zip, "1234567890");
}

class CallerImport : public ScreensTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only the most derived SetUp, so the base must be called here, and before
    // the store is opened in the surroundings it prepares.
    ScreensTest::SetUp();
    OpenStore();
  }
  std::string WriteFile(const std::string& name, const std::string& text) { return dir().Write(name, text); }
};

// The names in the file are in mixed case; they must be upper-cased before the lookup, or John
// Smith would be added as a second caller.
TEST_F(CallerImport, AddsNewCallersAndReplacesKnownOnes) {
  const int32_t john = AddCaller("JOHN SMITH");
  WriteFile("IN.TXT",
            "BEGIN-CALLER-9\r\n   NAME [John Smith]\r\n   CITY [Boston]\r\n   HOMEPHONE [1]\r\n"
            "   UPLOADS [42]\r\nEND-CALLER\r\n\r\n"
            "BEGIN-CALLER-10\r\n   NAME [Mary Jones]\r\n   STATE [Kent]\r\nEND-CALLER\r\n");
  EXPECT_TRUE(Asc2Usrs("IN.TXT"));
  const call::CallerRecord replaced = Stored("JOHN SMITH");
  EXPECT_EQ(replaced.city, "BOSTON");
  EXPECT_EQ(replaced.uploads, 42);
  EXPECT_EQ(replaced.password, std::string(12, ' '));  // the block replaces the record whole
  int32_t reference = 0;
  // Key 1 is the last name followed by the first. It must still lead to the old record number,
  // which shows that the record was rewritten in place and not removed and added again.
  EXPECT_TRUE(UsrFindKey(1, &reference, "SMITHJOHN"));
  EXPECT_EQ(reference, john);
  EXPECT_EQ(Stored("MARY JONES").state, "KENT");
  // One block replaced a record and one added a record, so the count goes from 1 to 2.
  EXPECT_EQ(UsrUsedRecs(), 2);
  ExpectDatabaseClean();
}

TEST_F(CallerImport, TheCurrentCallersBlockReplacesTheSessionCopyAndIsSaved) {
  AddCaller("JOHN SMITH");
  h_.session().caller = Stored("JOHN SMITH");
  h_.session().new_caller = false;
  // Set in the session only. The block says 3 and the session 17, so the stored value tells which
  // of them the save used.
  h_.session().caller.used_minutes = 17;
  // There is no END-CALLER, so this block is stored only if the import also finishes an open block
  // at the end of the file.
  WriteFile("IN.TXT", "BEGIN-CALLER\n NAME [JOHN SMITH]\n CITY [PARIS]\n USEDMINS [3]\n");
  EXPECT_TRUE(Asc2Usrs("IN.TXT"));
  EXPECT_EQ(h_.session().caller.city, "PARIS");
  const call::CallerRecord stored = Stored("JOHN SMITH");
  EXPECT_EQ(stored.city, "PARIS");
  EXPECT_EQ(stored.used_minutes, 17);        // the session's minutes
  EXPECT_EQ(stored.last_on.year, 2026);      // saved as the current caller: last on now
  ExpectDatabaseClean();
}

TEST_F(CallerImport, MissingFileIsLoggedAndBusySetShowsUF0) {
  // A missing file is reported in the log without a question to the caller, so no answer is
  // scripted here.
  EXPECT_FALSE(Asc2Usrs("NOPE.TXT"));
  EXPECT_NE(Log().find("*** NOPE.TXT not found - Asc2Usrs() ABORTED! ***"), std::string::npos) << Log();

  WriteFile("IN.TXT", "BEGIN-CALLER\n NAME [MARY JONES]\n");
  // Held by a second process; the import must then give up after the N and leave the set as it
  // was, with no records.
  LockHolder holder(call::CallerFileSetPath(DataPath()));
  ASSERT_TRUE(holder.locked());
  Answer("Try again? ", "N");
  Answer("Press ENTER", "\r");
  EXPECT_FALSE(Asc2Usrs("IN.TXT"));
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("The file is busy (UF0) - operation aborted!"), std::string::npos);
  holder.Release();
  EXPECT_EQ(UsrUsedRecs(), 0);
}

TEST_F(CallerImport, RoundTripOfAWholeFileSetIsByteForByte) {
  std::vector<call::CallerRecord> originals;
  for (int n = 1; n <= 40; ++n) {
    // The 40 callers share seven last names, NUMBER0 to NUMBER6, so the name keys differ by the
    // first name alone in many places.
    call::CallerRecord r = FullRecord("CALLER" + std::to_string(n) + " NUMBER" + std::to_string(n % 7), n);
    // The record and its keys are written under one lock, so that no other node sees a record
    // without its keys.
    ASSERT_TRUE(UsrLock());
    const int32_t ref = UsrAddRec(r);
    ASSERT_EQ(AddCallerKeys(r, ref), 0);
    UsrFlushAndUnlock();
    originals.push_back(r);
  }
  // One marked deleted: exported and imported all the same, without the mark.
  call::CallerRecord marked = originals[3];
  int32_t marked_ref = 0;
  // The lookup supplies the record number that the marking needs, and the record as it is stored.
  ASSERT_TRUE(FindCallerByName(marked, &marked_ref));
  ASSERT_TRUE(SetCallerDeleted(true, marked, marked_ref));

  const std::string exported = dir().Join("ALL.TXT");
  EXPECT_EQ(ExportCallerText(exported), 40);
  struct stat st {};
  ASSERT_EQ(stat(exported.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds passwords
  // The first set has to be closed before the data path is changed, so that the next OpenStore
  // opens the set in the new directory.
  CloseDatabases();

  test::TempDir other;
  config::CurrentSettings().data_path = other.path();
  OpenStore();
  ImportResult result = ImportCallerText(exported, "ALL.TXT");
  EXPECT_TRUE(result.read);
  // The second set starts empty, so each block must count as added; a smaller number would mean a
  // lost or replaced caller.
  EXPECT_EQ(result.added, 40);
  for (const call::CallerRecord& original : originals) {
    // Only the name matters for the lookup; a hit loads the stored record over the rest of the
    // copy.
    call::CallerRecord found = original;
    ASSERT_TRUE(FindCallerByName(found)) << original.name;
    // Comparing the encoded bytes covers all stored fields at once, including the padding of the
    // text fields.
    call::CallerBytes want = call::EncodeCallerRecord(original);
    call::CallerBytes got = call::EncodeCallerRecord(found);
    // The changed date (295..306) and the deleted flag (307) are not carried.
    for (size_t i = 295; i <= 307; ++i) want[i] = got[i] = 0;
    EXPECT_EQ(want, got) << original.name;
  }
  bool clean = false;
  EXPECT_TRUE(CheckCallerDatabase(other.path(), &clean).size() > 0 && clean);
}

TEST_F(CallerImport, BadInputNeverCrashesStoresWhatItCanAndLeavesTheSetSound) {
  // With a fixed seed the noise is the same in each run, so a failure can be repeated.
  std::mt19937 random(1234);
  std::string noise(200'000, '\0');
  // All byte values can occur, NUL and LF among them, so the noise falls into lines of uneven
  // length.
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  // Random bytes with a few real blocks buried among them.
  std::string text = noise + "\nBEGIN-CALLER\n NAME [REAL ONE]\nEND-CALLER\n" + noise.substr(0, 5000) +
                     "\n" + std::string(10'000, 'B') + "\nBEGIN-CALLER-" + std::string(10'000, '7') +
                     "\n   NAME [" + std::string(10'000, 'Z') + "]\n   SECURITY [" + std::string(10'000, '9') +
                     "]\n   DATEYEAR [99999999999]\n   KEY [-2147483649]\nEND-CALLER\n"
                     "BEGIN-CALLER\n   NAME [" + std::string(25, ' ') + "]\nEND-CALLER\n";
  WriteFile("BAD.TXT", text);
  // Unreadable lines are no failure: the import returns true as long as the file could be read and
  // its blocks stored.
  EXPECT_TRUE(Asc2Usrs("BAD.TXT"));
  EXPECT_EQ(Stored("REAL ONE").name, "REAL ONE");
  // The 10,000 letters are cut to the 25 of the name field, and the record must be found under
  // that cut name.
  const call::CallerRecord long_one = Stored(std::string(25, 'Z'));
  EXPECT_EQ(long_one.security, -1);
  EXPECT_EQ(long_one.last_on.year, 0);
  ExpectDatabaseClean();

  // 100,000 blocks over 300 names: most replace an earlier one.
  std::string many;
  many.reserve(100'000 * 40);
  // The name repeats every 300 blocks and the uploads every 1,000. Block 99,899 is 332 * 300 +
  // 299, so it is the last for N299, and its uploads are 899.
  for (int i = 0; i < 100'000; ++i)
    many += "BEGIN-CALLER\n NAME [N" + std::to_string(i % 300) + " X]\n UPLOADS [" + std::to_string(i % 1000) +
            "]\nEND-CALLER\n";
  WriteFile("MANY.TXT", many);
  EXPECT_TRUE(Asc2Usrs("MANY.TXT"));
  EXPECT_EQ(Stored("N299 X").uploads, 899);  // the last block of that name (99,899) wins
  ExpectDatabaseClean();
}

TEST_F(CallerImport, PrintWritesListAnewAndAppendsOneRecordToPrn) {
  // With 0 the print goes to files in the data directory and not to a printer port.
  config::CurrentSettings().lpt = 0;
  AddCaller("JOHN SMITH");
  AddCaller("MARY JONES");
  // Lower-case x does not occur in the new listing, so a single one found later would mean that
  // old text was left behind.
  dir().Write("CALLERS1.LST", std::string(5000, 'x'));  // an old listing, replaced
  Answer("Print the Caller Database? ", "Y");
  Answer("Press ENTER to continue", "\r");
  EXPECT_TRUE(PrintCallers(true));
  EXPECT_TRUE(AllAnswered());
  const std::string list = dir().Read("CALLERS1.LST");
  EXPECT_EQ(list.find('x'), std::string::npos);
  EXPECT_EQ(Count(list, "BEGIN-CALLER-"), 2u);
  EXPECT_LT(list.find("MARY JONES"), list.find("JOHN SMITH"));  // name-key order: JONESMARY first
  call::CallerRecord john = Stored("JOHN SMITH");
  EXPECT_TRUE(PrintOneCaller(john, 1));
  // The second call must add to the file and not replace it, hence the two blocks counted below.
  // The 1 passed here is the number in their BEGIN line.
  EXPECT_TRUE(PrintOneCaller(john, 1));
  EXPECT_EQ(Count(dir().Read("CALLERS1.PRN"), "BEGIN-CALLER-1\r\n"), 2u);
  struct stat st {};
  ASSERT_EQ(stat(dir().Join("CALLERS1.PRN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CallerImport, PrintWithoutPromptNeedsAReadyPrinterAndAnEmptyBaseIsNoFailure) {
  config::CurrentSettings().lpt = 2;
  // A machine may have a ready printer on this port, so the refusal is tested only where there is
  // none.
  if (platform::PrinterStatus(2) != platform::kPrinterReady) {
    EXPECT_FALSE(PrintCallers(false));
    EXPECT_NE(Sent().find("Printer Not Available"), std::string::npos);
  }
  config::CurrentSettings().lpt = 0;
  Answer("Press ENTER", "\r");
  // With false the question is skipped, and only the ENTER at the end is scripted. An empty
  // database also ends the walk at once, which must not be mistaken for a lock that could not be
  // had.
  EXPECT_TRUE(PrintCallers(false));  // nothing to print is not a busy file
  EXPECT_TRUE(AllAnswered());
  EXPECT_EQ(Sent().find("The file is busy"), std::string::npos);
  EXPECT_EQ(dir().Read("CALLERS1.LST"), "");
}

}  // namespace
}  // namespace qo::callers::testing
