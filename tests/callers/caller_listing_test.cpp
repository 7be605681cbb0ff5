// The caller listings in their six orders and directions, the place column, the
// pause every 20 lines, and the induction of a new caller at logon.
#include "callers/caller_listing.h"

#include <algorithm>

#include "call/hooks.h"
#include "caller_screens_fixture.h"
#include "callers/caller_system.h"
#include "callers/induction.h"
#include "platform/positioned_file.h"
#include "store/keyed_store.h"
#include "support/text.h"

namespace qo::callers::testing {
namespace {

using CallerListingTest = ScreensTest;

// The listing lines in the order sent: the names (proper case) found among `names`.
std::vector<std::string> NamesInOrder(const std::string& sent, const std::vector<std::string>& names) {
  // The position comes first in the pair, so the plain sort below puts the names in the order they
  // were sent.
  std::vector<std::pair<size_t, std::string>> at;
  for (const std::string& n : names) {
    const size_t pos = sent.find(n);
    // A name that was not sent is left out, so a listing that starts part way gives a shorter
    // vector and a wrongly included caller makes the comparison fail.
    if (pos != std::string::npos) at.emplace_back(pos, n);
  }
  std::sort(at.begin(), at.end());
  std::vector<std::string> order;
  for (auto& [pos, n] : at) order.push_back(n);
  return order;
}

// A blank country and the spellings of the United States, in either case and with or without dots,
// count as home and give city and state. Another country drops the city and gives state and
// country. The result is padded to 31 characters.
TEST(ListingPlaceRule, CityAndStateAtHomeStateAndCountryAbroad) {
  struct Case {
    const char* country;
    const char* want;
  } cases[] = {
      {"", "Salem, Oregon"},         {"USA", "Salem, Oregon"},   {"u.s.a.", "Salem, Oregon"},
      {"United States", "Salem, Oregon"}, {"US", "Salem, Oregon"}, {"ENGLAND", "Oregon, England"},
      {"CANADA", "Oregon, Canada"},
  };
  for (const Case& c : cases) {
    call::CallerRecord r = call::NewCallerRecord(0, 60);
    r.city = "SALEM";
    r.state = "OREGON";
    r.country = c.country;
    EXPECT_EQ(ListingPlace(r), support::FitWidth(c.want, 31, false)) << c.country;
  }
  call::CallerRecord r = call::NewCallerRecord(0, 60);
  // 25 characters of city, a comma and a space, and 18 of state make 45, well past the column's
  // 31.
  r.city = std::string(25, 'C');
  r.state = std::string(18, 'S');
  EXPECT_EQ(ListingPlace(r).size(), 31u);  // cut
}

// Four callers whose names, states, counts and last-on days rank them differently in each of the
// six orders, so a listing that walks the wrong key cannot pass by chance.
class ListingOrders : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    OpenStore();
    // name, state, uploads, downloads, logons, last-on day
    Put("ANN LEE", "KENT", "ENGLAND", 5, 1, 30, 3);
    Put("BOB WHITE", "MAINE", "USA", 50, 9, 2, 1);
    Put("CAROL KING", "IOWA", "", 0, 40, 7, 9);
    Put("DAN BROWN", "TEXAS", "", 20, 3, 100, 5);
  }
  // Stores a caller the way the program does: the record goes in first because its keys need the
  // reference that UsrAddRec returns, and both steps happen under one lock.
  void Put(const std::string& name, const std::string& state, const std::string& country, int16_t uploads,
           int16_t downloads, int16_t logons, uint16_t day) {
    call::CallerRecord r = call::NewCallerRecord(10, 60);
    r.name = name;
    r.city = "TOWN";
    r.state = state;
    r.country = country;
    r.uploads = uploads;
    r.downloads = downloads;
    r.logons = logons;
    // The dates differ in the day alone, so the day decides the most recently called order.
    r.last_on = {2026, 11, day, 10, 0, 0};
    ASSERT_TRUE(UsrLock());
    const int32_t ref = UsrAddRec(r);
    ASSERT_EQ(AddCallerKeys(r, ref), 0);
    UsrFlushAndUnlock();
  }
  // Runs one listing and returns the names in the order sent, leaving the full text in last_ for
  // checks on headings and columns. Earlier output is dropped first, so an older listing cannot be
  // mistaken for this one.
  std::vector<std::string> List(int key, const std::string& start = "") {
    h_.TakeReceived();
    // Just the name and state listings ask where to start; the other four begin at once, and an
    // answer prepared for them would stay unused and fail AllAnswered.
    if (key == 1) Answer("Enter last name for Search: ", start + "\r");
    if (key == 3) Answer("Enter first State to list: ", start + "\r");
    ListByKey(key);
    EXPECT_TRUE(AllAnswered());
    last_ = h_.TakeReceived();
    return NamesInOrder(last_, {"Ann Lee", "Bob White", "Carol King", "Dan Brown"});
  }
  std::string last_;
};

