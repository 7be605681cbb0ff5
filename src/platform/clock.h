// The one clock of the system: monotonic milliseconds, the PC's 18.2 Hz tick derived
// from them, and the local date and time. Every reading of time goes through here;
// tests install a FakeClock whose time only moves when a wait jumps to its deadline.
#pragma once

#include <cstdint>

namespace qo::platform {

// PIT frequency 1193182 Hz divided by 65536: 18.2065 ticks a second.
inline constexpr int64_t kTickNumerator = 1193182;
inline constexpr int64_t kTickDenominator = 65536 * 1000;  // per millisecond

struct LocalTime {
  int year = 1980;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..59
  int hundredths = 0;
  int weekday = 2;  // 0 = Sunday .. 6 = Saturday
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic scale with an arbitrary origin.
  virtual int64_t NowMs() = 0;
  // The local wall-clock date and time.
  virtual LocalTime Local() = 0;
  // Blocks the calling thread until NowMs() >= deadline_ms (fake: jumps there).
  virtual void SleepUntil(int64_t deadline_ms) = 0;
  // True for a clock whose time moves only when a wait jumps it.
  virtual bool IsFake() const { return false; }
};

class SystemClock final : public Clock {
 public:
  int64_t NowMs() override;
  LocalTime Local() override;
  void SleepUntil(int64_t deadline_ms) override;
};

// Test clock: starts at a given local time and moves only through Advance or a wait.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(LocalTime start = {2026, 12, 18, 12, 0, 0, 0, 5});
  int64_t NowMs() override { return now_ms_; }
  LocalTime Local() override;
  void SleepUntil(int64_t deadline_ms) override;
  bool IsFake() const override { return true; }

  void Advance(int64_t ms) { now_ms_ += ms; }
  // Sets the wall clock; the monotonic scale keeps running from where it is.
  void SetLocal(LocalTime t);

 private:
  int64_t now_ms_ = 1'000'000;
  int64_t epoch_seconds_at_start_ = 0;  // local time as seconds since 1970 at now_ms_ = start_ms_
  int64_t start_ms_ = 1'000'000;
};

// The clock everything reads; a SystemClock unless a test installs another.
Clock& CurrentClock();
void InstallClock(Clock* clock);  // nullptr restores the system clock

// Ticks of the PC timer since the clock's origin (18.2 a second).
int64_t Ticks();
int64_t TicksToMs(int64_t ticks);
int64_t MsToTicks(int64_t ms);
// Minute of the day, 0..1439, from the local time.
int MinuteOfDay();
LocalTime Now();

}  // namespace qo::platform
