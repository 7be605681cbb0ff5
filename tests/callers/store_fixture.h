// Caller-store tests on the session-test harness (fake clock, a caller on a memory
// line, headless console, DATAPATH in a temporary folder), with the caller's answers
// scripted against the prompts the caller is sent.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "call/caller_record.h"
#include "callers/caller_store.h"
#include "config/settings.h"
#include "harness/session_harness.h"
#include "platform/console.h"

namespace qo::callers::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Plain text, so what the caller is sent reads as the words themselves.
    h_.session().terminal_mode = call::kModePlain;
  }
  void TearDown() override { CloseDatabases(); }

  // When the caller has been sent `prompt` (after the previous answer's prompt), the
  // far end types `reply`.
  void Answer(const std::string& prompt, const std::string& reply) { h_.Expect(prompt).Send(reply); }
  bool AllAnswered() const { return h_.ScriptDone(); }

  // What the caller received, what the local screen shows now, the activity log.
  const std::string& Sent() const { return h_.Received(); }
  std::string Screen() {
    std::string rows;
    for (int row = 1; row <= platform::kScreenRows; ++row) rows += h_.LocalRow(row) + "\n";
    return rows;
  }
  std::string Log() const { return h_.LogText(); }
  const test::TempDir& dir() const { return h_.dir(); }
  std::string DataPath() const { return h_.dir().path(); }
  platform::FakeClock& clock() { return h_.clock(); }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  void OpenStore() { ASSERT_TRUE(OpenDatabases(config::CurrentSettings().net_type, true)); }

  // A complete caller, added with its keys under the lock; its reference.
  int32_t AddCaller(const std::string& name, int16_t security = 10, call::DateWords last_on = {}) {
    call::CallerRecord r = call::NewCallerRecord(security, 60);
    r.name = name;
    r.password = "PW" + std::to_string(++added_);
    r.address = "1 MAIN ST";
    r.city = "SALEM";
    r.state = "OREGON";
    r.home_phone = "555-0101";
    r.last_on = last_on;
    r.uploads = static_cast<int16_t>(added_);
    EXPECT_TRUE(UsrLock());
    const int32_t reference = UsrAddRec(r);
    EXPECT_GT(reference, 0);
    EXPECT_EQ(AddCallerKeys(r, reference), 0);
    UsrFlushAndUnlock();
    return reference;
  }

  test::SessionHarness h_;

 private:
  int added_ = 0;
};

}  // namespace qo::callers::testing