// Names and states run upward from the starting text; uploads, downloads, logons and last-on dates
// run downward from the highest.
TEST_F(ListingOrders, EachOrderAndItsDirection) {
  using V = std::vector<std::string>;
  EXPECT_EQ(List(1), (V{"Dan Brown", "Carol King", "Ann Lee", "Bob White"}));  // BROWN KING LEE WHITE
  EXPECT_NE(last_.find("LAST NAME LIST"), std::string::npos);
  EXPECT_NE(last_.find("Press (S) to Stop"), std::string::npos);
  EXPECT_EQ(List(1, "lee"), (V{"Ann Lee", "Bob White"}));
  // The starting text need not match a stored state: l lies after IOWA and KENT, so the list
  // begins at MAINE.
  EXPECT_EQ(List(3, "l"), (V{"Bob White", "Dan Brown"}));  // MAINE, TEXAS
  EXPECT_EQ(List(4), (V{"Bob White", "Dan Brown", "Ann Lee", "Carol King"}));
  EXPECT_NE(last_.find("   50 Uploads"), std::string::npos);
  EXPECT_NE(last_.find("NUMBER OF UPLOADS LIST"), std::string::npos);
  // Downloads of 40, 9, 3 and 1.
  EXPECT_EQ(List(5), (V{"Carol King", "Bob White", "Dan Brown", "Ann Lee"}));
  EXPECT_NE(last_.find("   40 Downloads"), std::string::npos);
  // Logons of 100, 30, 7 and 2. Were the counts compared as bare digits, 7 would come first and
  // 100 last, so this order also shows that the key text sorts by value.
  EXPECT_EQ(List(6), (V{"Dan Brown", "Ann Lee", "Carol King", "Bob White"}));
  EXPECT_NE(last_.find("  100 Logons"), std::string::npos);
  // Last-on days 9, 5, 3 and 1, the latest first.
  EXPECT_EQ(List(2), (V{"Carol King", "Dan Brown", "Ann Lee", "Bob White"}));
  EXPECT_NE(last_.find("MOST RECENTLY CALLED LIST"), std::string::npos);
  EXPECT_NE(last_.find("11/09/2026"), std::string::npos);
}

// The name takes 28 columns and the place 31, so the third column starts after 59 characters. In
// the name listing that column is the last-on date. Ann Lee is abroad and Bob White at home, which
// covers both forms of the place.
TEST_F(ListingOrders, ALineHoldsNamePlaceAndThirdColumn) {
  List(1);
  const std::string abroad = support::PadRight("Ann Lee", 28) + support::FitWidth("Kent, England", 31, false) +
                             "11/03/2026\r\n";
  const std::string home = support::PadRight("Bob White", 28) + support::FitWidth("Town, Maine", 31, false) +
                           "11/01/2026\r\n";
  EXPECT_NE(last_.find(abroad), std::string::npos) << last_;
  EXPECT_NE(last_.find(home), std::string::npos);
}

