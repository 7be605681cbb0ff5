// Message tests on the session-test harness: the databases open in a temporary
// DATAPATH, three conferences, a caller on a memory line in plain text (so what the
// caller is sent reads as the words themselves), messages posted through the store.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call/console_state.h"
#include "callers/caller_store.h"
#include "harness/session_harness.h"
#include "messages/message_maintenance.h"
#include "messages/message_record.h"
#include "messages/message_services.h"
#include "messages/message_store.h"
#include "store/keyed_store.h"

namespace qo::messages::testing {

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_.session().terminal_mode = call::kModePlain;
    h_.session().caller.name = "JOHN SMITH";
    h_.session().caller.security = 10;
    config::Settings& s = h_.settings();
    s.sysop = "THE SYSOP";
    s.conferences = config::ConferenceTable{};
    s.conferences.Add({"GENERAL", "General chatter", config::SingleLevel(0), 1});
    s.conferences.Add({"SYSOPS", "", config::SingleLevel(100), 2});
    s.conferences.Add({"GAMES", "Play", config::SingleLevel(0), 3});
    CurrentVisit() = MessageVisit{};
    CurrentMsgStats() = MsgStats{};
    CurrentMessageServices() = MessageServices{};
    call::CurrentConsoleState() = call::ConsoleState{};
    ASSERT_TRUE(callers::OpenDatabases(s.net_type, true));
  }
  void TearDown() override { callers::CloseDatabases(); }

  void MakeSysop() {
    h_.session().sysop_rights = true;
    h_.session().caller.name = "THE SYSOP";
  }

  // Stores a message a second after the last one; its number.
  int32_t Post(const std::string& to, const std::string& from, int16_t conference,
               std::vector<std::string> lines = {"Hello there"}, bool is_private = false) {
    h_.AdvanceMs(1000);
    MessageRecord r;
    r.to = to;
    r.from = from;
    r.subject = "TEST";
    r.conference = conference;
    r.is_private = is_private;
    r.received = "NO";
    r.created = MessageDateNow();
    r.line_count = static_cast<int16_t>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) r.lines[i] = lines[i];
    const int32_t number = StoreNewMessage(r);
    EXPECT_GT(number, 0);
    return number;
  }

  // The stored message with that number and its reference.
  MessageRecord Stored(int32_t number, int32_t* reference = nullptr) {
    int32_t at = 0;
    MessageRecord r;
    EXPECT_TRUE(MsgFindKey(kNumberKey, &at, NumberKeyText(number))) << number;
    EXPECT_TRUE(MsgGetRec(at, r)) << number;
    if (reference) *reference = at;
    return r;
  }

  void Mark(int32_t number, bool deleted) {
    int32_t at = 0;
    MessageRecord r = Stored(number, &at);
    ASSERT_TRUE(deleted ? MarkMessageDeleted(r, at) : UndeleteMessage(r, at));
  }

  void ExpectClean() {
    const store::CheckReport report =
        CheckMessageFileSet(h_.dir().path());
    EXPECT_TRUE(report.Clean()) << (report.problems.empty() ? "unusable" : report.problems.front());
  }

  // The caller's answers, each released when its prompt has been sent.
  void Answer(const std::string& prompt, const std::string& reply) { h_.Expect(prompt).Send(reply); }
  std::string Sent() { return Plain(h_.Received()); }
  std::string Log() const { return h_.LogText(); }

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
  static bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  test::SessionHarness h_;
};

}  // namespace qo::messages::testing
