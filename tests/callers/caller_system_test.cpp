// The caller system's SysOp operations: adding (the duplicate and the full-log
// refusals), compress under the maintenance guard, and the menu itself.
#include "callers/caller_system.h"

#include "call/flag_files.h"
#include "caller_screens_fixture.h"
#include "callers/induction.h"
#include "lock_holder.h"
#include "store/keyed_store.h"

namespace qo::callers::testing {
namespace {

using CallerSystemTest = ScreensTest;

// The name is typed in lower case and looked up in capitals, so the add must upper-case the entry
// before it stores the record and builds its keys.
TEST_F(CallerSystemTest, AddCallerStoresACompleteCallerWithEveryKey) {
  OpenStore();
  MakeSysop();
  AnswerForm(true, true, CompleteAnswers("mary jones"), "Y");
  // The qualifier is needed: plain AddCaller in these tests is the helper that takes a name and
  // returns the record number, and it hides the operation under test.
  EXPECT_TRUE(callers::AddCaller());
  EXPECT_TRUE(AllAnswered());
  const call::CallerRecord r = Stored("MARY JONES");
  EXPECT_EQ(r.city, "SALEM");
  EXPECT_EQ(r.password, "SECRET");
  EXPECT_EQ(r.work_phone, "555-1234");  // a new record's unset phones take the home phone
  EXPECT_EQ(r.data_phone, "555-1234");
  EXPECT_TRUE(r.home_phone_hidden);     // ENTER hides
  EXPECT_NE(r.changed.year, 0);
  ExpectDatabaseClean();
}

// The first pass meets a live record, the second the same record marked deleted. A deletion only
// marks the record and leaves its name taken until a compress removes it.
TEST_F(CallerSystemTest, AddingANameThatExistsIsRefusedDeletedOrNot) {
  OpenStore();
  MakeSysop();
  const int32_t john = AddCaller("JOHN SMITH");
  for (bool deleted : {false, true}) {
    if (deleted) {
      call::CallerRecord r = Stored("JOHN SMITH");
      ASSERT_TRUE(SetCallerDeleted(true, r, john));
    }
    // Counted after the marking, so an equal count at the end of the pass shows that the refused
    // add appended nothing.
    const int32_t used = UsrUsedRecs();
    AnswerForm(true, true, CompleteAnswers("John Smith"), "Y");
    Answer("Press ENTER to continue", "\r");
    EXPECT_FALSE(callers::AddCaller());
    EXPECT_TRUE(AllAnswered());
    EXPECT_NE(Sent().find("** Error Adding Caller \" JOHN SMITH\" - Duplicate Entry ***"), std::string::npos);
    EXPECT_EQ(UsrUsedRecs(), used);
    // The form's answers carry the password SECRET, so finding PW1 shows that the stored record
    // was not overwritten either.
    EXPECT_EQ(Stored("JOHN SMITH").password, "PW1");
    // The received text is emptied so that the second pass cannot find the message of the first.
    h_.TakeReceived();
  }
  ExpectDatabaseClean();
}

}  // namespace
}  // namespace qo::callers::testing

namespace qo::callers::testing {
namespace {

// Three records with one marked deleted: the compress returns the number removed, 1, and the used
// count falls from 3 to 2.
TEST_F(CallerSystemTest, CompressRemovesOnlyDeletedRecordsAndLeavesNoFlag) {
  OpenStore();
  MakeSysop();
  AddCaller("JOHN SMITH");
  const int32_t mary = AddCaller("MARY JONES");
  AddCaller("ANN LEE");
  call::CallerRecord r = Stored("MARY JONES");
  ASSERT_TRUE(SetCallerDeleted(true, r, mary));
  Answer("Do you wish to Remove Deleted callers? ", "Y");
  EXPECT_EQ(CompressCallers(true), 1);
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("Compressing caller database..."), std::string::npos);
  EXPECT_EQ(UsrUsedRecs(), 2);
  // The lookup goes by name alone, so an otherwise unset record is enough to ask for the removed
  // caller.
  call::CallerRecord gone;
  gone.name = "MARY JONES";
  EXPECT_FALSE(FindCallerByName(gone));
  Stored("JOHN SMITH");
  Stored("ANN LEE");
  EXPECT_FALSE(dir().Exists("COMPRES1.FLG"));
  ExpectDatabaseClean();