TEST_F(ListingOrders, PausesAfterTwentyLinesWhereSStops) {
  // Thirty more callers share the last name Y, which sorts after WHITE, so a start at Y lists
  // these alone. Their common state lets the test count lines by counting Ohio.
  for (int i = 0; i < 30; ++i) Put("X" + std::to_string(100 + i) + " Y", "OHIO", "", 0, 0, 0, 1);
  Answer("Enter last name for Search: ", "Y\r");
  Answer("-pause-", "s");
  ListByKey(1);
  EXPECT_TRUE(AllAnswered());
  const std::string sent = h_.TakeReceived();
  EXPECT_EQ(Count(sent, "Ohio"), 20u);
}

// The menu numbers are not the key numbers: choice 4 gives the downloads listing, which ListByKey
// knows as key 5. ENTER at the second command prompt leaves the menu.
TEST_F(ListingOrders, ListMenuRunsTheChosenOrder) {
  Answer("Command: ", "4");
  Answer("Press ENTER to continue", "\r");
  Answer("Command: ", "\r");
  ListCallers();
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("6) Most Recently Called"), std::string::npos);
  EXPECT_NE(Sent().find("NUMBER OF DOWNLOADS LIST"), std::string::npos);
}

// A new caller at logon, named in the session but not yet on file. The settings give distinct
// numbers for level, bump and time limit, so a value taken from the wrong setting shows in the
// stored record.
class Induction : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    OpenStore();
    config::CurrentSettings().new_user_security = 5;
    config::CurrentSettings().bump_new_user_security = 3;
    config::CurrentSettings().new_user_time_limit = 45;
    h_.session().caller = call::NewCallerRecord(0, 60);  // the sign-up gave level 0
    h_.session().caller.name = "NEW GUY";
    h_.session().new_caller = true;
    // Counts how often the induction ends the call, in place of really ending it.
    call::CurrentHooks().end_of_day = [this] { ++end_of_day_; };
  }
  void TearDown() override {
    // The hook captures this fixture, so it must be cleared before the fixture is destroyed.
    call::CurrentHooks().end_of_day = nullptr;
    ScreensTest::TearDown();
  }
  int end_of_day_ = 0;
};

TEST_F(Induction, ANewCallerIsStoredWithItsSixKeysAndTheNewLevel) {
  auto answers = CompleteAnswers("");
  // The name was given at logon and the form does not ask for it here, so a prepared answer would
  // never be used.
  answers.erase("First & Last Name:   ");
  AnswerForm(false, false, answers, "Y");
  call::CallerRecord record = h_.session().caller;
  EXPECT_TRUE(InductCaller(record));
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("INDUCTION REQUIREMENT"), std::string::npos);
  EXPECT_NE(Sent().find("Save Record? (Y/N/HangUp):"), std::string::npos);
  const call::CallerRecord stored = Stored("NEW GUY");
  // The sum is 5 + 3 = 8.
  EXPECT_EQ(stored.security, 8);  // NEWUSERSECURITY (level was 0) + BUMPNEWUSERSECURITY
  EXPECT_EQ(stored.allowed_minutes, 45);
  EXPECT_EQ(stored.city, "SALEM");
  EXPECT_FALSE(h_.session().new_caller);
  // Success clears the new caller flag and gives the session the record as stored, with the level
  // and time limit set during induction.
  EXPECT_EQ(h_.session().caller, stored);
  int32_t reference = 0;
  // Key 1 is the last name followed by the first with no space between, so NEW GUY is found as
  // GUYNEW.
  ASSERT_TRUE(UsrFindKey(1, &reference, "GUYNEW"));
  for (int key = 1; key <= call::kCallerKeyCount; ++key) {
    int32_t found = 0;
    (void)UsrClearKey(key);
    EXPECT_TRUE(UsrFindKey(key, &found, call::CallerKeyText(stored, key))) << key;
  }
  bool clean = false;
  // The set is checked twice, by the caller system's own check and by the store's, which also
  // counts the records in use.
  CheckCallerDatabase(DataPath(), &clean);
  EXPECT_TRUE(clean);
  const store::CheckReport report = store::CheckFileSet(call::CallerFileSetPath(DataPath()), CallerKeyFromBytes);
  EXPECT_TRUE(report.Clean());
  EXPECT_EQ(report.records_in_use, 1);
  EXPECT_EQ(end_of_day_, 0);
}

