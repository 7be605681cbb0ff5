// A terminal at the far end of the session harness's line that answers cursor
// position reports (ESC [ 6 n) as a real one would: it counts the columns of what
// it prints, one a character on a UTF-8 terminal, one a byte on a CP437 one. It can
// answer the RIP query too.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "harness/session_harness.h"

namespace qo::test {

struct ProbedTerminal {
  ProbedTerminal(SessionHarness& harness, bool utf8_terminal, bool answers_reports, std::string rip = {})
      : h(harness), utf8(utf8_terminal), answers(answers_reports), answer_to_rip(std::move(rip)) {}
  SessionHarness& h;
  bool utf8;
  bool answers;
  std::string answer_to_rip;  // what it answers to ESC [ !, if anything
  int column = 1;
  std::string sequence;  // an escape sequence under way

  void Attach() {
    h.line().SetFarEndReader([this](std::string_view block) {
      for (char c : block) Take(static_cast<uint8_t>(c));
    });
  }
  void Take(uint8_t b) {
    if (!sequence.empty()) {
      sequence += static_cast<char>(b);
      if (sequence.size() == 2 && b != '[') {
        sequence.clear();
      } else if (sequence == "\x1b[!" || (sequence.size() > 2 && b >= 0x40 && b <= 0x7E)) {
        if (sequence == "\x1b[6n" && answers) h.CallerSends("\x1b[7;" + std::to_string(column) + "R");
        if (sequence == "\x1b[!" && !answer_to_rip.empty()) h.CallerSends(answer_to_rip);
        sequence.clear();
      }
      return;
    }
    if (b == 0x1b) {
      sequence = "\x1b";
    } else if (b == '\r') {
      column = 1;
    } else if (b >= 0x20 && (!utf8 || (b & 0xC0) != 0x80)) {
      ++column;
    }
  }
};

}  // namespace qo::test
