// The caller form and the edit and inquire screens around it: ENTER keeps, NONE
// empties, the completeness rule against the three save answers, the SysOp's
// number fields, and what a caller without SysOp rights may see and edit.
#include "callers/caller_browse.h"
#include "callers/caller_form.h"
#include "callers/caller_system.h"

#include "caller_screens_fixture.h"

namespace qo::callers::testing {
namespace {

using CallerFormTest = ScreensTest;

// Encodes the record to its stored bytes and zeroes the twelve at offsets 295 to 306, where the
// changed date lies. Two records then compare equal when they differ in that date alone, and a
// difference in another encoded byte still shows.
call::CallerBytes WithoutChangedDate(const call::CallerRecord& r) {
  call::CallerBytes b = call::EncodeCallerRecord(r);
  for (size_t i = 295; i < 307; ++i) b[i] = 0;
  return b;
}

TEST_F(CallerFormTest, EnterAtEveryQuestionKeepsEveryValue) {
  OpenStore();
  const int32_t john = AddCaller("JOHN SMITH");
  call::CallerRecord before = Stored("JOHN SMITH");
  before.work_phone = "555-0202";  // set phones: a blank-filled one would take the home phone
  before.data_phone = "555-0303";
  // The prepared record is written back under the lock with its keys left as they are, since just
  // the two phones differ from what AddCaller stored.
  ASSERT_TRUE(UsrLock());
  ASSERT_TRUE(UsrPutRec(john, before));
  UsrFlushAndUnlock();
  h_.session().caller = before;  // a caller without rights edits their own record
  AnswerForm(false, false, {}, "Y");
  EditCallers();
  EXPECT_TRUE(AllAnswered());
  const call::CallerRecord after = Stored("JOHN SMITH");
  EXPECT_EQ(WithoutChangedDate(after), WithoutChangedDate(before));
  // A save stamps a new changed date even when ENTER kept all the answers, which is why the
  // comparison above leaves that date out.
  EXPECT_NE(after.changed, before.changed);
  // The session holds its own copy of the caller, so a save has to refresh it as well as the
  // stored record.
  EXPECT_EQ(WithoutChangedDate(h_.session().caller), WithoutChangedDate(after));
  EXPECT_NE(Sent().find("First time callers are required to submit the following..."), std::string::npos);
  EXPECT_EQ(Sent().find("Security Level:"), std::string::npos);  // SysOp fields only
  ExpectDatabaseClean();
}

// Three passes through one EditCallers call, ended by Y, N and Q in turn, then a second call that
// saves. The changes are typed into a working record, and neither the file nor the session sees
// them until a save succeeds.
TEST_F(CallerFormTest, NoneEmptiesAFieldAndAnIncompleteRecordComesBack) {
  OpenStore();
  AddCaller("JOHN SMITH");
  h_.session().caller = Stored("JOHN SMITH");
  // NONE erases the address: Y is turned into N and the form comes back.
  AnswerForm(false, false, {{"Business (opt.):     ", "none"}, {"Address:             ", "NONE"}}, "Y");
  Answer("Information Incomplete - please try again", "");
  Answer("Press ENTER to continue", "\r");
  // Second pass: still incomplete; N starts over again, Q leaves without saving.
  AnswerForm(false, false, {}, "N");
  Answer("Press ENTER to continue", "\r");
  // The city is typed on the pass that ends with Q, so the checks below can tell a discarded edit
  // from a saved one: SALEM must still stand in the file and in the session.
  AnswerForm(false, false, {{"City  (not State):   ", "Portland"}}, "Q");
  EditCallers();
  EXPECT_TRUE(AllAnswered());
  // Two notices for three passes: Y and N on the incomplete record each bring one, Q brings none.
  EXPECT_EQ(Count(Sent(), "Information Incomplete"), 2u);
  const call::CallerRecord stored = Stored("JOHN SMITH");
  EXPECT_EQ(stored.address, "1 MAIN ST");  // nothing saved
  EXPECT_EQ(stored.city, "SALEM");
  EXPECT_EQ(h_.session().caller.city, "SALEM");

  // Filled in again, Y saves; the emptied business stays empty.
  AnswerForm(false, false, {{"Business (opt.):     ", "NONE"}, {"Address:             ", "2 Elm St"}}, "Y");
  EditCallers();
  EXPECT_EQ(Stored("JOHN SMITH").address, "2 ELM ST");
  EXPECT_EQ(Stored("JOHN SMITH").business, "");
}

// The password is typed in lower case and stored in upper case, so both spellings are looked for
// in the output and neither may appear there.
TEST_F(CallerFormTest, ANewPasswordIsEchoedAsStarsAndStored) {
  OpenStore();
  AddCaller("JOHN SMITH");
  h_.session().caller = Stored("JOHN SMITH");
  AnswerForm(false, false, {{"Password:            ", "zebra42"}}, "Y");
  EditCallers();
  EXPECT_TRUE(AllAnswered());
  EXPECT_EQ(Stored("JOHN SMITH").password, "ZEBRA42");
  EXPECT_EQ(Sent().find("zebra42"), std::string::npos);
  EXPECT_EQ(Sent().find("ZEBRA42"), std::string::npos);
  // The search for stars starts at the password prompt, so that stars sent earlier on the screen
  // cannot satisfy it. Seven are expected, one for each character of zebra42.
  const size_t prompt = Sent().find("Password:");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_NE(Sent().find("*******", prompt), std::string::npos) << Sent().substr(prompt, 80);
}

// With the third argument true the save question offers HangUp. H leaves at once with false: the
// completeness rule is not applied, though the record is blank, and the record comes back
// unaltered.
TEST_F(CallerFormTest, SignUpModeIsLeftWithHangUpEvenWhenIncomplete) {
  h_.session().caller.name = "NEW GUY";
  call::CallerRecord record = h_.session().caller;  // blank-filled: incomplete
  AnswerForm(false, false, {}, "H");
  EXPECT_FALSE(CallerForm(record, false, true, "INDUCTION REQUIREMENT"));
  EXPECT_TRUE(AllAnswered());
  EXPECT_EQ(Sent().find("Information Incomplete"), std::string::npos);
  EXPECT_NE(Sent().find("Save Record? (Y/N/HangUp):"), std::string::npos);
  EXPECT_EQ(record, h_.session().caller);
}

// A number field that cannot take its answer ends as -1: both abc and 40000 do, the latter being
// above 32767, the largest signed 16-bit value. A typed -3 is a valid answer and is kept, and Last
// Msg Read takes the largest signed 32-bit value.
TEST_F(CallerFormTest, SysopNumberFieldsAndShowQuestions) {
  MakeSysop();
  call::CallerRecord record = call::NewCallerRecord(0, 60);
  record.name = "ANN LEE";
  AnswerForm(false, true,
             {{"Security Level:      ", "250"},
              {"Allowed Min Per Day: ", "abc"},
              {"Used Minutes Today:  ", "40000"},
              {"Nbr of Uploads:      ", "-3"},
              {"Last Msg Read:       ", "2147483647"},
              {"Show STREET address info (Y/N)", "y"},
              {"Show this number? (Y/N)#2", "N"},
              {"Home Phone:          ", "555"}},
             "Y");
  EXPECT_TRUE(CallerForm(record, false, false, "EDIT CALLER INFORMATION"));  // SysOp: never incomplete
  EXPECT_EQ(record.security, 250);
  EXPECT_EQ(record.allowed_minutes, -1);
  EXPECT_EQ(record.used_minutes, -1);
  EXPECT_EQ(record.uploads, -3);
  EXPECT_EQ(record.last_msg_read, 2147483647);
  // The question asks whether to show and the record stores whether to hide, so the answer is
  // inverted: y to the street question gives false here.
  EXPECT_FALSE(record.address_hidden);
  EXPECT_TRUE(record.home_phone_hidden);
  EXPECT_TRUE(record.work_phone_hidden);
  EXPECT_EQ(record.work_phone, "555");  // blank-filled phone takes the home phone
  EXPECT_EQ(Sent().find("First time callers"), std::string::npos);
}

// ENTER at the name question in add mode returns false before the next question, Business, is
// sent, and the name the record came with is not overwritten.
TEST_F(CallerFormTest, AddModeWithAnEmptyNameLeaves) {
  MakeSysop();
  call::CallerRecord record;
  record.name = "KEEP ME";
  Answer("First & Last Name:   ", "\r");
  EXPECT_FALSE(CallerForm(record, true, false, "ADD CALLER"));
  EXPECT_EQ(record.name, "KEEP ME");
  EXPECT_EQ(Sent().find("Business"), std::string::npos);
}

TEST_F(CallerFormTest, InquireHidesDeletedRecordsAndOffersEditOnlyOnTheOwnRecord) {
  OpenStore();
  AddCaller("JOHN SMITH");
  const int32_t ann = AddCaller("ANN LEE");
  AddCaller("MARY JONES");
  call::CallerRecord r = Stored("ANN LEE");
  ASSERT_TRUE(SetCallerDeleted(true, r, ann));
  h_.session().caller = Stored("JOHN SMITH");
  // Name-key order: JONESMARY, LEEANN (deleted, not shown), SMITHJOHN.
  Answer("Enter last name for Search: ", "\r");
  // MARY JONES is not the session's caller, so her prompt lacks the edit choice. The next prompt
  // belongs to JOHN SMITH, the caller's own record, and has it.
  Answer("(N)ext, (S)top:", "N");
  // ENTER takes the default shown in angle brackets, Next. No record follows SMITHJOHN, so the
  // browse ends by itself.
  Answer("(E)dit, <N>ext, (S)top:", "\r");
  InquireCallers();
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("Caller Name        : Mary Jones"), std::string::npos);
  EXPECT_EQ(Sent().find("Ann Lee"), std::string::npos);
  EXPECT_EQ(Count(Sent(), "(E)dit"), 1u);

