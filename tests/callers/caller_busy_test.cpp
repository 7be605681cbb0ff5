// The caller screens while another node holds the caller file set: each operation
// gives its own busy report, after the caller declines to try again, and changes
// nothing on file.
#include <functional>
#include <memory>

#include "caller_screens_fixture.h"
#include "callers/caller_browse.h"
#include "callers/caller_print.h"
#include "callers/caller_system.h"
#include "callers/induction.h"
#include "lock_holder.h"
#include "store/keyed_store.h"

namespace qo::callers::testing {
namespace {

constexpr const char* kTryAgain = "The file is temporarily busy.  Try again? ";

class CallerBusyTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    OpenStore();
    MakeSysop();
    config::CurrentSettings().lpt = 0;
    john_ = AddCaller("JOHN SMITH");
    const int32_t mary = AddCaller("MARY JONES");
    call::CallerRecord r = Stored("MARY JONES");
    ASSERT_TRUE(SetCallerDeleted(true, r, mary));
    store::SetShareRetry(0, 0);  // every refused lock reaches the retry rule at once
  }
  void Decline() {
    Answer(kTryAgain, "N");
    Answer("Press ENTER", "\r");
  }
  int32_t john_ = 0;
};

TEST_F(CallerBusyTest, EachOperationGivesItsReportAndChangesNothing) {
  struct Case {
    const char* report;
    bool walk;  // the other node walks the set (reads go on, writes wait) rather than writes
    std::function<void()> run;
  };
  const Case cases[] = {
      {"UF11", true,
       [&] {  // the new caller's form is filled in, then the lock for the write is refused
         AnswerForm(true, true, CompleteAnswers("ann lee"), "Y");
         Decline();
         EXPECT_FALSE(callers::AddCaller());
       }},
      {"UF12", false,
       [&] {
         Answer("Do you wish to Remove Deleted callers? ", "Y");
         Decline();
         EXPECT_EQ(CompressCallers(true), -1);
       }},
      {"UF14", true,
       [&] {
         Answer("Enter last name for Search: ", "SMITH\r");
         Answer("(U)ndelete:", "D");
         Decline();
         BrowseCallers(BrowseMode::kByName, "EDIT CALLER INFO");
       }},
      {"UF15", true,
       [&] {
         Answer("(U)ndelete:", "U");
         Decline();
         BrowseCallers(BrowseMode::kDeleted, "DELETED CALLERS");
       }},
      {"UF17", false,
       [&] {
         Answer("Do you wish to Print the Caller Database? ", "Y");
         Decline();
         Answer("Press ENTER", "\r");
         PrintCallers(true);
       }},
      {"UF21", true,
       [&] {  // the induction form is filled in, then the lock for the write is refused
         h_.session().caller = call::NewCallerRecord(0, 60);
         h_.session().caller.name = "NEW GUY";
         h_.session().new_caller = true;
         h_.session().sysop_rights = false;
         call::CallerRecord record = h_.session().caller;
         auto answers = CompleteAnswers("");
         answers.erase("First & Last Name:   ");
         AnswerForm(false, false, answers, "Y");
         Decline();
         EXPECT_FALSE(InductCaller(record));
         EXPECT_NE(Sent().find("Thank you for calling ..."), std::string::npos);
         MakeSysop();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const size_t from = Sent().size();
    LockHolder holder(call::CallerFileSetPath(DataPath()), c.walk);
    ASSERT_TRUE(holder.locked());
    c.run();
    EXPECT_TRUE(AllAnswered());
    const std::string sent = Sent().substr(from);
    EXPECT_NE(sent.find(std::string("The file is busy (") + c.report + ") - operation aborted!"), std::string::npos)
        << sent;
    holder.Release();
    EXPECT_EQ(UsrUsedRecs(), 2);
    EXPECT_FALSE(Stored("JOHN SMITH").deleted);
    EXPECT_TRUE(Stored("MARY JONES").deleted);
    ExpectDatabaseClean();
  }
}

// Another node starts writing while the new caller's form is filled in: the name
// lookup that follows meets the busy set.
TEST_F(CallerBusyTest, AddWhoseNameLookupMeetsABusySetGivesUF10) {
  std::unique_ptr<LockHolder> holder;
  AnswerForm(true, true, CompleteAnswers("ann lee"), "");
  h_.Then([&] { holder = std::make_unique<LockHolder>(call::CallerFileSetPath(DataPath())); });
  h_.Send("Y");
  Decline();
  EXPECT_FALSE(callers::AddCaller());
  EXPECT_TRUE(AllAnswered());
  ASSERT_TRUE(holder && holder->locked());
  EXPECT_NE(Sent().find("The file is busy (UF10) - operation aborted!"), std::string::npos) << Sent();
  EXPECT_EQ(Sent().find("Duplicate Entry"), std::string::npos);
  holder->Release();
  EXPECT_EQ(UsrUsedRecs(), 2);
  ExpectDatabaseClean();
}

}  // namespace
}  // namespace qo::callers::testing
