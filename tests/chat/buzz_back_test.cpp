// Buzz-back through the simulated modem: a caller who must be called back is hung
// up, dialled at the next pass with DIALSTRING and the number on file, logs on again
// and is let in; nobody answering ends as a dropped carrier with no second attempt;
// the request of main menu B answered N goes back to the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "harness/sim_modem.h"
#include "harness/sim_modem_link.h"
#include "platform/comm.h"
#include "session/command_loop.h"
#include "session/session_fixture.h"

namespace qo::chat {
namespace {

class BuzzBackTest : public session::testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    h_.settings().direct = false;
    h_.settings().baud = 2400;
    call::CurrentNode().node_char = '1';
    platform::SetLine(2400, platform::Parity::kNone, 8, 1);
    link_ = std::make_unique<test::SimModemLink>(h_, modem_);
  }
  void TearDown() override {
    link_.reset();
    SessionTest::TearDown();
  }

  void AddCallerWithPhone(const std::string& phone) {
    AddCaller("JOHN SMITH", "SECRET");
    call::CallerRecord r = Stored("JOHN SMITH");
    r.data_phone = phone;
    ASSERT_TRUE(callers::SaveCurrentCaller(r, r.used_minutes, true));
  }
  // A call that rings in and is answered; the terminal choice and name follow.
  void RingIn() {
    // Once the modem has been reset and initialised for the pass.
    h_.After(30'000).Then([this] { modem_.Ring(h_.NowMs()); });
    h_.Expect("Your choice?  ").Send("1");
    h_.Expect("name:  ").Send("JOHN SMITH;SECRET\r");
  }
  std::vector<std::string> Dials() const {
    std::vector<std::string> out;
    for (const std::string& c : modem_.CommandTexts())
      if (c.find("ATS7=60DP") == 0) out.push_back(c);
    return out;
  }

  test::SimModem modem_;
  std::unique_ptr<test::SimModemLink> link_;
};

TEST_F(BuzzBackTest, CallBackDialsTheNumberAndTheCallerIsLetIn) {
  h_.settings().callback = true;
  AddCallerWithPhone("555-0199");
  RingIn();

  RunCall();
  EXPECT_TRUE(h_.session().buzz_back_pending);
  EXPECT_EQ(Stored("JOHN SMITH").logons, 0);
  EXPECT_NE(h_.LogText().find("  * Request Buzz-Back *"), std::string::npos);
  EXPECT_TRUE(Dials().empty());

  // The next pass dials instead of waiting for a ring; the caller logs on again.
  h_.Expect("Your choice?  ").Send("1");
  h_.Expect("name:  ").Send("JOHN SMITH;SECRET\r");
  ToMenu();
  LogOff();
  RunCall();
  EXPECT_EQ(Dials(), std::vector<std::string>{"ATS7=60DP555-0199"});
  EXPECT_NE(h_.Received().find("Welcome JOHN!"), std::string::npos);
  EXPECT_EQ(Stored("JOHN SMITH").logons, 1);
  EXPECT_FALSE(h_.session().buzz_back_pending);
  EXPECT_TRUE(h_.session().buzz_back_name.empty());
}

TEST_F(BuzzBackTest, NobodyAnsweringIsADroppedCarrierAndOneAttempt) {
  AddCallerWithPhone("");
  modem_.answers_dial = false;
  h_.session().caller = Stored("JOHN SMITH");
  h_.session().buzz_back_pending = true;
  h_.session().buzz_back_name = "JOHN SMITH";
  RunCall();
  EXPECT_EQ(Dials(), std::vector<std::string>{"ATS7=60DP"});  // an empty DATAPHONE: DIALSTRING alone
  EXPECT_FALSE(h_.session().buzz_back_pending);
  EXPECT_TRUE(h_.session().buzz_back_name.empty());
  EXPECT_NE(h_.LogText().find("  # Dropped Carrier 12:"), std::string::npos);
}

using BuzzBackRequestTest = session::testing::SessionTest;

TEST_F(BuzzBackRequestTest, MainMenuBAnsweredNoGoesBackToTheMenu) {
  h_.Expect("Do you wish the system to Buzz you Back? ").Send("N");
  session::DispatchCommand('B', false);
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_FALSE(h_.session().buzz_back_pending);
  EXPECT_FALSE(h_.session().session_over);
  EXPECT_EQ(h_.Received().find("Returning your call"), std::string::npos);
}

TEST(DialCommandTest, TheCrSurvivesTheFortyCharacterCut) {
  EXPECT_EQ(DialCommand("ATS7=60DP", "555-0199"), "ATS7=60DP555-0199\r");
  const std::string cut = DialCommand(std::string(30, 'A'), "1234567890123");
  EXPECT_EQ(cut.size(), 40u);
  EXPECT_EQ(cut.back(), '\r');
}

}  // namespace
}  // namespace qo::chat