  // The SysOp sees the deleted record, by the deleted-records browse alone.
  h_.TakeReceived();
  MakeSysop();
  Answer("Command: ", "0");
  Answer("(U)ndelete:", "U");
  Answer("Command: ", "\r");
  EditCallers();
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("EDIT CALLER INFO BY DELETED RECORDS"), std::string::npos);
  // One prompt in all: ANN LEE was the single deleted record, and once she is undeleted the browse
  // has nothing more to offer.
  EXPECT_EQ(Count(Sent(), "(U)ndelete:"), 1u);
  EXPECT_FALSE(Stored("ANN LEE").deleted);
}

// Level 20 selects MARY JONES and ANN LEE and passes over JOHN SMITH at level 10. D falls on the
// first of the two in name order, and S at the next prompt stops before the other is touched.
TEST_F(CallerFormTest, BrowseBySecurityLevelAndDeleteFromTheAction) {
  OpenStore();
  MakeSysop();
  AddCaller("JOHN SMITH", 10);
  AddCaller("MARY JONES", 20);
  AddCaller("ANN LEE", 20);
  Answer("Enter Security Level: ", "20\r");
  Answer("(U)ndelete:", "D");
  Answer("(U)ndelete:", "S");
  BrowseCallers(BrowseMode::kBySecurity, "EDIT CALLER INFO BY SECURITY LEVEL");
  EXPECT_TRUE(AllAnswered());
  EXPECT_TRUE(Stored("MARY JONES").deleted);  // JONESMARY comes before LEEANN
  EXPECT_FALSE(Stored("ANN LEE").deleted);
  EXPECT_EQ(Sent().find("John Smith"), std::string::npos);
}

