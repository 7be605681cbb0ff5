// A child program on a real telnet line: the window size and terminal type the
// client reported reach it, its bytes (0xFF included) reach the client through the
// telnet layer, and a client that has gone hangs it up.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/line.h"
#include "platform/process.h"
#include "telnet_client.h"

namespace qo::platform {
namespace {

struct TelnetCall {
  TelnetCall() {
    InstallClock(nullptr);
    const int port = test::FreePort();
    std::string error;
    auto listening = OpenLine("telnet://127.0.0.1:" + std::to_string(port), {}, 4096, 4096, &error);
    EXPECT_NE(listening, nullptr) << error;
    // The raw pointer is taken before ownership moves to AttachLine. The line has to be attached
    // before the client connects, because the waits below step the attached line.
    line = listening.get();
    AttachLine(std::move(listening));
    EXPECT_TRUE(client.Connect(port));
    EXPECT_NE(WaitUntil(kWaitCarrier, CurrentClock().NowMs() + 5000), 0u);
    // Client and line both run on this thread, so they take turns until the terminal type has been
    // negotiated. The predicate that is always false makes ReadUntil use its 20 ms; 100 rounds of
    // 20 + 20 ms bound the wait to about 4 seconds.
    for (int i = 0; i < 100 && line->CallerTerminal().empty(); ++i) {
      client.ReadUntil([] { return false; }, 20);
      WaitUntil(kWaitLineInput, CurrentClock().NowMs() + 20);
    }
  }
  ~TelnetCall() { ClosePort(); }

  static test::TelnetClientOptions Options() {
    test::TelnetClientOptions o;
    o.columns = 100;
    o.rows = 30;
    o.terminal = "VT220";
    return o;
  }

  test::TelnetClient client{Options()};
  Line* line = nullptr;
};

TEST(ProcessOnTelnet, ChildTalksToTheTelnetCaller) {
  TelnetCall call;
  ASSERT_EQ(call.line->CallerTerminal(), "VT220");
  call.client.SendData("hello\n");
  ChildRun run;
  // stty prints rows before columns, so the client's 100 by 30 window reads "30 100". Octal 377
  // and 372 are the bytes 0xFF and 0xFA, which mean something to telnet itself and must still
  // arrive as plain data.
  run.command = "stty size; echo \"$TERM\"; IFS= read -r l; printf '<%s>\\377\\372' \"$l\"";
  const ChildResult r = CurrentProcess().Run(run);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(r.hung_up);
  const std::string expected = "30 100\nvt220\n<hello>\xff\xfa";
  EXPECT_TRUE(call.client.ReadUntil([&] { return call.client.data().size() >= expected.size(); }));
  EXPECT_EQ(call.client.data(), expected);
}

TEST(ProcessOnTelnet, CallerWhoHasGoneHangsTheChildUp) {
  TelnetCall call;
  call.client.Close();
  ChildRun run;
  run.command = "sleep 30";
  // The child would sleep for 30 seconds, so ending within 4 shows that the hang-up ended it.
  const auto start = std::chrono::steady_clock::now();
  const ChildResult r = CurrentProcess().Run(run);
  EXPECT_TRUE(r.hung_up);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
}  // namespace qo::platform
