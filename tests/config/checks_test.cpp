// The start-up checks: each one's exact message and exit code, their order, and
// that a re-read skips them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/reader.h"
#include "read_fixture.h"

namespace qo::config::test {
namespace {

// Feeds configuration texts to the reader and compares the error, the full message and the exit
// code with what a table row expects. A row's text goes through the fixture's Read, which returns
// both the result and the settings reached; its second argument says whether this is a start-up
// read or a re-read. Refused rows are read both ways, because the same text must stop a start-up
// with exit code 1 and pass a re-read with 0. The remaining tests cover files that cannot be
// opened, settings kept when reading stops early, and oddly formed files.
struct CheckCase {
  const char* name;
  // The whole file, so the line numbers in the message count from the start of this text.
  std::string text;
  bool parameters;  // started with a program parameter (command-line mode possible)
  ConfigError error;
  // Compared in full, CR LF included, so a change of wording in the reader has to be made here
  // too.
  std::string message;
};

// ReadFixture brings Read, ReadFile and the temporary folder that holds QUILLOAK.CNF.
class ChecksTest : public ::testing::Test, public ReadFixture {};

TEST_F(ChecksTest, EachCheckRefusesWithItsMessage) {
  const std::string lines6 = "NODE=1\nRETRIES=2\nKBDTIMER=1\nSYSOP=A\nQUIET=Y\nLPT=1\n";
  // A row should break one rule only, unless it tests the order. "callback cmdline" therefore sets
  // BUZZBACK;32767, or the CMDLINE check would have cause to refuse it as well. Lengths are
  // reported as the excess: /dev/ plus 80 characters is 85, 5 over the limit of 80. Number limits
  // go by the text too: -32768 would fit 16 bits but is refused for its six characters. The
  // message may spell a keyword differently from the file, as DIRECT=Y is answered with LAN and
  // CHECKANSI=N with ASKANSI.
  const std::vector<CheckCase> cases = {
      {"tab", lines6 + "BBSNAME=Oak\tBoard\nRETRIES=9\n", false, ConfigError::kTabFound,
       "Tab character found in line 7\r\n"},
      {"tab on a line without a keyword", "NODE=2\n\t\n", false, ConfigError::kTabFound,
       "Tab character found in line 2\r\n"},
      {"INITSTRING over 40", "INITSTRING=" + std::string(41, 'A') + "\n", false,
       ConfigError::kInitStringTooLong, "INITSTRING is 1 char(s) over the 40 char max\r\n"},
      {"bad number", "NODE=1\nRETRIES=2\nKBDTIMER=99999\n", false, ConfigError::kBadValue,
       "Keyword KBDTIMER= contains bad information\r\nLine number is 3\r\n"},
      {"text over its maximum", "NODE=1\nBBSNAME=" + std::string(41, 'b') + "\n", false,
       ConfigError::kBadValue,
       "Keyword BBSNAME= contains bad information\r\nLine number 2 has 1 too many characters\r\n"},
      {"bad value beats a tab on the same line", "RETRIES=\tx\n", false, ConfigError::kBadValue,
       "Keyword RETRIES= contains bad information\r\nLine number is 1\r\n"},
      {"bad list item", "DEFAULTS=10,x,20\n", false, ConfigError::kBadValue,
       "Keyword DEFAULTS= contains bad information\r\nLine number is 1\r\n"},
      {"bad conference id", "CONFERENCE=one;A;0;a\n", false, ConfigError::kBadValue,
       "Keyword CONFERENCE= contains bad information\r\nLine number is 1\r\n"},
      {"bad event hour", "EVENT=Y;xx\n", false, ConfigError::kBadValue,
       "Keyword EVENT= contains bad information\r\nLine number is 1\r\n"},
      {"negative buffer", "INPUTBUFFER=-1\n", false, ConfigError::kBadValue,
       "Keyword INPUTBUFFER= contains bad information\r\nLine number is 1\r\n"},
      {"5 digits sorting after 32767", "CALLERRECS=40000\n", false, ConfigError::kBadValue,
       "Keyword CALLERRECS= contains bad information\r\nLine number is 1\r\n"},
      {"six characters", "NEWUSERSECURITY=-32768\n", false, ConfigError::kBadValue,
       "Keyword NEWUSERSECURITY= contains bad information\r\nLine number is 1\r\n"},
      {"32-bit baud too long", "BAUD=99999999999\n", false, ConfigError::kBadValue,
       "Keyword BAUD= contains bad information\r\nLine number is 1\r\n"},
      {"bad drive letter", "DRIVE=12;/srv\n", false, ConfigError::kBadValue,
       "Keyword DRIVE= contains bad information\r\nLine number is 1\r\n"},
      {"device over 80", "COM1_DEVICE=/dev/" + std::string(80, 'x') + "\n", false,
       ConfigError::kBadValue,
       "Keyword COM1_DEVICE= contains bad information\r\nLine number 1 has 5 too many characters\r\n"},
      {"only the first bad line", "RETRIES=x\nNODE=y\n", false, ConfigError::kBadValue,
       "Keyword RETRIES= contains bad information\r\nLine number is 1\r\n"},
      {"baud 4800", "BAUD=4800\n", false, ConfigError::kBadBaud,
       "Baud rate must be 300,1200,2400,9600,19200,38400 or 57600\r\n"},
      {"cmdline without buzzback 32767", "CMDLINE=Y\nMENU=BUZZBACK;32767,10\n", true,
       ConfigError::kCmdLineBuzzBack, "If CMDLINE=Y then you must set MENU=BUZZBACK;32767\r\n"},
      {"lockbaud without flow control", "LOCKBAUD=Y\nHWFLOWCTL=N\n", false,
       ConfigError::kLockBaudFlow, "If LOCKBAUD = Y then HWFLOWCTL must = Y\r\n"},
      {"ringback with betweenrings", "RINGBACK=Y\nBETWEENRINGS=5\n", false,
       ConfigError::kRingBackBetweenRings, "If RINGBACK = Y, BETWEENRINGS must = -1\r\n"},
      {"callback open system", "CALLBACK=Y\nCLOSEDSYSTEM=N\n", false,
       ConfigError::kCallbackOpenSystem, "If CALLBACK = Y, CLOSEDSYSTEM must = Y\r\n"},
      {"callback batchlog", "CALLBACK=Y\nBATCHLOG=Y\n", false, ConfigError::kCallbackBatchLog,
       "CALLBACK and BATCHLOG cannot both = Y\r\n"},
      {"callback lan", "CALLBACK=Y\nLAN=Y\n", false, ConfigError::kCallbackDirect,
       "CALLBACK and LAN cannot both = Y\r\n"},
      {"callback cmdline", "CALLBACK=Y\nCMDLINE=Y\nMENU=BUZZBACK;32767\n", true,
       ConfigError::kCallbackCmdLine, "CALLBACK and CMDLINE cannot both = Y\r\n"},
      {"ringback direct", "RINGBACK=Y\nDIRECT=Y\n", false, ConfigError::kRingBackDirect,
       "RINGBACK and LAN cannot both = Y\r\n"},
      {"file check both", "ASKFILECHECK=Y\nSKIPFILECHECK=Y\n", false, ConfigError::kFileCheckBoth,
       "ASKFILECHECK and SKIPFILECHECK cannot both = Y\r\n"},
      {"mail check both", "ASKMAILCHECK=Y\nSKIPMAILCHECK=Y\n", false,
       ConfigError::kMailCheckBoth, "ASKMAILCHECK and SKIPMAILCHECK cannot both = Y\r\n"},
      {"big without ansi", "ASKBIG=Y\nCHECKANSI=N\n", false, ConfigError::kBigNeedsAnsi,
       "If ASKBIG = Y, ASKANSI must = Y\r\n"},
      {"naplps without ansi", "ASKNAPLPS=Y\nASKANSI=N\n", false, ConfigError::kNaplpsNeedsAnsi,
       "If ASKNAPLPS = Y, ASKANSI must = Y\r\n"},
      {"condor without ansi", "CHECKCONDOR=Y\nASKANSI=N\n", false, ConfigError::kCondorNeedsAnsi,
       "If ASKCONDOR = Y, ASKANSI must = Y\r\n"},
      {"rip without ansi", "ASKRIP=Y\nASKANSI=N\n", false, ConfigError::kRipNeedsAnsi,
       "If ASKRIP = Y, ASKANSI must = Y\r\n"},
      {"conference ids 5 and 5", "CONFERENCE=5;A;0;a\nCONFERENCE=5;B;0;b\n", false,
       ConfigError::kConferenceIds, "Conferences 1 and 2 must have unique Ids!\r\n"},
      {"conference id 0", "CONFERENCE=0;A;0;a\n", false, ConfigError::kConferenceIds,
       "Conference 1 must have a unique Id greater than zero!\r\n"},
      {"conference id -3", "CONFERENCE=2;A;0;a\nCONFERENCE=-3;B;0;b\n", false,
       ConfigError::kConferenceIds, "Conference 2 must have a unique Id greater than zero!\r\n"},
      {"conference 2 same as 3", "CONFERENCE=1;A;;\nCONFERENCE=7;B;;\nCONFERENCE=7;C;;\n", false,
       ConfigError::kConferenceIds, "Conferences 2 and 3 must have unique Ids!\r\n"},
      // Order: the earliest check in the list wins.
      {"lockbaud before the file checks", "ASKFILECHECK=Y\nSKIPFILECHECK=Y\nLOCKBAUD=Y\nCTSCHECK=N\n",
       false, ConfigError::kLockBaudFlow, "If LOCKBAUD = Y then HWFLOWCTL must = Y\r\n"},
      {"baud before callback", "CALLBACK=Y\nLAN=Y\nBAUD=4800\n", false, ConfigError::kBadBaud,
       "Baud rate must be 300,1200,2400,9600,19200,38400 or 57600\r\n"},
  };
  for (const CheckCase& c : cases) {
    // Names the row in a failure report, since the assertions are the same lines for all rows.
    SCOPED_TRACE(c.name);
    // The true makes this a start-up read. The program parameter matters to the CMDLINE rows,
    // whose checks apply only when one was given.
    const Reading r = Read(c.text, true, c.parameters);
    EXPECT_EQ(r.result.error, c.error);
    EXPECT_EQ(r.result.message, c.message);
    EXPECT_EQ(r.result.exit_code, 1);
    // A re-read runs none of them.
    const Reading reread = Read(c.text, false, c.parameters);
    // This holds for the bad values and tabs as well as for the rules between keywords: RETRIES=x
    // is refused at start-up but does not fail a re-read.
    EXPECT_TRUE(reread.result.ok()) << reread.result.message;
    EXPECT_EQ(reread.result.exit_code, 0);
  }
}

TEST_F(ChecksTest, ConfigurationsThatPass) {
  // These rows sit just beside refused ones. BUZZBACK;0 with CMDLINE=Y and CALLBACK=Y would break
  // two rules, but without a program parameter neither is applied. An empty BUZZBACK list leaves
  // the 32767 in place, so the check that wants this value is met.
  const std::vector<CheckCase> cases = {
      {"defaults", "", false, ConfigError::kNone, ""},
      {"cmdline needs a program parameter", "CMDLINE=Y\nMENU=BUZZBACK;0\nCALLBACK=Y\n", false,
       ConfigError::kNone, ""},
      {"buzzback empty list keeps 32767", "CMDLINE=Y\nMENU=BUZZBACK;\n", true, ConfigError::kNone, ""},
      // File locking is always there on this host: no network type is refused.
      {"nettype msnet", "NETTYPE=MSNET\n", false, ConfigError::kNone, ""},
      {"nettype desqview", "NETTYPE=DESQVIEW\n", false, ConfigError::kNone, ""},
      {"ringback with the fixed window", "RINGBACK=Y\nBETWEENRINGS=-1\n", false, ConfigError::kNone, ""},
      {"no conference lines: defaults not tested", "NODE=3\n", false, ConfigError::kNone, ""},
      {"all seven rates", "BAUD=57600\n", false, ConfigError::kNone, ""},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = Read(c.text, true, c.parameters);
    // The message is streamed so that a wrongly refused row shows which check stopped it.
    EXPECT_TRUE(r.result.ok()) << r.result.message;
    EXPECT_EQ(r.result.exit_code, 0);
    EXPECT_EQ(r.result.message, "");
  }
}

TEST_F(ChecksTest, MissingFileIsReportedWithTheErrorNumber) {
  // The null pointer means that no file is written, so the folder has no QUILLOAK.CNF to open. DOS
  // error 2 is "file not found".
  const Reading r = ReadFile(nullptr);
  EXPECT_EQ(r.result.error, ConfigError::kOpenFailed);
  EXPECT_EQ(r.result.message,
            "DOS Error (2) Opening " + dir().Join("QUILLOAK.CNF") + "! - aborting.\r\n");
  EXPECT_EQ(r.result.exit_code, 1);
  // The settings are still usable after the failure: the node is 1 although nothing was read.
  EXPECT_EQ(r.settings.node, 1);
}

TEST_F(ChecksTest, AFileThatCannotBeReadIsAnOpenFailure) {
  // A folder under the file's name exists but cannot be read as a file, which gives DOS error 5,
  // "access denied", instead of 2. ReadFile gets a null pointer again so that it does not try to
  // write there.
  std::filesystem::create_directories(dir().Join("QUILLOAK.CNF"));
  const Reading r = ReadFile(nullptr);
  EXPECT_EQ(r.result.error, ConfigError::kOpenFailed);
  EXPECT_EQ(r.result.message,
            "DOS Error (5) Opening " + dir().Join("QUILLOAK.CNF") + "! - aborting.\r\n");
  EXPECT_TRUE(ReadFile(nullptr, false).result.ok());  // a re-read takes it as empty
}

TEST_F(ChecksTest, KeywordsAfterTheTabLineAreNotApplied) {
  const Reading r = Read("NODE=2\nRETRIES=3\nA=1\nB=2\nC=3\nD=4\nSYSOP=\tME\nNODE=5\n", false);
  // 2 from the first line, not 5 from the last.
  EXPECT_EQ(r.settings.node, 2);
  EXPECT_EQ(r.settings.sysop, "\tME");  // the tab line itself is applied to its end
}

}  // namespace
}  // namespace qo::config::test

