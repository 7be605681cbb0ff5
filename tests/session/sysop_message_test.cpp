// The SysOp's message made safe for a caller's screen: every way a terminal could be
// driven from the text goes, the words stay.
#include "session/sysop_message.h"

#include <gtest/gtest.h>

namespace qo::session {
namespace {

TEST(SysopMessageText, TerminalCodesGoAndTheWordsStay) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain words", "plain words"},
      {"  trimmed\t", "trimmed"},
      {"clear\x1b[2Jscreen", "clearscreen"},
      {"colour\x1b[1;31;5m red", "colour red"},
      {"title\x1b]0;owned\x07 bel", "title bel"},
      {"title\x1b]2;owned\x1b\\ st", "title st"},
      {"dcs\x1bP1$qm\x1b\\ gone", "dcs gone"},
      {"csi8\x9b"
       "2J bit",
       "csi8 bit"},  // a lone 8-bit CSI byte
      {"csi8\xc2\x9b"
       "2J utf",
       "csi8 utf"},  // U+009B
      {"esc\x1b"
       "c reset",
       "esc reset"},  // RIS
      {"charset\x1b(0 gone", "charset gone"},
      {"bell\x07 cr\r lf\n nul", "bell cr lf nul"},  // a NUL ends the C string here
      {"tab\tis blank", "tab is blank"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       "Gr\x81\xe1"
       "e"},                              // as CP437
      {"smile \xe2\x98\xba", "smile ?"},  // CP437's glyph for 01h is a control code
      {"snow \xe2\x98\x83", "snow ?"},
      {"bad \xff\xfe utf", "bad  utf"},
      {"\x1b[", ""},
      {"\x1b", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanSysopText(c.in), c.out) << c.in;
}

TEST(SysopMessageText, CutToOneLine) {
  const std::string long_text(200, 'x');
  EXPECT_EQ(CleanSysopText(long_text), std::string(kSysopMessageMax, 'x'));
  EXPECT_EQ(CleanSysopText(std::string(kSysopMessageMax - 1, 'y') + "  zzz"),
            std::string(kSysopMessageMax - 1, 'y'));  // no blank left at the end of a cut
}

}  // namespace
}  // namespace qo::session
