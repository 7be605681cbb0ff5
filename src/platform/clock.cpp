// System and fake clocks, and the tick and minute-of-day readings derived from them.
#include "platform/clock.h"

#include <time.h>
#include <ctime>

namespace qo::platform {
namespace {

// Time readings go through one swappable pointer that starts at the system clock. That clock takes
// milliseconds from the monotonic source and the date from the real-time one, so setting the wall
// clock moves no deadline. The fake clock keeps a millisecond counter and derives its date from it
// by calendar arithmetic.
SystemClock system_clock;
Clock* current_clock = &system_clock;

// Counts years from March, so a leap day falls last and month lengths follow one formula.
// 1970-01-01 becomes year 1969, day 306, which gives 719468 before the subtraction and 0 after it.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

LocalTime FromEpochSeconds(int64_t secs) {
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  // Division truncates toward zero, so times before 1970 need a borrowed day: -1 becomes day -1,
  // 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  LocalTime t;
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem % 3600 / 60);
  t.second = static_cast<int>(rem % 60);
  // Adding 11 keeps negative remainders positive: day 0 gives 4, day -1 gives 3.
  t.weekday = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  return t;
}

int64_t ToEpochSeconds(const LocalTime& t) {
  return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) * 86400 +
         t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

int64_t SystemClock::NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

LocalTime SystemClock::Local() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
  t.weekday = tm.tm_wday;
  return t;
}

void SystemClock::SleepUntil(int64_t deadline_ms) {
  const int64_t now = NowMs();
  if (deadline_ms <= now) return;
  timespec ts{};
  ts.tv_sec = (deadline_ms - now) / 1000;
  ts.tv_nsec = (deadline_ms - now) % 1000 * 1'000'000;
  // An interrupted nanosleep writes the remaining time back into ts, so the loop sleeps only the
  // rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

FakeClock::FakeClock(LocalTime start) { SetLocal(start); }

void FakeClock::SetLocal(LocalTime t) {
  epoch_seconds_at_start_ = ToEpochSeconds(t);
  // Backdating the start carries the hundredths into Local(): 50 puts it 500 ms back. The weekday
  // passed in is ignored and recomputed from the date.
  start_ms_ = now_ms_ - t.hundredths * 10;
}

LocalTime FakeClock::Local() {
  const int64_t elapsed_ms = now_ms_ - start_ms_;
  LocalTime t = FromEpochSeconds(epoch_seconds_at_start_ + elapsed_ms / 1000);
  t.hundredths = static_cast<int>(elapsed_ms % 1000 / 10);
  return t;
}

void FakeClock::SleepUntil(int64_t deadline_ms) {
  if (deadline_ms > now_ms_) now_ms_ = deadline_ms;
}

Clock& CurrentClock() { return *current_clock; }
// The pointer is kept, not owned, so the clock must outlive its installation.
void InstallClock(Clock* clock) { current_clock = clock ? clock : &system_clock; }

int64_t Ticks() { return MsToTicks(current_clock->NowMs()); }
int64_t MsToTicks(int64_t ms) { return ms * kTickNumerator / kTickDenominator; }
// Rounds up where MsToTicks rounds down: tick 1 falls at 54.9 ms, so this returns 55, while 54 ms
// still reads as tick 0.
int64_t TicksToMs(int64_t ticks) {
  // The first millisecond at which Ticks() reaches `ticks`.
  return (ticks * kTickDenominator + kTickNumerator - 1) / kTickNumerator;
}
int MinuteOfDay() {
  const LocalTime t = current_clock->Local();
  return t.hour * 60 + t.minute;
}
LocalTime Now() { return current_clock->Local(); }

}  // namespace qo::platform