TEST_F(CallerFormTest, ContinuousModeShowsRecordsWithoutActionKeysPPausesSStops) {
  OpenStore();
  AddCaller("JOHN SMITH");
  AddCaller("MARY JONES");
  AddCaller("ANN LEE");
  // In continuous mode the records follow one another without a prompt, so the test sends its keys
  // ahead: the character after the carriage return is already waiting when the first record has
  // been shown.
  CurrentCallerSystemState().continuous = true;
  // P waiting after the first record: the browse waits for the next key.
  Answer("Enter last name for Search: ", "\rP");
  Answer("Caller Name        : Mary Jones", "x");
  InquireCallers();
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("Press (N) for Next, (P) to Pause, or (S) to Stop"), std::string::npos);
  EXPECT_NE(Sent().find("Caller Name        : Ann Lee"), std::string::npos);
  EXPECT_NE(Sent().find("First & Last Name  : John Smith"), std::string::npos);  // the own record
  EXPECT_EQ(Sent().find("(N)ext, (S)top:"), std::string::npos);

  // Empties the collected output, because the first run did show Ann Lee and the second must be
  // judged on its own text.
  h_.TakeReceived();
  Answer("Enter last name for Search: ", "\rS");
  InquireCallers();
  const std::string sent = h_.TakeReceived();
  EXPECT_NE(sent.find("Mary Jones"), std::string::npos);
  EXPECT_EQ(sent.find("Ann Lee"), std::string::npos);
  // The flag lives in the shared caller system state, not in this test, so it is set back for
  // whatever runs next.
  CurrentCallerSystemState().continuous = false;
}

TEST_F(CallerFormTest, SysopEditsAnotherCallerFromTheBrowseAndTheKeysFollow) {
  OpenStore();
  MakeSysop();
  AddCaller("JOHN SMITH");
  AddCaller("MARY JONES");
  const call::CallerRecord session_copy = h_.session().caller;
  Answer("Enter last name for Search: ", "jones\r");
  Answer("(U)ndelete:", "E");
  AnswerForm(false, true, {{"State  [UK County]:  ", "iowa"}, {"Nbr of Logons:       ", "12"}}, "Y");
  Answer("(U)ndelete:", "S");
  BrowseCallers(BrowseMode::kByName, "EDIT CALLER INFO BY LAST NAME");
  EXPECT_TRUE(AllAnswered());
  const call::CallerRecord mary = Stored("MARY JONES");
  EXPECT_EQ(mary.state, "IOWA");
  EXPECT_EQ(mary.logons, 12);
  // The SysOp edited someone else, so the session's own caller must not be replaced by the edited
  // record, unlike when callers edit themselves.
  EXPECT_EQ(h_.session().caller, session_copy);
  int32_t reference = 0;
  (void)UsrClearKey(3);
  // The edit must move the keys along with the record: the new state is looked up under key 3 and
  // the new logon count, in its key text form, under key 6.
  EXPECT_TRUE(UsrFindKey(3, &reference, "IOWA"));
  (void)UsrClearKey(6);
  EXPECT_TRUE(UsrFindKey(6, &reference, call::CountKeyText(12)));
  ExpectDatabaseClean();
}

}  // namespace
}  // namespace qo::callers::testing