// Another node signs the same name up while this caller fills in the form: the name
// is looked for again under the lock, and the second sign-up stores nothing.
TEST_F(Induction, ANameSignedUpElsewhereDuringTheFormIsADuplicateEntry) {
  auto answers = CompleteAnswers("");
  answers.erase("First & Last Name:   ");
  // The first lookup, before the form, finds no NEW GUY and lets the caller go on. The other
  // sign-up lands while the form is being filled in, so it takes the second lookup to catch it.
  AnswerForm(false, false, answers, "Y", [&] { AddCaller("NEW GUY"); });
  call::CallerRecord record = h_.session().caller;
  EXPECT_FALSE(InductCaller(record));
  EXPECT_TRUE(AllAnswered());
  EXPECT_NE(Sent().find("** Error Inducting Caller \" NEW GUY\" - Duplicate Entry ***"), std::string::npos);
  EXPECT_NE(Sent().find("Thank you for calling ..."), std::string::npos);
  EXPECT_EQ(UsrUsedRecs(), 1);
  EXPECT_EQ(Stored("NEW GUY").password, "PW1");  // the other node's caller
  // A refused caller stays new, and the session is not switched to the record that the other node
  // stored.
  EXPECT_TRUE(h_.session().new_caller);
  ExpectDatabaseClean();
}

