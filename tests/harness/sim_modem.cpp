// The simulated modem's command parser, result codes, timed events and data mode.
#include "harness/sim_modem.h"

#include <algorithm>

namespace qo::test {
namespace {

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Line noise: bytes with bit 7 set, control codes and punctuation, no result word.
constexpr std::string_view kNoise = "\r\n\xB1?#~%\xFE*\x07\x8F~\r\n";

}  // namespace

std::vector<std::string> SimModem::CommandTexts() const {
  std::vector<std::string> texts;
  for (const Command& c : commands_) texts.push_back(c.text);
  return texts;
}

void SimModem::Send(std::string bytes, int64_t due_ms) {
  auto at = std::upper_bound(to_node_.begin(), to_node_.end(), due_ms,
                             [](int64_t due, const Pending& p) { return due < p.due_ms; });
  to_node_.insert(at, Pending{due_ms, std::move(bytes)});
}

void SimModem::Reply(std::string_view word, std::string_view code, int64_t now_ms, int64_t delay_ms) {
  if (answers == Answers::kNothing || quiet_) return;
  if (answers == Answers::kGarbage) {
    Send(std::string(kNoise), now_ms + delay_ms);
    return;
  }
  if (verbose_)
    Send("\r\n" + std::string(word) + "\r\n", now_ms + delay_ms);
  else
    Send(std::string(code) + "\r", now_ms + delay_ms);
}

std::string SimModem::ConnectWord() const {
  if (!connect_override.empty()) return connect_override;
  if (connect_rate == 300) return "CONNECT";
  return std::string("CONNECT") + (connect_blank ? " " : "") + std::to_string(connect_rate);
}

std::string SimModem::ConnectCode() const {
  if (!connect_override.empty()) return connect_override;
  switch (connect_rate) {
    case 300: return "1";
    case 1200: return "5";
    case 2400: return "10";
    case 4800: return "18";
    case 9600: return "13";
    case 12000: return "21";
    case 14400: return "25";
    case 16800: return "43";
    default: return "85";
  }
}

void SimModem::GoOnHook() {
  if (off_hook_ || carrier_) ++hangups_;
  off_hook_ = false;
  carrier_ = false;
  online_ = false;
  plus_count_ = 0;
  timed_.clear();
}

void SimModem::FromNode(std::string_view bytes, int64_t now_ms) {
  Advance(now_ms);
  for (char c : bytes) {
    if (online_) {
      for_caller_.push_back(c);
      all_for_caller_.push_back(c);
      const bool quiet_before = plus_count_ > 0 || last_data_ms_ < 0 || now_ms - last_data_ms_ >= guard_ms;
      if (c == '+' && quiet_before && plus_count_ < 3) {
        ++plus_count_;
        plus_ms_ = now_ms;
      } else {
        plus_count_ = 0;
      }
      last_data_ms_ = now_ms;
      continue;
    }
    if (echo_ && answers == Answers::kAsConfigured) Send(std::string(1, c), now_ms);
    if (c == '\r') {
      current_.at_ms.push_back(now_ms);
      // Characters before "AT" are not part of a command.
      std::string upper;
      for (char ch : line_) upper.push_back(Upper(ch));
      const size_t at = upper.find("AT");
      if (at != std::string::npos) {
        current_.text = line_.substr(at);
        current_.at_ms.erase(current_.at_ms.begin(), current_.at_ms.begin() + static_cast<std::ptrdiff_t>(at));
        commands_.push_back(current_);
        Execute(current_, now_ms);
      }
      line_.clear();
      current_ = Command{};
    } else if (c == '\n') {
      continue;
    } else if (c == 8) {
      if (!line_.empty()) {
        line_.pop_back();
        current_.at_ms.pop_back();
      }
    } else {
      line_.push_back(c);
      current_.at_ms.push_back(now_ms);
    }
  }
}

void SimModem::Execute(const Command& command, int64_t now_ms) {
  if (answers == Answers::kNothing) return;
  std::string body;
  for (size_t i = 2; i < command.text.size(); ++i) body.push_back(Upper(command.text[i]));
  bool error = false;
  size_t i = 0;
  auto digits = [&] {
    std::string d;
    while (i < body.size() && IsDigit(body[i])) d.push_back(body[i++]);
    return d;
  };
  while (i < body.size() && !error) {
    const char c = body[i++];
    switch (c) {
      case ' ': break;
      case 'A':
        off_hook_ = true;
        timed_.push_back(Timed{now_ms + connect_delay_ms, Event::kConnect});
        return;
      case 'D': {
        const std::string rest = body.substr(i);
        off_hook_ = true;
        if (!rest.empty() && rest.back() == ';') {
          Reply("OK", "0", now_ms, reply_delay_ms);
        } else if (answers_dial) {
          timed_.push_back(Timed{now_ms + connect_delay_ms, Event::kConnect});
        } else {
          off_hook_ = false;
          Reply("NO CARRIER", "3", now_ms, connect_delay_ms);
        }
        return;
      }
      case 'H':
        if (digits() == "1")
          off_hook_ = true;
        else
          GoOnHook();
        break;
      case 'Z':
        digits();
        GoOnHook();
        verbose_ = true;
        echo_ = false;
        quiet_ = false;
        break;
      case 'O':
        digits();
        if (carrier_) {
          online_ = true;
          last_data_ms_ = now_ms;
          Reply(ConnectWord(), ConnectCode(), now_ms, reply_delay_ms);
          return;
        }
        error = true;
        break;
      case 'E': echo_ = digits() == "1"; break;
      case 'V': verbose_ = digits() == "1"; break;
      case 'Q': quiet_ = digits() == "1"; break;
      case 'S':
        digits();
        if (i < body.size() && body[i] == '=') {
          ++i;
          digits();
        } else if (i < body.size() && body[i] == '?') {
          ++i;
        } else {
          error = true;
        }
        break;
      case '&':
        if (i < body.size()) ++i;
        digits();
        break;
      case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'T': case 'W': case 'X': case 'Y':
        digits();
        break;
      default: error = true;
    }
  }
  if (error)
    Reply("ERROR", "4", now_ms, reply_delay_ms);
  else
    Reply("OK", "0", now_ms, reply_delay_ms);
}

void SimModem::SetDtr(bool on, int64_t now_ms) {
  Advance(now_ms);
  if (dtr_ && !on && follows_dtr) GoOnHook();  // &D2: DTR low hangs up and returns to command mode
  dtr_ = on;
}

int SimModem::TakeRingEdges() {
  const int n = ring_edges_;
  ring_edges_ = 0;
  return n;
}

void SimModem::Ring(int64_t now_ms) {
  Advance(now_ms);
  ++ring_edges_;
  Reply("RING", "2", now_ms, 0);
  if (ring_flood_every_ms > 0) next_flood_ms_ = now_ms + ring_flood_every_ms;
}

void SimModem::CallerHangsUp(int64_t now_ms) {
  Advance(now_ms);
  if (!carrier_) return;
  GoOnHook();
  Reply("NO CARRIER", "3", now_ms, 0);
}

void SimModem::FromCaller(std::string_view bytes, int64_t now_ms) {
  Advance(now_ms);
  if (online_) Send(std::string(bytes), now_ms);
}

std::string SimModem::TakeForCaller() {
  std::string out;
  out.swap(for_caller_);
  return out;
}

void SimModem::Advance(int64_t now_ms) {
  // Timed events in the order they fall due.
  for (;;) {
    auto next = std::min_element(timed_.begin(), timed_.end(),
                                 [](const Timed& a, const Timed& b) { return a.due_ms < b.due_ms; });
    if (next == timed_.end() || next->due_ms > now_ms) break;
    const Timed t = *next;
    timed_.erase(next);
    if (t.event == Event::kConnect) {
      if (!off_hook_ || !dtr_) continue;
      carrier_ = true;
      online_ = true;
      last_data_ms_ = t.due_ms;
      Reply(ConnectWord(), ConnectCode(), t.due_ms, 0);
      if (drop_after_connect_ms >= 0) timed_.push_back(Timed{t.due_ms + drop_after_connect_ms, Event::kDrop});
    } else {
      if (carrier_) {
        GoOnHook();
        Reply("NO CARRIER", "3", t.due_ms, 0);
      }
    }
  }
  while (next_flood_ms_ >= 0 && next_flood_ms_ <= now_ms) {
    if (off_hook_) {
      next_flood_ms_ = -1;
      break;
    }
    ++ring_edges_;
    Reply("RING", "2", next_flood_ms_, 0);
    next_flood_ms_ += ring_flood_every_ms;
  }
  if (online_ && plus_count_ == 3 && now_ms - plus_ms_ >= guard_ms) {
    online_ = false;
    plus_count_ = 0;
    Reply("OK", "0", plus_ms_ + guard_ms, 0);
  }
}

std::string SimModem::TakeToNode(int64_t now_ms) {
  Advance(now_ms);
  std::string out;
  while (!to_node_.empty() && to_node_.front().due_ms <= now_ms) {
    out += to_node_.front().bytes;
    to_node_.pop_front();
  }
  return out;
}

int64_t SimModem::NextDueMs() const {
  int64_t due = -1;
  auto take = [&due](int64_t t) {
    if (t >= 0 && (due < 0 || t < due)) due = t;
  };
  if (!to_node_.empty()) take(to_node_.front().due_ms);
  for (const Timed& t : timed_) take(t.due_ms);
  if (!off_hook_) take(next_flood_ms_);
  if (online_ && plus_count_ == 3) take(plus_ms_ + guard_ms);
  return due;
}

}  // namespace qo::test
