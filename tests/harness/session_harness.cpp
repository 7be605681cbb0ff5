// SessionHarness: installs and removes the test world and runs the script from the
// host's idle hook.
#include "harness/session_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "call/clock_reading.h"
#include "node/layer_hooks.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "support/log.h"
#include "terminal/input.h"

namespace qo::test {

void SessionHarness::ScriptClock::SleepUntil(int64_t deadline_ms) {
  int64_t until = deadline_ms;
  const int64_t release = harness.NextTimedRelease();
  if (release > fake.NowMs() && release < until) until = release;
  if (harness.far_due_) {
    const int64_t due = harness.far_due_();
    if (due >= 0 && due < until) until = due > fake.NowMs() ? due : fake.NowMs() + 1;
  }
  fake.SleepUntil(until);
}

void SessionHarness::SetFarEnd(std::function<bool()> step, std::function<int64_t()> next_due_ms) {
  far_step_ = std::move(step);
  far_due_ = std::move(next_due_ms);
}

int64_t SessionHarness::NextTimedRelease() const {
  if (steps_.empty() || steps_.front().after_ms <= 0 || !steps_.front().expect.empty()) return -1;
  return last_release_ms_ + steps_.front().after_ms;
}

SessionHarness::SessionHarness(platform::LocalTime start) : clock_(*this, start) {
  platform::InstallClock(&clock_);
  start_ms_ = clock_.NowMs();
  last_release_ms_ = start_ms_;
  config::CurrentSettings() = config::DefaultSettings(dir_.path());
  // The MemoryLine cannot be opened again by a device name, so the hang-up after a
  // call keeps the port open (tests of the re-open set RESTARTCOMM back on).
  config::CurrentSettings().restart_comm = false;
  call::CurrentSession() = call::Session{};
  call::Session& s = call::CurrentSession();
  s.terminal_mode = call::kModeAnsi;
  s.connect_rate = 2400;
  s.port_rate = 2400;
  s.caller.name = "JOHN SMITH";
  s.caller.security = 10;

  console_ = std::make_unique<platform::HeadlessConsole>(-1);
  platform::Host& host = platform::CurrentHost();
  host.console = console_.get();
  ReplaceLine(4096, 4096);
  host.idle = [this] { return OnIdle(); };
  terminal::SetSysopKeyHandler(nullptr);
  call::SetClockReadCheck(nullptr);
  node::InstallLayerHooks();
}

SessionHarness::~SessionHarness() {
  platform::Host& host = platform::CurrentHost();
  host.idle = nullptr;
  terminal::SetSysopKeyHandler(nullptr);
  call::SetClockReadCheck(nullptr);
  platform::ClosePort();
  host.console = nullptr;
  call::CurrentSession() = call::Session{};
  config::CurrentSettings() = config::DefaultSettings(".");
  platform::InstallClock(nullptr);
}

void SessionHarness::MakeLocal() {
  call::CurrentSession().local = true;
  line_->DropCarrier();
}

void SessionHarness::ReplaceLine(size_t input_buffer, size_t output_buffer) {
  auto line = std::make_unique<platform::MemoryLine>(input_buffer, output_buffer);
  line_ = line.get();
  platform::AttachLine(std::move(line), input_buffer, output_buffer);
  line_->RaiseCarrier();
  caller_screen_.reset();
  screen_fed_ = 0;
  match_from_ = 0;
}

void SessionHarness::LocalExtendedKey(uint8_t scan_code) {
  const char keys[2] = {0, static_cast<char>(scan_code)};
  console_->PushKeys(std::string_view(keys, 2));
}

SessionHarness& SessionHarness::Expect(std::string_view text) {
  pending_expect_ = std::string(text);
  return *this;
}

SessionHarness& SessionHarness::After(int64_t ms) {
  pending_after_ms_ = ms;
  return *this;
}

SessionHarness& SessionHarness::AddStep(std::function<void()> action) {
  steps_.push_back(Step{std::move(pending_expect_), pending_after_ms_, std::move(action)});
  pending_expect_.clear();
  pending_after_ms_ = 0;
  return *this;
}

SessionHarness& SessionHarness::Send(std::string_view caller_bytes) {
  return AddStep([this, bytes = std::string(caller_bytes)] { line_->CallerSends(bytes); });
}

SessionHarness& SessionHarness::SendLocal(std::string_view keys) {
  return AddStep([this, k = std::string(keys)] { console_->PushKeys(k); });
}

SessionHarness& SessionHarness::SendExtended(uint8_t scan_code) {
  return AddStep([this, scan_code] { LocalExtendedKey(scan_code); });
}

SessionHarness& SessionHarness::DropCarrier() {
  return AddStep([this] { line_->DropCarrier(); });
}

SessionHarness& SessionHarness::Then(std::function<void()> action) { return AddStep(std::move(action)); }

bool SessionHarness::OnIdle() {
  ++idle_calls_;
  if (far_step_ && far_step_()) return true;
  if (!steps_.empty()) {
    Step& step = steps_.front();
    const std::string& received = line_->AllSent();
    size_t found = std::string::npos;
    if (clock_.NowMs() - last_release_ms_ < step.after_ms)
      found = std::string::npos;
    else if (step.expect.empty())
      found = match_from_;
    else if ((found = received.find(step.expect, match_from_)) != std::string::npos)
      found += step.expect.size();
    if (found != std::string::npos) {
      match_from_ = found;
      last_release_ms_ = clock_.NowMs();
      auto action = std::move(step.action);
      steps_.pop_front();
      action();
      return true;
    }
  }
  if (!ran_away_ && clock_.NowMs() - start_ms_ > runaway_limit_ms) {
    ran_away_ = true;
    ADD_FAILURE() << "the node waited past the harness's runaway limit; cut off";
    line_->DropCarrier();
    call::CurrentSession().local = false;
    return true;
  }
  return false;
}

std::string SessionHarness::TakeReceived() { return line_->TakeSent(); }

platform::EmulatedScreen& SessionHarness::CallerScreen() {
  if (!caller_screen_) caller_screen_ = std::make_unique<platform::EmulatedScreen>();
  const std::string& all = line_->AllSent();
  if (screen_fed_ < all.size()) {
    caller_screen_->Write(std::string_view(all).substr(screen_fed_));
    screen_fed_ = all.size();
  }
  return *caller_screen_;
}

std::string SessionHarness::CallerRow(int row) { return CallerScreen().RowText(row); }

std::string SessionHarness::LogText() const {
  std::ifstream in(support::LogFileName(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool SessionHarness::LineAttached() const { return platform::PortLine() == line_; }

}  // namespace qo::test
