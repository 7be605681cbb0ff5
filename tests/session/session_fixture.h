// Session tests on the session-test harness with the caller store open in the
// temporary DATAPATH, a direct line, and helpers that seed callers, read them back
// and run whole calls (the caller connects once the node waits for a call).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "call/caller_record.h"
#include "callers/caller_store.h"
#include "harness/session_harness.h"
#include "node/lifecycle.h"
#include "platform/signals.h"
#include "node/session_loop.h"

namespace qo::session::testing {

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    call::CurrentNode() = call::NodeState{};
    call::CurrentNode().start_directory = h_.dir().path();
    h_.settings().direct = true;
    h_.settings().retries = 2;
    h_.settings().sysop = "SAM SYSOP";
    h_.session().terminal_mode = call::kModePlain;
    h_.session().caller = call::NewCallerRecord(0, 60);
    h_.session().session_start_minute = 12 * 60;  // the harness's clock starts at noon
    ASSERT_TRUE(callers::OpenDatabases(h_.settings().net_type, true));
    node::PrepareSessionLoop();
  }
  void TearDown() override {
    callers::CloseDatabases();
    call::CurrentNode() = call::NodeState{};
  }

  // A caller on file; the last-on date today unless `last_on` is given.
  void AddCaller(const std::string& name, const std::string& password, int16_t security = 10,
                 int16_t allowed = 60, int16_t used = 0, call::DateWords last_on = {2026, 12, 18, 9, 0, 0}) {
    call::CallerRecord r = call::NewCallerRecord(security, allowed);
    r.name = name;
    r.password = password;
    r.address = "1 MAIN ST";
    r.city = "SALEM";
    r.state = "OREGON";
    r.home_phone = "555-0101";
    r.used_minutes = used;
    r.last_on = last_on;
    ASSERT_TRUE(callers::UsrLock());
    const int32_t reference = callers::UsrAddRec(r);
    ASSERT_GT(reference, 0);
    ASSERT_EQ(callers::AddCallerKeys(r, reference), 0);
    callers::UsrFlushAndUnlock();
  }

  call::CallerRecord Stored(const std::string& name) {
    call::CallerRecord r;
    r.name = name;
    EXPECT_TRUE(callers::FindCallerByName(r)) << name;
    return r;
  }

  // The next call: the caller connects while the node waits for one and picks
  // plain text at the terminal choice. Script the rest after it.
  void Connect() {
    h_.After(5000).Then([this] { h_.line().RaiseCarrier(); });
    h_.Expect("Your choice?  ").Send("1");
  }
  // After the greeting: past the bulletin menu and the mail check, to the main menu.
  void ToMenu() {
    h_.Expect("Bulletin number or ENTER to continue: ").Send("\r");
    h_.Expect("Press ENTER to continue").Send("\r");  // the mail check
  }
  // From the main menu: G and Y.
  void LogOff() {
    h_.Expect("Command: ").Send("G");
    h_.Expect("EXIT").Send("Y");
  }

  // Runs one pass of the session loop and checks the script was used up.
  void RunCall() {
    node::RunPass();
    EXPECT_TRUE(h_.ScriptDone()) << "the caller was sent:\n" << h_.Received();
  }

  // The text without its colour and screen sequences.
  static std::string Plain(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size() && !((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z'))) ++i;
        continue;
      }
      out += text[i];
    }
    return out;
  }

  // Everything received since the last call of this.
  std::string TakeSent() { return h_.TakeReceived(); }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  test::SessionHarness h_;
};

}  // namespace qo::session::testing
