// The per-address record and the ban list: counting, pruning, CIDR blocks, the
// password delays, and AdmitCall/CallEnded over a real data directory.
#include <gtest/gtest.h>

#include "call/address_guard.h"
#include "config/settings.h"
#include "harness/temp_dir.h"
#include "platform/files.h"
#include "platform/shared_file.h"
#include "support/path_names.h"

namespace qo::call {
namespace {

// Checks the text functions with the record, time, host name and process check all passed in, so
// NoneRun and AllRun stand in for real processes. AdmitTest instead runs the functions that keep
// state in a data directory, with the process-wide settings pointed at a temporary one. Its test
// is one continuous story: later steps rely on the calls, online entries and bans left by earlier
// ones.
bool NoneRun(int64_t) { return false; }
bool AllRun(int64_t) { return true; }

TEST(AddressRecord, CountsByKindAndAge) {
  // At time 1000 the calls of 1000 and 950 fall within the last minute, while the wrong password
  // at -3000 is 4000 s old, past the hour. The last O line lacks its final two fields and is not
  // counted.
  const std::string record =
      "C 1000 10.0.0.1\nC 950 10.0.0.1\nC 930 10.0.0.1\nC 990 10.0.0.2\n"
      "P 1000 10.0.0.1\nP -3000 10.0.0.1\nR 980 10.0.0.1\n"
      "O 990 10.0.0.1 here 42 1\nO 990 10.0.0.1 there 42 2\ngarbage line\nO 990 10.0.0.1 here\n";
  AddressCounts c = CountAddress(record, "10.0.0.1", 1000, "here", AllRun);
  EXPECT_EQ(c.calls_last_minute, 2);  // 930 is 70 s old
  EXPECT_EQ(c.wrong_passwords_last_hour, 1);
  EXPECT_TRUE(c.refusal_logged_last_minute);
  EXPECT_EQ(c.online, 2);
  c = CountAddress(record, "10.0.0.1", 1000, "here", NoneRun);
  EXPECT_EQ(c.online, 1);  // this host's dead process no longer counts; the other host's does
  EXPECT_EQ(CountAddress(record, "10.0.0.3", 1000, "here", AllRun).calls_last_minute, 0);
}

TEST(AddressRecord, PruneKeepsWhatStillCounts) {
  const std::string record =
      "C 10000 a\nC 9900 a\nP 10 a\nP 9990 a\nR 9900 a\nO 9990 a elsewhere 1 3\nO 9990 a here 1 1\nbad\n";
  // At time 10000, the C and R lines of 9900 are 100 s old and go. The O entry matching the host
  // and number passed in goes too; the other host's stays.
  EXPECT_EQ(PruneRecord(record, 10000, "here", 1), "C 10000 a\nP 9990 a\nO 9990 a elsewhere 1 3\n");
}

TEST(AddressRecord, ARightPasswordForgetsOnlyThatAddresssWrongOnes) {
  // Address ab begins with a, so matching by prefix would drop its line by mistake.
  const std::string record = "P 9990 a\nC 9990 a\nP 9991 ab\nP 9992 a\nO 9990 a here 1 1\nP 9993 b\n";
  EXPECT_EQ(WithoutWrongPasswords(record, "a"), "C 9990 a\nP 9991 ab\nO 9990 a here 1 1\nP 9993 b\n");
  EXPECT_EQ(WithoutWrongPasswords(record, "c"), record);
}

TEST(BanList, AddressesAndBlocks) {
  const std::string bans = "# troublemakers\n192.0.2.7\n  198.51.100.0/24  # a whole net\n2001:db8::/32\nnonsense\n\n";
  struct Case {
    const char* address;
    bool banned;
  } cases[] = {{"192.0.2.7", true},        {"192.0.2.8", false},   {"198.51.100.200", true},
               {"198.51.101.1", false},    {"2001:db8::1", true},  {"2001:db9::1", false},
               {"::ffff:192.0.2.7", true}, {"not an address", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(AddressBanned(bans, c.address), c.banned) << c.address;
  EXPECT_TRUE(ValidBanEntry("10.0.0.0/8"));
  EXPECT_FALSE(ValidBanEntry("10.0.0.0/33"));
  EXPECT_FALSE(ValidBanEntry("10.0.0.0/"));
  EXPECT_FALSE(ValidBanEntry("$(reboot)"));
}

TEST(PasswordDelay, DoublesUpToThirtySeconds) {
  // The delay doubles from 1 s: five failures give 16, and six would give 32 but are held at 30.
  const int expected[] = {0, 1, 2, 4, 8, 16, 30, 30, 30};
  for (int wrong = 0; wrong < 9; ++wrong) EXPECT_EQ(PasswordDelaySeconds(wrong), expected[wrong]) << wrong;
}

class AdmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = config::CurrentSettings();
    config::CurrentSettings().data_path = dir_.path();
    config::CurrentSettings().node = 1;
  }
  void TearDown() override { config::CurrentSettings() = saved_; }
  test::TempDir dir_;
  config::Settings saved_;
};

TEST_F(AdmitTest, OnlineAndPerMinuteLimitsAndTheBanList) {
  config::Settings& s = config::CurrentSettings();
  s.max_per_address = 2;
  s.calls_per_minute = 10;
  EXPECT_EQ(AdmitCall("127.0.0.5"), "");
  CallStarted("127.0.0.5");
  s.node = 2;
  EXPECT_EQ(AdmitCall("127.0.0.5"), "");
  CallStarted("127.0.0.5");
  s.node = 3;
  EXPECT_EQ(AdmitCall("127.0.0.5"), "Too many callers from your address are on - please call again later.");
  EXPECT_EQ(AdmitCall("127.0.0.6"), "");
  // CallEnded takes no address, so the node has to be switched back to the one whose caller
  // leaves.
  s.node = 1;
  CallEnded();  // node 1's caller is gone: room for one more
  s.node = 3;
  EXPECT_EQ(AdmitCall("127.0.0.5"), "");

  // Node 2's caller is still on, so admitting more calls shows that 0 means no online limit. Three
  // calls were admitted above; seven more reach the limit of 10.
  s.max_per_address = 0;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(AdmitCall("127.0.0.5"), "") << i;  // ten in this minute
  EXPECT_EQ(AdmitCall("127.0.0.5"), "Too many calls from your address - please call again in a minute.");

  std::string message;
  EXPECT_EQ(EditBanList("127.0.0.9", true, &message), 0);
  EXPECT_EQ(message, "Banned 127.0.0.9");
  EXPECT_EQ(EditBanList("127.0.0.9", true, &message), 0);
  EXPECT_EQ(message, "127.0.0.9 was banned already");
  EXPECT_EQ(AdmitCall("127.0.0.9"), "Calls from your address are not taken here.");
  EXPECT_EQ(EditBanList("127.0.0.9", false, &message), 0);
  EXPECT_EQ(message, "Unbanned 127.0.0.9");
  EXPECT_EQ(AdmitCall("127.0.0.9"), "");
  EXPECT_NE(EditBanList("127.0.0.1; rm -rf /", true, &message), 0);
  std::string bans;
  ASSERT_EQ(platform::ReadSharedFile(support::DataPathName(kBanListName), &bans), 0);
  // The ban and unban leave a readable but empty file, and the rejected entry added nothing to it.
  EXPECT_EQ(bans, "");
}

}  // namespace
}  // namespace qo::call