  Answer("Do you wish to Remove Deleted callers? ", "N");
  // Declining gives -1, not 0, so that a compress which did not run can be told from one that
  // found nothing to remove.
  EXPECT_EQ(CompressCallers(true), -1);
}

// The same flag file is present for both compress calls; only the network type changes between
// them, so it alone decides whether the other node blocks the work.
TEST_F(CallerSystemTest, CompressNeedsTheMaintenanceGuard) {
  OpenStore();
  MakeSysop();
  const int32_t john = AddCaller("JOHN SMITH");
  call::CallerRecord r = Stored("JOHN SMITH");
  ASSERT_TRUE(SetCallerDeleted(true, r, john));
  // The flag file by itself makes node 2 count as running; no second process is needed.
  dir().Write("NODE2.FLG", "NODE2 should be running.  If it is not, kill this file!\r\n");
  config::CurrentSettings().net_type = config::NetType::kNovell;
  // The question is asked before the guard refuses, so both the Y and the ENTER after the abort
  // message must be used up.
  Answer("Remove Deleted callers? ", "Y");
  Answer("Press ENTER", "\r");
  EXPECT_EQ(CompressCallers(true), -1);
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("NODE2 is running - operation aborted!"), std::string::npos);
  // The aborted compress must leave the record marked deleted in place, ready for the second call
  // to remove.
  EXPECT_EQ(UsrUsedRecs(), 1);
  // Without a network type the other node's flag does not matter.
  config::CurrentSettings().net_type = config::NetType::kNone;
  // With false no question is asked, hence no scripted answer. The only record goes, which also
  // checks that an emptied file set is still sound.
  EXPECT_EQ(CompressCallers(false), 1);
  EXPECT_EQ(UsrUsedRecs(), 0);
  ExpectDatabaseClean();
}

// The limit is compared with the records in use, not with the live callers: 2 records against a
// limit of 2 is full, although one is marked deleted.
TEST_F(CallerSystemTest, AddIsRefusedWhenTheLogIsFull) {
  OpenStore();
  MakeSysop();
  config::CurrentSettings().caller_recs = 2;
  config::CurrentSettings().sysop = "BIG BOSS";
  AddCaller("JOHN SMITH");
  const int32_t mary = AddCaller("MARY JONES");
  call::CallerRecord r = Stored("MARY JONES");
  ASSERT_TRUE(SetCallerDeleted(true, r, mary));  // still counts
  Answer("Press ENTER", "\r");
  EXPECT_FALSE(callers::AddCaller());
  EXPECT_NE(Sent().find("User Log is full, please notify BIG BOSS"), std::string::npos);
  EXPECT_NE(Log().find(">>>> Caller Database is FULL! <<<<"), std::string::npos);
  // The refusal has to come before the form, so the SysOp does not fill in a caller that cannot be
  // stored.
  EXPECT_EQ(Sent().find("ADD CALLER"), std::string::npos);
}