namespace qo::config::test {
namespace {

// Files a text editor never wrote: many lines, very long lines, NUL bytes, CR-only
// line ends. The reader keeps going and reports the first bad line by its number.
TEST_F(ChecksTest, OddFilesReportTheFirstBadLine) {
  std::string many;
  // Runs from 1 to 9999, so the KBDTIMER line added next is number 10000. The remainder keeps the
  // values between 0 and 99, and therefore valid.
  for (int i = 1; i < 10000; ++i) many += "RETRIES=" + std::to_string(i % 100) + "\n";
  many += "KBDTIMER=x\nNODE=y\n";
  std::string long_lines;
  for (int i = 0; i < 3; ++i) long_lines += "BBSNAME=" + std::string(10000, 'a') + "\n";
  std::string nul_line = "NODE=3\nQUIET=Y";
  // Added as a single character, because appending a string literal would stop at the NUL.
  nul_line += '\0';
  // The literal is taken as a C string and ends at its NUL, so the text now ends in RETRIES=4 with
  // no line end behind it.
  nul_line += "\nRETRIES=4\0\n";
  nul_line.insert(nul_line.size() - 1, 1, '\0');
  // Has no error or parameter field, since these rows all expect kBadValue and use the defaults of
  // Read.
  struct OddCase {
    const char* name;
    std::string text;
    std::string message;
  };
  const OddCase cases[] = {
      {"10,000 lines", many,
       "Keyword KBDTIMER= contains bad information\r\nLine number is 10000\r\n"},
      // The line is cut to 255: the typed value is 247 characters, 207 over 40.
      {"lines of 10,000 characters", long_lines,
       "Keyword BBSNAME= contains bad information\r\nLine number 1 has 207 too many characters\r\n"},
      // The upper-case copy is cut to 80: the value is 74 characters, 49 over 25.
      {"long upper-case value", "SYSOP=" + std::string(10000, 'a') + "\n",
       "Keyword SYSOP= contains bad information\r\nLine number 1 has 49 too many characters\r\n"},
      {"NUL bytes", nul_line,
       "Keyword RETRIES= contains bad information\r\nLine number is 3\r\n"},
      {"CR-only line ends", "NODE=2\rRETRIES=3\rLPT=z\rNODE=q\r",
       "Keyword LPT= contains bad information\r\nLine number is 3\r\n"},
      {"byte-order mark and Ctrl-Z", "\xEF\xBB\xBFLPT=z\r\n\x1A",
       "Keyword LPT= contains bad information\r\nLine number is 1\r\n"},
      {"CR LF and LF mixed", "NODE=2\r\n\r\nRETRIES=3\n\nLPT=z\r\n",
       "Keyword LPT= contains bad information\r\nLine number is 5\r\n"},
  };
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = Read(c.text);
    EXPECT_EQ(r.result.error, ConfigError::kBadValue);
    // The message carries the line number, so this is what proves the counting; the error code is
    // the same for all rows.
    EXPECT_EQ(r.result.message, c.message);
  }
  // QUIET=Y followed by a NUL is not exactly "Y": the switch stays off.
  EXPECT_FALSE(Read(nul_line, false).settings.quiet);
}

}  // namespace
}  // namespace qo::config::test
