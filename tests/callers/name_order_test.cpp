// Every walk of the callers in name order starts at the first name key: last names
// that begin with a digit or a punctuation mark sort before "A" and are exported,
// listed, browsed and deleted by level like any other.
#include <string>
#include <vector>

#include "caller_screens_fixture.h"
#include "callers/caller_browse.h"
#include "callers/caller_listing.h"
#include "callers/caller_system.h"
#include "callers/caller_text.h"
#include "support/text.h"

namespace qo::callers::testing {
namespace {

// In name-key order (last name, then first): -SMITH, 007, 2ND, BANG, ZULU.
const std::vector<std::string> kInKeyOrder = {"ANNA -SMITH", "AGENT 007", "BOB 2ND", "!BANG BANG", "ZED ZULU"};

class NameOrder : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    OpenStore();
    h_.session().caller = call::NewCallerRecord(10, 60);
    h_.session().caller.name = "NOT LISTED";
  }
  // The five callers, added in `order` (indexes into kInKeyOrder), every field that
  // an import fills in given, so a record comes back from its text as it was.
  void AddCallers(const std::vector<int>& order) {
    for (int i : order) {
      call::CallerRecord r = call::NewCallerRecord(20, 60);
      r.name = kInKeyOrder[static_cast<size_t>(i)];
      r.password = "PW" + std::to_string(i);
      r.city = "SALEM";
      r.home_phone = r.work_phone = r.data_phone = "555-010" + std::to_string(i);
      ASSERT_TRUE(UsrLock());
      const int32_t reference = UsrAddRec(r);
      ASSERT_EQ(AddCallerKeys(r, reference), 0);
      UsrFlushAndUnlock();
    }
  }
  void AddCallersOutOfOrder() { AddCallers({4, 3, 1, 2, 0}); }
  // Where each of `names` (as the text shows them) comes in `text`, in key order.
  static std::vector<size_t> Places(const std::string& text, const std::string& before,
                                    bool proper_case = false) {
    std::vector<size_t> at;
    for (const std::string& name : kInKeyOrder)
      at.push_back(text.find(before + (proper_case ? support::ProperCase(name) : name)));
    return at;
  }
  static void ExpectAllInOrder(const std::vector<size_t>& places, const std::string& text) {
    for (size_t i = 0; i < places.size(); ++i) {
      ASSERT_NE(places[i], std::string::npos) << kInKeyOrder[i] << "\n" << text;
      if (i > 0) {
        EXPECT_LT(places[i - 1], places[i]) << kInKeyOrder[i] << "\n" << text;
      }
    }
  }
};

TEST_F(NameOrder, ExportHoldsEveryCallerInKeyOrderAndRoundTripsByteForByte) {
  // Added in key order, so the import, which adds in the file's order, gives each
  // the record number it had.
  AddCallers({0, 1, 2, 3, 4});
  const std::string first = dir().Join("FIRST.TXT");
  EXPECT_EQ(ExportCallerText(first), 5);
  const std::string exported = dir().Read("FIRST.TXT");
  ExpectAllInOrder(Places(exported, "["), exported);
  CloseDatabases();

  test::TempDir other;
  config::CurrentSettings().data_path = other.path();
  OpenStore();
  EXPECT_EQ(ImportCallerText(first, "FIRST.TXT").added, 5);
  const std::string second = other.Join("SECOND.TXT");
  EXPECT_EQ(ExportCallerText(second), 5);
  EXPECT_EQ(other.Read("SECOND.TXT"), exported);
}

TEST_F(NameOrder, TheNameListAndTheInquiryShowEveryCallerInKeyOrder) {
  AddCallersOutOfOrder();
  Answer("Enter last name for Search: ", "\r");
  ListByKey(1);
  EXPECT_TRUE(AllAnswered());
  const std::string listing = h_.TakeReceived();
  ExpectAllInOrder(Places(listing, "", true), listing);

  CurrentCallerSystemState().continuous = true;
  Answer("Enter last name for Search: ", "\r");
  InquireCallers();
  EXPECT_TRUE(AllAnswered());
  const std::string inquiry = h_.TakeReceived();
  ExpectAllInOrder(Places(inquiry, "Caller Name        : ", true), inquiry);
}

TEST_F(NameOrder, DeleteBySecurityReachesEveryCaller) {
  AddCallersOutOfOrder();
  EXPECT_EQ(DeleteCallersBySecurity(0, config::SingleLevel(20)), 5);
  for (const std::string& name : kInKeyOrder) EXPECT_TRUE(Stored(name).deleted) << name;
}

}  // namespace
}  // namespace qo::callers::testing
