// DOOR.SYS in both layouts, DORINFOn.DEF and QUILOAKn.DEF for a fixed caller, line by
// line, with the edge cases of names, local sessions, unlimited time and new records.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doors/drop_files.h"
#include "harness/session_harness.h"

namespace qo::doors {
namespace {

// Splits a file at CR LF. A closing CR LF adds no extra line, so "a\r\nb\r\n" gives "a" and "b",
// and an empty last element means that the file really ends with a blank line. A file that cannot
// be opened gives an empty list.
std::vector<std::string> FileLines(const std::string& path) {
  // Binary mode keeps the CR and LF bytes as they were written, so that a wrong line ending shows.
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      // Text left without its CR LF is marked, so it cannot equal an expected line and the
      // comparison fails.
      lines.push_back(text.substr(at) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

void ExpectLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  // A different line count ends the comparison here, which keeps the index below within both
  // lists. ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
}

// True when group and others have no permission bit at all: mode 0600 passes, 0640 does not.
bool OwnerOnly(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::perms p = fs::status(path).permissions();
  return (p & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none;
}

// Each test gets a new harness and directory, and SetUp fills in the same caller, so a test
// changes only what it is about. The expected lines further down are derived from these values; a
// change here must be carried through to them.
class DropFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Settings& s = h.settings();
    // Port and node differ so that they cannot be mistaken for each other: the port gives COM2,
    // the node gives the 1 in DORINFO1.DEF and QUILOAK1.DEF.
    s.port = 2;
    s.node = 1;
    s.bbs_name = "Quill Test Board";
    s.sysop = "ADA LOVELACE";
    // 3 selects the long DOOR.SYS. The tests below use 1 for the short layout and 0 for no files.
    s.door_sys = 3;
    call::Session& ses = h.session();
    // Two different rates show which one a line takes: DORINFO1.DEF names the 2400 of the
    // connection, and the definition lists both.
    ses.connect_rate = 2400;
    ses.port_rate = 9600;
    ses.terminal_mode = call::kModeAnsi;
    call::CallerRecord& c = ses.caller;
    // Three words show where a name is split: at the first blank, into "John" and "Q Public".
    c.name = "JOHN Q PUBLIC";
    c.business = "ACME";
    c.address = "1 MAIN ST";
    c.city = "SPRINGFIELD";
    // Spelled out and in lower case on purpose. DOOR.SYS and DORINFO1.DEF turn it into "IL", while
    // the definition keeps it as it is.
    c.state = "illinois";
    c.zip = "62701";
    c.country = "USA";
    // The record says hidden where the definition says SHOW, so the letters come out reversed:
    // true here becomes SHOWADDRESS [N], and the false for the home phone becomes SHOWHOMEPHONE
    // [Y].
    c.address_hidden = true;
    c.home_phone = "217-555-0100";
    c.home_phone_hidden = false;
    c.work_phone = "217-555-0102";
    c.work_phone_hidden = true;
    c.data_phone = "217-555-0101";
    c.data_phone_hidden = false;
    c.password = "SECRET";
    c.security = 10;
    // The drop files give the time left, 60 - 15 = 45 minutes; the definition gives both numbers
    // as they stand.
    c.allowed_minutes = 60;
    c.used_minutes = 15;
    c.uploads = 3;
    c.downloads = 7;
    c.logons = 42;
    c.bad_logons = 1;
    c.last_msg_read = 1234;
    c.user_flag = 5;
    c.protocol = 2;
    c.expert = true;
    // Year, month, day, hour, minute, second. The single digits show the padding: DOOR.SYS has
    // 03/05/2026 07:08:09, the definition has bare numbers.
    c.last_on = {2026, 3, 5, 7, 8, 9};
    c.key_number = 77;
  }

  std::string Path(const std::string& name) { return h.dir().Join(name); }

  test::SessionHarness h;
};

TEST_F(DropFilesTest, LongDoorSysDorInfoAndDefinitionForAFixedCaller) {
  ASSERT_TRUE(WriteDropFiles(h.settings(), h.session()));
  ExpectLines(FileLines(Path("DOOR.SYS")),
              {"COM2:", "2400", "8", "1", "9600", "Y", "N", "Y", "Y", "JOHN Q PUBLIC", "Springfield, IL",
               "217-555-0100", "217-555-0101", "SECRET", "10", "42", "03/05/2026 07:08:09", "", "45", "GR", "23",
               "Y", "", "", "", "", "", "3", "7", "", ""});
  ExpectLines(FileLines(Path("DORINFO1.DEF")),
              {"Quill Test Board", "Ada", "Lovelace", "COM2", "2400 BAUD,N,8,1", "0", "John", "Q Public",
               "Springfield, IL", "1", "10", "45"});
  // Values are padded with blanks to a width that belongs to the field, so the closing bracket
  // stays in its column. The empty string at the end of the list stands for a blank line after
  // END-CALLER.
  ExpectLines(FileLines(Path("QUILOAK1.DEF")),
              {
                  "BEGIN-SYSTEM",
                  "   BBSNAME               [Quill Test Board                        ]",
                  "   CARRIER               [Y]",
                  "   PORT                  [2    ]",
                  "   UARTRATE              [9600 ]",
                  "   CONNECTRATE           [2400 ]",
                  "   PARITY                [N]",
                  "   DATABITS              [8    ]",
                  "   STOPBITS              [1]",
                  "END-SYSTEM",
                  "",
                  "BEGIN-CALLER",
                  "   NAME                  [JOHN Q PUBLIC            ]",
                  "   BUSINESS              [ACME                          ]",
                  "   ADDRESS               [1 MAIN ST                ]",
                  "   CITY                  [SPRINGFIELD              ]",
                  "   STATE                 [illinois          ]",
                  "   ZIP                   [62701     ]",
                  "   COUNTRY               [USA               ]",
                  "   SHOWADDRESS           [N]",
                  "   HOMEPHONE             [217-555-0100             ]",
                  "   SHOWHOMEPHONE         [Y]",
                  "   WORKPHONE             [217-555-0102             ]",
                  "   SHOWWORKPHONE         [N]",
                  "   DATAPHONE             [217-555-0101             ]",
                  "   SHOWDATAPHONE         [Y]",
                  "   PASSWORD              [SECRET      ]",
                  "   SECURITY              [10   ]",
                  "   ALLOWEDMINS           [60   ]",
                  "   USEDMINS              [15   ]",
                  "   UPLOADS               [3    ]",
                  "   DOWNLOADS             [7    ]",
                  "   LOGONS                [42   ]",
                  "   BADLOGONS             [1    ]",
                  "   LASTMSGREAD           [1234      ]",
                  "   USERFLAG              [5         ]",
                  "   ANSI                  [Y]",
                  "   EXPERT                [Y]",
                  "   PROTOCOL              [2    ]",
                  "   DATEYEAR              [2026      ]",
                  "   DATEMONTH             [3         ]",
                  "   DATEDAY               [5         ]",
                  "   DATEHOUR              [7         ]",
                  "   DATEMIN               [8         ]",
                  "   DATESEC               [9         ]",
                  "   KEY                   [77        ]",
                  "END-CALLER",
                  "",
              });
  // They hold the password: nobody but the node's own user may read them.
  for (const char* name : {"DOOR.SYS", "DORINFO1.DEF", "QUILOAK1.DEF"}) EXPECT_TRUE(OwnerOnly(Path(name))) << name;
}

TEST_F(DropFilesTest, ShortLayoutInALocalPlainTextSession) {
  h.settings().door_sys = 1;
  // Being local sets the port to COM0 in DORINFO1.DEF and the carrier to N in the definition. The
  // rate is still the session's 2400.
  h.session().local = true;
  h.session().terminal_mode = call::kModePlain;
  h.session().even_parity = true;
  h.session().data_bits = 7;
  ASSERT_TRUE(WriteDropFiles(h.settings(), h.session()));
  ExpectLines(FileLines(Path("DOOR.SYS")), {"JOHN Q PUBLIC", "0", "2400", "45", "M", "A"});
  const auto dorinfo = FileLines(Path("DORINFO1.DEF"));
  // Stops the test before the fixed indexes below could run past a shorter file.
  ASSERT_EQ(dorinfo.size(), 12u);
  EXPECT_EQ(dorinfo[3], "COM0");
  EXPECT_EQ(dorinfo[4], "2400 BAUD,E,7,1");
  EXPECT_EQ(dorinfo[9], "0");
  const auto def = FileLines(Path("QUILOAK1.DEF"));
  EXPECT_EQ(def[2], "   CARRIER               [N]");
  EXPECT_EQ(def[6], "   PARITY                [E]");
  EXPECT_EQ(def[36], "   ANSI                  [N]");
  // The long layout still names the configured port in a local session.
  EXPECT_EQ(DoorSysLong(h.settings(), h.session())[0], "COM2:");
}

// Each case changes one thing, writes the files again and looks at a single line of DORINFO1.DEF:
// 2 and 3 are the SysOp's names, 7 and 8 the caller's, 11 the security and 12 the minutes left.
TEST_F(DropFilesTest, NamesTimeAndDatesAtTheirEdges) {
  config::Settings& s = h.settings();
  call::Session& ses = h.session();
  struct Case {
    const char* what;
    std::function<void()> change;
    size_t dorinfo_line;  // 1-based
    std::string expected;
  } cases[] = {
      {"one-word caller: first name empty", [&] { ses.caller.name = "  MERLIN "; }, 7, ""},
      {"one-word caller: last name whole", [&] { ses.caller.name = "  MERLIN "; }, 8, "Merlin"},
      {"SYSOP without a blank: first empty", [&] { s.sysop = "ADMINISTRATOR"; }, 2, ""},
      {"SYSOP without a blank: last whole", [&] { s.sysop = "ADMINISTRATOR"; }, 3, "Administrator"},
      {"hyphenated names", [&] { ses.caller.name = "MARY-JO O-NEIL"; }, 8, "O-Neil"},
      {"SysOp rights: unlimited", [&] { ses.sysop_rights = true; }, 12, "32766"},
      {"no daily limit: unlimited", [&] { ses.caller.allowed_minutes = 0; }, 12, "32766"},
      {"NOTIMERS level: unlimited", [&] { s.no_timers = config::SingleLevel(10); }, 12, "32766"},
      {"security taken with the bump", [&] { ses.caller.security = -32768; }, 11, "-32768"},
  };
  // These must be copies: s and ses refer to the harness's own objects, which the cases change.
  // Both are put back before every case so that no change reaches the next one.
  const call::CallerRecord saved = ses.caller;
  const config::Settings saved_settings = s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ses.caller = saved;
    s = saved_settings;
    // The rights belong to the session and not to the caller record, so restoring the record does
    // not clear them. Left set, they would make the later unlimited cases pass for the wrong
    // reason.
    ses.sysop_rights = false;
    c.change();
    ASSERT_TRUE(WriteDropFiles(s, ses));
    EXPECT_EQ(FileLines(Path("DORINFO1.DEF"))[c.dorinfo_line - 1], c.expected);
  }
  ses.caller = saved;
  s = saved_settings;
  ses.caller.last_on = {};
  // Index 16 is the seventeenth line, the date of the last call. A record without one gives zeros
  // in the usual layout, not an empty line.
  EXPECT_EQ(DoorSysLong(s, ses)[16], "00/00/0000 00:00:00");
  ses.caller.name = "JOHN SMITH";
  ses.caller.security = -32768;
  const auto def = SystemDefinitionLines(s, ses, true);
  // The field is 25 wide: 10 characters of name and 15 blanks.
  EXPECT_EQ(def[12], "   NAME" + std::string(18, ' ') + "[JOHN SMITH" + std::string(15, ' ') + "]");
  // "-32768" has six characters in a field of five, so it is written whole and the bracket moves
  // by one.
  EXPECT_EQ(def[27], "   SECURITY              [-32768]");  // the width is a minimum
}

// Having nothing to write counts as success, both with door_sys at 0 and with a name of blanks
// only. Of the two failures tried after that, only the one for DOOR.SYS makes WriteDropFiles
// return false.
TEST_F(DropFilesTest, NothingToWriteAndFilesThatCannotBeCreated) {
  h.settings().door_sys = 0;
  EXPECT_TRUE(WriteDropFiles(h.settings(), h.session()));
  EXPECT_FALSE(h.dir().Exists("DOOR.SYS"));
  h.settings().door_sys = 3;
  h.session().caller.name = "    ";
  EXPECT_TRUE(WriteDropFiles(h.settings(), h.session()));
  EXPECT_FALSE(h.dir().Exists("DOOR.SYS"));
  EXPECT_FALSE(h.dir().Exists("QUILOAK1.DEF"));

  // A definition that cannot be created is reported and the drop files still come.
  h.session().caller.name = "JOHN Q PUBLIC";
  // A directory in the file's place makes creating it fail without depending on permissions.
  std::filesystem::create_directory(h.dir().Join("QUILOAK1.DEF"));
  EXPECT_TRUE(WriteDropFiles(h.settings(), h.session()));
  const std::string def = h.dir().Join("QUILOAK1.DEF");
  EXPECT_NE(h.Received().find("\x1b[1;31;40mCannot Create " + def + "\r\n"), std::string::npos) << h.Received();
  EXPECT_NE(h.LogText().find("  *** Cannot Create " + def + " ***"), std::string::npos);
  EXPECT_TRUE(h.dir().Exists("DORINFO1.DEF"));

  // DOOR.SYS that cannot be created fails, and DORINFO1.DEF is not written.
  std::filesystem::remove(h.dir().Join("DORINFO1.DEF"));
  // The call before this succeeded and left both files behind. DORINFO1.DEF has to go so that its
  // absence afterwards proves something, and DOOR.SYS so that a directory can take its name.
  // QUILOAK1.DEF is still blocked too, but the result above shows that this alone does not cause
  // the false.
  std::filesystem::remove(h.dir().Join("DOOR.SYS"));
  std::filesystem::create_directory(h.dir().Join("DOOR.SYS"));
  EXPECT_FALSE(WriteDropFiles(h.settings(), h.session()));
  EXPECT_FALSE(h.dir().Exists("DORINFO1.DEF"));
}

TEST_F(DropFilesTest, AnExistingReadableFileIsReplacedOwnerOnly) {
  const std::string old = h.dir().Write("DOOR.SYS", "old contents that are longer than the new ones\r\n");
  // Group and others can read the old file. A mode given when opening applies only to a file being
  // created, so merely writing into this one would leave it readable.
  std::filesystem::permissions(old, std::filesystem::perms(0644));
  h.settings().door_sys = 1;
  ASSERT_TRUE(WriteDropFiles(h.settings(), h.session()));
  // Exactly the six lines of the short layout: the longer old text would leave a tail if it were
  // overwritten without being cut off.
  EXPECT_EQ(FileLines(old).size(), 6u);
  EXPECT_TRUE(OwnerOnly(old));
}

}  // namespace
}  // namespace qo::doors
