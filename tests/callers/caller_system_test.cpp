// The caller system's SysOp operations: adding (the duplicate and the full-log
// refusals), compress under the maintenance guard, and the menu itself.
#include "callers/caller_system.h"

#include "caller_screens_fixture.h"
#include "node/flag_files.h"
#include "platform/keyed_store.h"

namespace qo::callers::testing {
namespace {

using CallerSystemTest = ScreensTest;

TEST_F(CallerSystemTest, AddCallerStoresACompleteCallerWithEveryKey) {
  OpenStore();
  MakeSysop();
  AnswerForm(true, true, CompleteAnswers("mary jones"), "Y");
  EXPECT_TRUE(callers::AddCaller());
  EXPECT_TRUE(AllAnswered());
  const CallerRecord r = Stored("MARY JONES");
  EXPECT_EQ(r.city, "SALEM");
  EXPECT_EQ(r.password, "SECRET");
  EXPECT_EQ(r.work_phone, "555-1234");  // a new record's unset phones take the home phone
  EXPECT_EQ(r.data_phone, "555-1234");
  EXPECT_TRUE(r.home_phone_hidden);     // ENTER hides
  EXPECT_NE(r.changed.year, 0);
  ExpectDatabaseClean();
}

TEST_F(CallerSystemTest, AddingANameThatExistsIsRefusedDeletedOrNot) {
  OpenStore();
  MakeSysop();
  const int32_t john = AddCaller("JOHN SMITH");
  for (bool deleted : {false, true}) {
    if (deleted) {
      CallerRecord r = Stored("JOHN SMITH");
      ASSERT_TRUE(SetCallerDeleted(true, r, john));
    }
    const int32_t used = UsrUsedRecs();
    AnswerForm(true, true, CompleteAnswers("John Smith"), "Y");
    Answer("Press ENTER to continue", "\r");
    EXPECT_FALSE(callers::AddCaller());
    EXPECT_TRUE(AllAnswered());
    EXPECT_NE(Sent().find("** Error Adding Caller \" JOHN SMITH\" - Duplicate Entry ***"), std::string::npos);
    EXPECT_EQ(UsrUsedRecs(), used);
    EXPECT_EQ(Stored("JOHN SMITH").password, "PW1");
    h_.TakeReceived();
  }
  ExpectDatabaseClean();
}

}  // namespace
}  // namespace qo::callers::testing