// The disk fills at each write of a sign-up in turn (and stays full): the caller is
// told the record was not saved and is not taken in, the log says "disk full", the
// callers stored before are all there, and once there is room again the set is
// whole at its next use, without a restart or a rebuild by hand.
TEST_F(Induction, AFullDiskAtAnyWriteOfASignUpIsToldAndTheSetRecovers) {
  AddCaller("JOHN SMITH");
  AddCaller("MARY JONES");
  platform::FaultyPositionedFiles faulty(platform::CurrentPositionedFiles());
  platform::InstallPositionedFiles(&faulty);
  CloseDatabases();
  OpenStore();  // the files opened through the faulty instance
  auto answers = CompleteAnswers("");
  answers.erase("First & Last Name:   ");
  bool signed_up = false;
  // Moves the failure one write further each round until a sign-up finishes before reaching it.
  // The limit of 40 keeps the loop from running on if that never happens.
  for (int nth = 1; nth <= 40 && !signed_up; ++nth) {
    SCOPED_TRACE("disk full from write " + std::to_string(nth));
    h_.TakeReceived();
    // Each round starts from a fresh session, since an earlier attempt may have filled in the
    // caller's record.
    h_.session().caller = call::NewCallerRecord(0, 60);
    h_.session().caller.name = "NEW GUY";
    h_.session().new_caller = true;
    // The last argument keeps the disk full until Heal, so writes made while cleaning up after the
    // failure are refused too. The third alternates between rounds to cover both ways a write can
    // fail.
    faulty.FailNthWrite(nth, ENOSPC, nth % 2 == 0, true);
    AnswerForm(false, false, answers, "Y");
    call::CallerRecord record = h_.session().caller;
    signed_up = InductCaller(record);
    // Tells whether the failing write was reached at all. If a sign-up made 12 writes, round 13
    // would give false here, and the sign-up should then succeed.
    const bool full = faulty.Writes() >= nth;
    faulty.Heal();
    EXPECT_TRUE(AllAnswered());
    if (full) {
      EXPECT_FALSE(signed_up);
      EXPECT_NE(h_.TakeReceived().find("* Your record could not be saved: the disk is full - please notify the SysOp *"),
                std::string::npos);
      EXPECT_NE(Log().find("disk full (errno 28)"), std::string::npos);
      EXPECT_TRUE(h_.session().new_caller);
    }
    // Room again: the next use finds every caller stored before, and a set that
    // checks clean.
    EXPECT_EQ(Stored("JOHN SMITH").password, "PW1");
    EXPECT_EQ(Stored("MARY JONES").password, "PW2");
    ExpectDatabaseClean();
    if (!signed_up) {
      call::CallerRecord lost;
      lost.name = "NEW GUY";
      if (FindCallerByName(lost)) {  // written whole before the disk filled: remove it for the next round
        // The caller has to go, or the next round would end as a duplicate entry before it writes
        // anything. The name is looked up again under the lock to get the reference, then the keys
        // are removed before the record they point to.
        ASSERT_TRUE(UsrLock());
        int32_t reference = 0;
        ASSERT_TRUE(FindCallerByName(lost, &reference));
        EXPECT_EQ(DeleteCallerKeys(lost, reference), 0);
        EXPECT_TRUE(UsrDeleteRec(reference));
        EXPECT_TRUE(UsrFlushAndUnlock());
      }
    }
  }
  EXPECT_TRUE(signed_up);  // at last with no write left to fail
  EXPECT_EQ(Stored("NEW GUY").city, "SALEM");

  // Still full when the next caller signs up: told so, not that the file is busy.
  faulty.FailNthWrite(1, ENOSPC, false, true);
  h_.session().caller = call::NewCallerRecord(0, 60);
  h_.session().caller.name = "NEXT GUY";
  h_.session().new_caller = true;
  h_.TakeReceived();
  answers = CompleteAnswers("");
  answers.erase("First & Last Name:   ");
  AnswerForm(false, false, answers, "Y");
  call::CallerRecord next = h_.session().caller;
  EXPECT_FALSE(InductCaller(next));
  const std::string told = h_.TakeReceived();
  EXPECT_EQ(told.find("The file is busy"), std::string::npos) << told;
  EXPECT_NE(told.find("the disk is full"), std::string::npos) << told;
  faulty.Heal();
  EXPECT_EQ(Stored("JOHN SMITH").password, "PW1");
  ExpectDatabaseClean();
  // The open files work through the local faulty instance, so they are closed before it is
  // uninstalled and goes out of scope.
  CloseDatabases();
  platform::InstallPositionedFiles(nullptr);
}

TEST_F(Induction, AKnownNameOrAFormNotSavedEndsTheCall) {
  AddCaller("NEW GUY");
  call::CallerRecord record = h_.session().caller;
  // No form answers are prepared: a name already on file is refused before the form is shown, and
  // the call ends.
  EXPECT_FALSE(InductCaller(record));
  EXPECT_NE(Sent().find("** Error Inducting Caller \" NEW GUY\" - Duplicate Entry ***"), std::string::npos);
  EXPECT_NE(Sent().find("Thank you for calling ..."), std::string::npos);
  EXPECT_EQ(end_of_day_, 1);

  h_.session().caller.name = "OTHER GUY";
  record = h_.session().caller;
  // H leaves the form unsaved. The call ends a second time, nothing is added to the one stored
  // caller, and the session still counts the caller as new.
  AnswerForm(false, false, {}, "H");
  EXPECT_FALSE(InductCaller(record));
  EXPECT_TRUE(AllAnswered());
  EXPECT_EQ(end_of_day_, 2);
  EXPECT_EQ(UsrUsedRecs(), 1);
  EXPECT_TRUE(h_.session().new_caller);
}

}  // namespace
}  // namespace qo::callers::testing