TEST_F(CallerSystemTest, MenuShowsCountsAndTheItemsTheCallerMayUse) {
  OpenStore();
  AddCaller("JOHN SMITH");
  config::CurrentSettings().sysop = "BIG BOSS";
  // A caller without rights: add and compress are listed but A is not a command
  // for them; delete, print and rebuild are not listed.
  Answer("Command: ", "aq");
  // Q returns false, back to the main menu, while G further down returns true. The a typed before
  // it is passed over without ending the prompt.
  EXPECT_FALSE(CallerSystem());
  EXPECT_TRUE(AllAnswered());
  std::string sent = h_.TakeReceived();
  EXPECT_NE(sent.find("There are 1 Known Callers"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Caller Records Available"), std::string::npos);
  EXPECT_NE(sent.find("SYStem OPerator - BIG BOSS"), std::string::npos);
  EXPECT_NE(sent.find("Pause is ON"), std::string::npos);
  EXPECT_NE(sent.find("(A)dd a Caller      (C)ompress Database (E)dit Caller Info  (G)oodbye log off\r\n"
                      "(I)nquire Personal  (L)ist Callers      (P)ause Toggle      (Q)uit to Main\r\n"
                      // the short last row is ended by the two line ends before the prompt
                      "(X)pert Mode        \r\n\r\nCommand: "),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("(D)elete By Record"), std::string::npos);
  EXPECT_EQ(sent.find("(S)end to Printer"), std::string::npos);
  EXPECT_EQ(sent.find("(R)ebuild Database"), std::string::npos);
  // The listed but barred A must not have opened the add form.
  EXPECT_EQ(sent.find("ADD CALLER"), std::string::npos);
  EXPECT_NE(Log().find("  Entered Caller System"), std::string::npos);

  MakeSysop();
  Answer("Command: ", "p");
  Answer("Pause is OFF (R/O)", "");
  Answer("Command: ", "g");
  EXPECT_TRUE(CallerSystem());  // G asks for the log-off
  sent = h_.TakeReceived();
  // One record is in use, so 499 is a limit of 500 less 1. The line is shown only after the caller
  // has been given SysOp rights.
  EXPECT_NE(sent.find("Caller Records Available (499)"), std::string::npos);
  // Four items to a line, 20 columns each.
  bool row_found = false;
  // Every row of the screen is tried, so the check does not depend on how far down the menu
  // starts.
  for (int row = 1; row <= 25; ++row)
    row_found |= h_.CallerRow(row).starts_with(
        "(G)oodbye log off   (I)nquire Personal  (L)ist Callers      (S)end to Printer   ");
  EXPECT_TRUE(row_found);
  EXPECT_NE(sent.find("(A)dd a Caller"), std::string::npos);
  // Twelve items fill three rows of four, and a full row ends its own line without trailing
  // blanks; the two line ends before the prompt then make three. The nine items above leave a
  // short row of one, padded to 20 columns, with just the two.
  EXPECT_NE(sent.find("(R)ebuild Database  (X)pert Mode\r\n\r\n\r\nCommand: "), std::string::npos) << sent;
}

// The letter carries the bright colour and the bracket after it returns to normal cyan, so each
// search string pins both the colour and the place where it stops.
TEST_F(CallerSystemTest, MenuLettersAreWhiteOnlyForTheSysopsOwnItems) {
  OpenStore();
  MakeSysop();
  h_.session().terminal_mode = call::kModeAnsi;
  Answer("Command: ", "q");
  EXPECT_FALSE(CallerSystem());
  const std::string sent = h_.TakeReceived();
  const std::string white = "\x1b[1;37;40m";
  const std::string cyan = "\x1b[1;36;40m";
  for (const char* letter : {"A", "C", "E", "G", "I", "L", "P", "Q", "X"})
    EXPECT_NE(sent.find(cyan + letter + "\x1b[0;36;40m)"), std::string::npos) << letter;
  // These are the three items that the menu test finds missing for a caller without rights.
  for (const char* letter : {"D", "S", "R"})
    EXPECT_NE(sent.find(white + letter + "\x1b[0;36;40m)"), std::string::npos) << letter;
}

TEST_F(CallerSystemTest, TimeLimitEndsTheCallerSystem) {
  OpenStore();
  // 30 minutes used of 30 allowed leaves none, so the limit is reached at once.
  h_.session().caller.allowed_minutes = 30;
  h_.session().caller.used_minutes = 30;
  config::CurrentSettings().no_timers = config::SingleLevel(32767);
  Answer("Command: ", "x");
  // Running out of time returns false, as Q does, and not the true that G gives.
  EXPECT_FALSE(CallerSystem());
  EXPECT_NE(Sent().find("You have exceeded todays time limit"), std::string::npos);
  EXPECT_NE(Log().find("  # Time Limit #"), std::string::npos);
  // The X given at the prompt is still carried out although the time is up.
  EXPECT_TRUE(h_.session().caller.expert);
}

TEST_F(CallerSystemTest, ASetBusyElsewhereGivesTheBusyReportAndStoresNothing) {
  OpenStore();
  MakeSysop();
  LockHolder holder(call::CallerFileSetPath(DataPath()));
  // The child process may fail to open or lock the set; without this check the test would go on
  // with no busy file to meet.
  ASSERT_TRUE(holder.locked());
  // Add: the records in use cannot be counted.
  Answer("Try again? ", "N");
  Answer("Press ENTER", "\r");
  EXPECT_FALSE(callers::AddCaller());
  EXPECT_NE(Sent().find("The file is busy (UF9) - operation aborted!"), std::string::npos);
  // The count fails before the form is drawn, so no entry is lost to the busy file.
  EXPECT_EQ(Sent().find("ADD CALLER"), std::string::npos);
  // Induction: the name lookup, then the farewell.
  h_.session().caller.name = "NEW GUY";
  call::CallerRecord record = h_.session().caller;
  Answer("Try again? ", "N");
  Answer("Press ENTER", "\r");
  EXPECT_FALSE(InductCaller(record));
  EXPECT_TRUE(AllAnswered());
  // The code in brackets differs from the UF9 above: it tells which operation met the lock.
  EXPECT_NE(Sent().find("The file is busy (UF20) - operation aborted!"), std::string::npos);
  EXPECT_NE(Sent().find("Thank you for calling ..."), std::string::npos);
  EXPECT_EQ(Sent().find("INDUCTION REQUIREMENT"), std::string::npos);
  // Release waits for the child to exit, so the lock is gone before the records are counted.
  holder.Release();
  EXPECT_EQ(UsrUsedRecs(), 0);
}

TEST_F(CallerSystemTest, MenuFileShowsInPlaceOfTheBuiltInMenu) {
  OpenStore();
  config::MenuFile entry;
  entry.file = "USERMENU";
  // The entry names the file without an extension, while the file written below has .T00.
  entry.levels = config::SingleLevel(0);
  config::CurrentSettings().user_menu.Add(entry);
  dir().Write("USERMENU.T00", "MY OWN CALLER MENU\r\n");
  Answer("Command: ", "Q");
  EXPECT_FALSE(CallerSystem());
  EXPECT_NE(Sent().find("MY OWN CALLER MENU"), std::string::npos) << Sent();
  // The file replaces the header and the item texts, but the prompt still lists the letters this
  // caller may use: nine, without D, R and S.
  EXPECT_NE(Sent().find("    A C E G I L P Q X \r\n\r\nCommand: "), std::string::npos);  // letters only
  EXPECT_EQ(Sent().find("SYStem OPerator"), std::string::npos);
  EXPECT_EQ(Sent().find("(E)dit Caller Info"), std::string::npos);
}

TEST_F(CallerSystemTest, RipMenuWritesNoItemsAndEndsWithTheRipReset) {
  OpenStore();
  h_.session().terminal_mode = call::kModeRip;
  Answer("Command: ", "q");
  EXPECT_FALSE(CallerSystem());
  // Even the line with the number of callers is left out in this mode, not just the items.
  EXPECT_EQ(Sent().find("Known Callers"), std::string::npos);
  EXPECT_NE(Sent().find("Command: !|*\r\n"), std::string::npos);  // no echo, then the RIP reset
}

}  // namespace
}  // namespace qo::callers::testing
