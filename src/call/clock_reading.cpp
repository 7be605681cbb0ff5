// The time and date texts and the check run at every reading of the clock.
#include "call/clock_reading.h"

#include <array>
#include <cstdio>
#include <utility>

namespace qo::call {
namespace {

ClockTexts& Texts() {
  static ClockTexts texts;
  return texts;
}

std::function<void(const platform::LocalTime&)>& Check() {
  static std::function<void(const platform::LocalTime&)> check;
  return check;
}

constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

}  // namespace

const ClockTexts& CurrentClockTexts() { return Texts(); }

std::string TimeText(const platform::LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour % 100, t.minute % 100);
  return buf;
}

std::string DateText(const platform::LocalTime& t) {
  const char* weekday = kWeekdays[static_cast<size_t>(((t.weekday % 7) + 7) % 7)];
  char buf[48];
  std::snprintf(buf, sizeof buf, "(%s) %02d/%02d/%04d", weekday, t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

platform::LocalTime ReadClock() {
  const platform::LocalTime now = platform::Now();
  Texts().time_text = TimeText(now);
  Texts().date_text = DateText(now);
  // The check may hang up, and a hang-up may read the clock again: one at a time.
  static bool checking = false;
  if (Check() && !checking) {
    checking = true;
    auto check = Check();
    check(now);
    checking = false;
  }
  return now;
}

int ReadClockMinute() {
  const platform::LocalTime now = ReadClock();
  return now.hour * 60 + now.minute;
}

void SetClockReadCheck(std::function<void(const platform::LocalTime&)> check) { Check() = std::move(check); }

}  // namespace qo::call
