// The session-test harness: one object puts the node in a test world — a fake clock,
// a MemoryLine as the open port with a caller connected, a headless local console,
// default settings with DATAPATH in a fresh temporary directory (RESTARTCOMM off,
// since the in-memory port cannot be opened again by name), and a fresh
// session (caller JOHN SMITH, level 10, ANSI mode, 2400 bps; no SysOp key handler,
// no clock-read check) — and takes it all down again. Tests drive the caller and the SysOp
// directly or by a script, and read what each side sees.
//
//   SessionHarness h;                      // remote caller, ANSI mode, 2400 bps
//   h.Expect("Command: ").Send("G");       // released when the node next waits
//   h.Expect("EXIT").Send("Y");            // after "Command: " has been seen
//   RunTheMenu();
//   EXPECT_TRUE(h.ScriptDone());
//   EXPECT_NE(h.CallerRow(3).find("GoodBye!"), std::string::npos);
//
// Scripted steps are released one at a time from the host's idle hook, which the
// wait primitive calls under the fake clock when the node waits and nothing is
// ready. A step with an expectation is held until its text has appeared in the
// caller's bytes after the previous step's match; a step with After(ms) until that
// much fake time has passed. When nothing can be released the clock jumps to the
// wait's deadline, or to the release time of a timed step when that comes first,
// so time-outs run at once and timed input arrives in the middle of a long wait. A node that waits
// past `runaway_limit_ms` of fake time fails the test and is cut off (carrier
// dropped, local session ended) instead of hanging.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "call/session_state.h"
#include "config/settings.h"
#include "harness/temp_dir.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/headless_console.h"
#include "platform/memory_line.h"
#include "platform/screen.h"

namespace qo::test {

class SessionHarness {
 public:
  // The fake clock starts at `start` (a Friday noon unless given).
  explicit SessionHarness(platform::LocalTime start = {2026, 12, 18, 12, 0, 0, 0, 5});
  ~SessionHarness();
  SessionHarness(const SessionHarness&) = delete;
  SessionHarness& operator=(const SessionHarness&) = delete;

  // --- the world ---
  config::Settings& settings() { return config::CurrentSettings(); }
  call::Session& session() { return call::CurrentSession(); }
  platform::MemoryLine& line() { return *line_; }
  // False once the node has closed the port (line() then refers to nothing).
  bool LineAttached() const;
  platform::HeadlessConsole& console() { return *console_; }
  platform::FakeClock& clock() { return clock_.fake; }
  const TempDir& dir() const { return dir_; }

  // A local session: SysOp at the console, no carrier.
  void MakeLocal();
  // A new MemoryLine with these buffer sizes as the port, carrier up.
  void ReplaceLine(size_t input_buffer, size_t output_buffer);

  // --- input, now ---
  void CallerSends(std::string_view bytes) { line_->CallerSends(bytes); }
  void LocalKeys(std::string_view keys) { console_->PushKeys(keys); }
  // A local extended key: 0 then the scan code (F1 3Bh, Up 48h, Ctrl+End 75h ...).
  void LocalExtendedKey(uint8_t scan_code);

  // --- input, scripted ---
  // The next step is held until `text` has appeared in the caller's bytes.
  SessionHarness& Expect(std::string_view text);
  // The next step is held until `ms` of fake time have passed since the previous
  // step was released (or since the harness was made).
  SessionHarness& After(int64_t ms);
  SessionHarness& Send(std::string_view caller_bytes);
  SessionHarness& SendLocal(std::string_view keys);
  SessionHarness& SendExtended(uint8_t scan_code);
  SessionHarness& DropCarrier();
  // Any other step: `action` runs when the step is released.
  SessionHarness& Then(std::function<void()> action);
  bool ScriptDone() const { return steps_.empty(); }

  // A far end stepped before the script on every idle call (the simulated modem):
  // `step` returns true when it moved anything; `next_due_ms` (-1 for nothing)
  // bounds the clock's jumps, so the far end's own timed events come on time.
  void SetFarEnd(std::function<bool()> step, std::function<int64_t()> next_due_ms);

  // --- what the caller received ---
  const std::string& Received() const { return line_->AllSent(); }
  // Bytes received since the last call of TakeReceived.
  std::string TakeReceived();
  // The caller's screen: everything received, rendered on an 80x25 ANSI screen.
  platform::EmulatedScreen& CallerScreen();
  std::string CallerRow(int row);  // 80 CP437 characters

  // --- what the local screen shows ---
  std::string LocalRow(int row) { return console_->RowText(row); }
  platform::Cell LocalCell(int row, int col) { return console_->GetCell(row, col); }

  // --- the activity log (QUILOAK1.LOG in DATAPATH) ---
  std::string LogText() const;

  // --- the clock ---
  int64_t NowMs() { return clock_.fake.NowMs(); }
  void AdvanceMs(int64_t ms) { clock_.fake.Advance(ms); }
  int64_t ElapsedMs() { return clock_.fake.NowMs() - start_ms_; }

  int64_t runaway_limit_ms = 48LL * 3600 * 1000;
  int idle_calls() const { return idle_calls_; }

 private:
  struct Step {
    std::string expect;
    int64_t after_ms = 0;
    std::function<void()> action;
  };

  // The fake clock, whose jumps stop early at the release time of a timed step.
  struct ScriptClock final : platform::Clock {
    explicit ScriptClock(SessionHarness& h, platform::LocalTime start) : harness(h), fake(start) {}
    int64_t NowMs() override { return fake.NowMs(); }
    platform::LocalTime Local() override { return fake.Local(); }
    void SleepUntil(int64_t deadline_ms) override;
    bool IsFake() const override { return true; }
    SessionHarness& harness;
    platform::FakeClock fake;
  };

  SessionHarness& AddStep(std::function<void()> action);
  bool OnIdle();
  // The fake time at which the next step may be released for its After() alone,
  // or -1 when it has none (or waits for text too).
  int64_t NextTimedRelease() const;

  TempDir dir_;
  ScriptClock clock_;
  std::unique_ptr<platform::HeadlessConsole> console_;
  platform::MemoryLine* line_ = nullptr;  // owned by the port
  std::deque<Step> steps_;
  std::string pending_expect_;
  int64_t pending_after_ms_ = 0;
  int64_t last_release_ms_ = 0;
  size_t match_from_ = 0;  // where the next expectation is looked for in Received()
  std::unique_ptr<platform::EmulatedScreen> caller_screen_;
  size_t screen_fed_ = 0;
  int64_t start_ms_ = 0;
  int idle_calls_ = 0;
  bool ran_away_ = false;
  std::function<bool()> far_step_;
  std::function<int64_t()> far_due_;
};

}  // namespace qo::test
