// The text and number helpers against their stated limits: one table of cases,
// each a call rendered as text, plus the list walk and in-place replacement.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/settings.h"
#include "support/numbers.h"
#include "support/path_names.h"
#include "support/text.h"

namespace qo::support {
namespace {

// Holds one check as a label, a deferred call and the exact text it must return, so helpers with
// different signatures fit in one table that a single loop runs. Numeric results pass through N to
// become text. The tests after the table cover helpers that change their argument in place or read
// the global settings, which a returned string alone would not show.
struct Case {
  const char* what;
  std::function<std::string()> call;
  std::string expected;
};

// Widening to int64_t lets the int, long and size results share one formatter, so a failure value
// shows up as plain "-1".
std::string N(int64_t v) { return std::to_string(v); }

TEST(TextNumbers, TableOfEdgeCases) {
  // The change from a to b at position 50 makes the cut visible: 80 characters must be 50 of the
  // first letter and 30 of the second.
  const std::string hundred = std::string(50, 'a') + std::string(50, 'b');
  // Limits are probed from both sides. TextToInt takes at most five characters, so "000001" fails
  // although its value is 1, and 32768 fails on range. TextToInt and TextToLong return -1 on
  // failure, so a caller cannot tell that from a typed "-1"; ParseNumber returns 0 instead, with
  // the same ambiguity. A single word counts as the rest, not as the first word: FirstWord gives
  // "" and AfterFirstWord gives "SYSOP". The LowerText case feeds in 83 characters, 80 plus "XYZ",
  // to show that it does not share UpperText's cut.
  const Case cases[] = {
      {"Trim ends and line ends", [] { return Trim("  a b \r\n"); }, "a b"},
      {"Trim CR inside", [] { return Trim("a\rb\nc"); }, "abc"},
      {"Trim all blanks", [] { return Trim("   "); }, ""},
      {"UpperText a-z only", [] { return UpperText("abz{\x82}"); }, "ABZ{\x82}"},
      {"UpperText 100 cut to 80", [&] { return UpperText(hundred); },
       std::string(50, 'A') + std::string(30, 'B')},
      {"LowerText no cut", [&] { return LowerText(UpperText(hundred) + "XYZ"); },
       std::string(50, 'a') + std::string(30, 'b') + "xyz"},
      {"ProperCase hyphen", [] { return ProperCase("MARY-ANNE SMITH"); }, "Mary-Anne Smith"},
      {"ProperCase leading blank", [] { return ProperCase(" mc DONALD"); }, " Mc Donald"},
      {"RemoveBlanks", [] { return RemoveBlanks(" a  b c "); }, "abc"},
      {"CollapseBlanks", [] { return CollapseBlanks("  a   b c  "); }, " a b c "},
      {"ReplaceBlanks", [] { return ReplaceBlanks("a b  c", '_'); }, "a_b__c"},
      {"FirstWord one word", [] { return FirstWord("SYSOP"); }, ""},
      {"AfterFirstWord one word", [] { return AfterFirstWord("SYSOP"); }, "SYSOP"},
      {"FirstWord", [] { return FirstWord("JOHN Q PUBLIC"); }, "JOHN"},
      {"AfterFirstWord", [] { return AfterFirstWord("JOHN Q PUBLIC"); }, "Q PUBLIC"},
      {"NameWithDots", [] { return NameWithDots("JOHN Q PUBLIC"); }, "JOHN Q.PUBLIC"},
      {"NameWithDots cuts at 25",
       [] { return NameWithDots(std::string(30, 'F') + " " + std::string(30, 'L')); },
       std::string(25, 'F') + " " + std::string(25, 'L')},
      {"DropLastWord", [] { return DropLastWord("C:\\DOS COMMAND.COM /C"); },
       "C:\\DOS COMMAND.COM"},
      {"DropLastWord no blank", [] { return DropLastWord("WORD"); }, ""},
      {"PadRight", [] { return PadRight("ab", 5); }, "ab   "},
      {"PadRight longer kept", [] { return PadRight("abcdef", 3); }, "abcdef"},
      {"PadRight capped at 255", [] { return N(PadRight("", 300).size()); }, "255"},
      {"FitWidth cut bars", [] { return FitWidth("abcdef", 3, true); }, "|abc|"},
      {"FitWidth pad", [] { return FitWidth("ab", 4, false); }, "ab  "},
      {"BlanksToZeros", [] { return BlanksToZeros(" 1 2"); }, "0102"},
      {"BlanksToZeros cut 25", [] { return BlanksToZeros(std::string(30, ' ')); },
       std::string(25, '0')},
      {"NumberText width", [] { return NumberText(42, 5); }, "   42"},
      {"NumberText 0 width", [] { return NumberText(-42, 0); }, "-42"},
      {"NumberText wider kept", [] { return NumberText(123456, 3); }, "123456"},
      {"NumberText10", [] { return NumberText10(2147483647); }, "2147483647"},
      {"NumberText10 pads", [] { return NumberText10(7); }, "         7"},
      {"TwoDigits", [] { return TwoDigits(5); }, "05"},
      {"TwoDigits two", [] { return TwoDigits(12); }, "12"},
      {"TwoDigits zero", [] { return TwoDigits(0); }, "00"},
      {"TextToInt 32767", [] { return N(TextToInt("32767")); }, "32767"},
      {"TextToInt 32768", [] { return N(TextToInt("32768")); }, "-1"},
      {"TextToInt -5", [] { return N(TextToInt("-5")); }, "-5"},
      {"TextToInt six digits", [] { return N(TextToInt("000001")); }, "-1"},
      {"TextToInt -9999", [] { return N(TextToInt("-9999")); }, "-9999"},
      {"TextToInt not a number", [] { return N(TextToInt("12a")); }, "-1"},
      {"TextToInt empty", [] { return N(TextToInt("")); }, "-1"},
      {"TextToInt sign only", [] { return N(TextToInt("-")); }, "-1"},
      {"TextToInt blank", [] { return N(TextToInt(" 1")); }, "-1"},
      {"TextToLong max", [] { return N(TextToLong("2147483647")); }, "2147483647"},
      {"TextToLong max+1", [] { return N(TextToLong("2147483648")); }, "-1"},
      {"TextToLong 9 digits", [] { return N(TextToLong("999999999")); }, "999999999"},
      {"TextToLong 11 chars", [] { return N(TextToLong("00000000001")); }, "-1"},
      {"TextToLong negative", [] { return N(TextToLong("-123456789")); }, "-123456789"},
      {"ParseNumber hex", [] { return N(ParseNumber("$3F8")); }, "1016"},
      {"ParseNumber lower hex", [] { return N(ParseNumber("$3f8")); }, "0"},
      {"ParseNumber dollar only", [] { return N(ParseNumber("$")); }, "0"},
      {"ParseNumber decimal", [] { return N(ParseNumber("1016")); }, "1016"},
      {"ParseNumber not a number", [] { return N(ParseNumber("3F8")); }, "0"},
      {"ParseNumber too many hex", [] { return N(ParseNumber("$123456789")); }, "0"},
      {"ToggleFlag 1", [] { return N(ToggleFlag(1)); }, "0"},
      {"ToggleFlag 0", [] { return N(ToggleFlag(0)); }, "1"},
      {"ToggleFlag 7", [] { return N(ToggleFlag(7)); }, "1"},
      {"PathName inserts /", [] { return PathName("/bbs/data", "USRSFIL"); }, "/bbs/data/USRSFIL"},
      {"PathName ends in /", [] { return PathName("/bbs/data/", "X"); }, "/bbs/data/X"},
      {"PathName old backslash", [] { return PathName("/bbs/data\\", "X"); }, "/bbs/data/X"},
      {"PathName backslashes", [] { return PathName("\\bbs\\data", "X"); }, "/bbs/data/X"},
      {"PathName empty dir", [] { return PathName("", "X"); }, "X"},
  };
  // EXPECT_EQ does not stop the loop, so one run lists each failing case by its label.
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
}

// The item is returned and the list argument is shortened in place. Trailing semicolons go with
// the item before them: taking "A" from "A;B;;" leaves "B", not "B;;". An empty list returns "",
// so a caller's loop should test the list rather than the item.
TEST(TextNumbers, NextListItemWalksAList) {
  std::string list = "A;B;;";
  EXPECT_EQ(NextListItem(list, true), "A");
  EXPECT_EQ(list, "B");
  EXPECT_EQ(NextListItem(list, true), "B");
  EXPECT_EQ(list, "");
  EXPECT_EQ(NextListItem(list, true), "");

  std::string spaced = " x ; y ;";
  EXPECT_EQ(NextListItem(spaced, false), "x");
  EXPECT_EQ(spaced, "y");
  // With true the blanks around the item and in the remaining list stay; with false, as above,
  // both are trimmed.
  std::string kept = " x ; y ;";
  EXPECT_EQ(NextListItem(kept, true), " x ");
  EXPECT_EQ(kept, " y ");
}

TEST(TextNumbers, ReplaceFirstIgnoresCaseAndReplacesOnce) {
  std::string text = "copy %filename% to %FILENAME%";
  EXPECT_TRUE(ReplaceFirst("%FileName%", "a.zip", text));
  EXPECT_EQ(text, "copy a.zip to %FILENAME%");
  EXPECT_FALSE(ReplaceFirst("%BAUD%", "2400", text));
  // An empty pattern counts as not found, instead of matching at the start and inserting the
  // replacement there; the text stays unchanged.
  EXPECT_FALSE(ReplaceFirst("", "x", text));
  EXPECT_EQ(text, "copy a.zip to %FILENAME%");

  // Swapping one character for ten would make 250 into 259, so the result is cut to kShortTextMax.
  // The cut falls on the tail, which is why the replacement at the front survives whole.
  std::string full(250, 'a');
  EXPECT_TRUE(ReplaceFirst("A", "0123456789", full));
  EXPECT_EQ(full.size(), kShortTextMax);
  EXPECT_EQ(full.substr(0, 10), "0123456789");
}

TEST(TextNumbers, DataAndTempNamesFollowTheRoots) {
  // No fixture restores the settings here, so the test does it by hand at the end. Keep the checks
  // as EXPECT: a failing ASSERT would return early and leave these paths set for later tests.
  const config::Settings saved = config::CurrentSettings();
  // One root ends in a backslash and the other has no separator, yet both names must come out with
  // exactly one slash before the file name.
  config::CurrentSettings().data_path = "/srv/bbs\\";
  config::CurrentSettings().temp_dir = "/tmp/qo";
  EXPECT_EQ(DataPathName("NODE1.FLG"), "/srv/bbs/NODE1.FLG");
  EXPECT_EQ(TempPathName("quilswp1.$$$"), "/tmp/qo/quilswp1.$$$");
  config::CurrentSettings() = saved;
}

}  // namespace
}  // namespace qo::support
