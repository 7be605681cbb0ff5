// The real node program against the simulated modem behind an RFC 2217 port server
// on 127.0.0.1: the modem reset and initialised at start-up, a ring answered, the
// connect read and the caller greeted, the modem hung up and initialised again
// after the call, the reset string at shutdown; and a port that vanishes.
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/rfc2217_server.h"
#include "harness/temp_dir.h"

namespace qo::test {
namespace {

constexpr const char* kInit = "ATE0M0Q0V0X1S0=3S1=0S7=60";

struct ModemBoard {
  TempDir dir;
  ModemPortServer server{[](SimModem& m) { m.connect_delay_ms = 1000; }};
  ModemBoard() {
    std::filesystem::create_directory(dir.Join("UPLOADS"));
    WriteConfig(dir.path(), {"NODE=1", "BAUD=2400", "COM1_DEVICE=" + server.Device(), "UPLOAD=UPLOADS",
                            "MODEMDELAY=1"});  // short pauses: the test runs in real time
  }
  size_t Count(const std::string& command) {
    const auto texts = server.CommandTexts();
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), command));
  }
  bool Answered() { return Count("ATS7=60A") > 0; }
};

TEST(ModemCall, AnsweredGreetedHungUpAndInitialisedAgain) {
  ModemBoard board;
  NodeProcess node(board.dir.path());
  // Start-up resets and initialises the modem (and the first pass does it again).
  ASSERT_TRUE(WaitFor([&] { return board.Count(kInit) >= 1; })) << node.Stderr();
  const auto first = board.server.CommandTexts();
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], "ATZ");
  EXPECT_EQ(first[1], kInit);

  board.server.Script({{"Your choice?  ", "1"}, {"1\r\n", "", true}});
  // Ring until the waiting node answers (a ring before the wait begins is flushed).
  for (int i = 0; i < 40 && !board.Answered(); ++i) {
    board.server.Ring();
    WaitFor([&] { return board.Answered(); }, 500);
  }
  ASSERT_TRUE(board.Answered()) << node.Stderr();
  ASSERT_TRUE(WaitFor([&] { return board.server.ScriptDone(); })) << board.server.CallerReceived();
  EXPECT_NE(board.server.CallerReceived().find("NODE-1 Connected at 2400 Baud, 8 data bits, N Parity\r\n"),
            std::string::npos)
      << board.server.CallerReceived();

  // After the call: the port re-opened (RESTARTCOMM) and the modem initialised again.
  auto initialised_after_call = [&] {
    const auto texts = board.server.CommandTexts();
    const auto answer = std::find(texts.begin(), texts.end(), "ATS7=60A");
    return answer != texts.end() && std::find(answer, texts.end(), kInit) != texts.end();
  };
  ASSERT_TRUE(WaitFor(initialised_after_call)) << node.Stderr();
  board.server.With([](SimModem& m) { EXPECT_FALSE(m.off_hook()); });
  EXPECT_GE(board.server.connections(), 3);

  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0) << node.Stderr();
  EXPECT_EQ(board.server.CommandTexts().back(), "ATZ");  // RESETSTRING at shutdown
  EXPECT_FALSE(board.dir.Exists("NODE1.FLG"));
}

TEST(ModemCall, APortThatVanishesEndsTheNodeWithCodeZero) {
  ModemBoard board;
  NodeProcess node(board.dir.path());
  ASSERT_TRUE(WaitFor([&] { return board.Count(kInit) >= 2; })) << node.Stderr();
  board.server.Vanish();
  EXPECT_EQ(node.WaitExit(), 0) << node.Stderr();
  EXPECT_NE(node.Stderr().find("* COMM open error = "), std::string::npos) << node.Stderr();
  EXPECT_FALSE(board.dir.Exists("NODE1.FLG"));
}

}  // namespace
}  // namespace qo::test
