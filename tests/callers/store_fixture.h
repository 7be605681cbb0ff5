// A node for caller-store tests: data directory in a temporary folder, fake clock,
// an in-memory caller line with carrier, a console that keeps everything written to
// it, and scripted answers that the far end types when a prompt shows up.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "callers/caller_record.h"
#include "callers/caller_store.h"
#include "config/settings.h"
#include "harness/temp_dir.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/memory_line.h"
#include "session/session_state.h"

namespace qo::callers::testing {

// Forwards to a headless console and records every text written to the screen.
class RecordingConsole final : public platform::Console {
 public:
  RecordingConsole() : inner_(platform::OpenHeadlessConsole()) {}
  std::string written;

  int PollFds(pollfd* fds, int max) override { return inner_->PollFds(fds, max); }
  void Pump() override { inner_->Pump(); }
  bool KeyReady() override { return inner_->KeyReady(); }
  int ReadKey() override { return inner_->ReadKey(); }
  void PushKeys(std::string_view keys) override { inner_->PushKeys(keys); }
  void Write(std::string_view bytes) override {
    written.append(bytes);
    inner_->Write(bytes);
  }
  void SetAttr(uint8_t attr) override { inner_->SetAttr(attr); }
  uint8_t Attr() override { return inner_->Attr(); }
  void PutCell(int row, int col, platform::Cell cell) override { inner_->PutCell(row, col, cell); }
  platform::Cell GetCell(int row, int col) override { return inner_->GetCell(row, col); }
  void GotoXY(int col, int row) override { inner_->GotoXY(col, row); }
  int WhereX() override { return inner_->WhereX(); }
  int WhereY() override { return inner_->WhereY(); }
  platform::ScreenArea SaveArea(int t, int l, int b, int r) override { return inner_->SaveArea(t, l, b, r); }
  void RestoreArea(const platform::ScreenArea& area) override { inner_->RestoreArea(area); }
  void Clear() override { inner_->Clear(); }
  void Beep() override {}
  std::string RowText(int row) override { return inner_->RowText(row); }
  void Notice(std::string_view text) override { written.append(text); }
  bool IsHeadless() const override { return true; }

 private:
  std::unique_ptr<platform::Console> inner_;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallClock(&clock_);
    platform::Host& host = platform::CurrentHost();
    host.line = &line_;
    host.console = &console_;
    host.idle = [this] { return FarEndTurn(); };
    line_.RaiseCarrier();
    config::CurrentSettings() = config::DefaultSettings(dir_.path());
    config::CurrentSettings().data_path = dir_.path();
    session::CurrentSession() = session::Session{};
    session::CurrentSession().terminal_mode = session::kModePlain;
  }

  void TearDown() override {
    CloseDatabases();
    platform::Host& host = platform::CurrentHost();
    host.idle = nullptr;
    host.line = nullptr;
    host.console = nullptr;
    platform::InstallClock(nullptr);
  }

  // When the node's output shows `prompt` (after the previous answer), the far end
  // types `reply`.
  void Answer(std::string prompt, std::string reply) { answers_.emplace_back(std::move(prompt), std::move(reply)); }
  bool AllAnswered() const { return answers_.empty(); }

  // What the caller received, and what the local screen was given.
  const std::string& Sent() const { return line_.AllSent(); }
  const std::string& Screen() const { return console_.written; }
  std::string Log() const { return dir_.Exists("QUILOAK1.LOG") ? dir_.Read("QUILOAK1.LOG") : std::string(); }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }

  void OpenStore() { ASSERT_TRUE(OpenDatabases(config::CurrentSettings().net_type, true)); }

  // A complete caller, added with its keys under the lock; its reference.
  int32_t AddCaller(const std::string& name, int16_t security = 10, DateWords last_on = {}) {
    CallerRecord r = NewCallerRecord(security, 60);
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

  test::TempDir dir_;
  platform::FakeClock clock_;
  platform::MemoryLine line_;
  RecordingConsole console_;

 private:
  bool FarEndTurn() {
    if (++idle_turns_ > 200000) {  // a script that never matches must not hang the test
      line_.DropCarrier();
      return false;
    }
    if (answers_.empty()) return false;
    // Everything the caller is sent also reaches the local screen, so the screen
    // shows prompts with and without a carrier.
    const size_t at = Screen().find(answers_.front().first, screen_from_);
    if (at == std::string::npos) return false;
    screen_from_ = at + answers_.front().first.size();
    line_.CallerSends(answers_.front().second);
    answers_.pop_front();
    return true;
  }

  std::deque<std::pair<std::string, std::string>> answers_;
  size_t screen_from_ = 0;
  int idle_turns_ = 0;
  int added_ = 0;
};

}  // namespace qo::callers::testing
