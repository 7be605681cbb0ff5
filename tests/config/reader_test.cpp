// Configuration lines and the settings they give: every value form, repeated
// keywords, the tables, the steps after reading and re-reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/reader.h"
#include "read_fixture.h"

namespace qo::config::test {
namespace {

// Feeds short configuration texts to the reader and checks the settings, error, message and exit
// code that come back. Most tests use Read, which parses a string into new Settings, so one
// reading can't colour the next; the re-reading test instead passes one Settings object through
// several reads to show that old values go away. Directories that a text names for DATAPATH or
// TEMPDIR have to be created before the read, because the reader looks for them on the host. Large
// groups of keywords run from tables, and Levels builds the security lists they are compared with.
SecurityList Levels(std::initializer_list<int16_t> levels) {
  SecurityList list;
  for (int16_t level : levels) list.levels[static_cast<size_t>(list.count++)] = level;
  return list;
}

// One configuration text and the check on what it sets. The name only labels a failure; the check
// gets the settings alone, as the loop tests the result before calling it.
struct Case {
  const char* name;
  std::string text;
  std::function<void(const Settings&)> expect;
};

// GoogleTest builds a new object for each TEST_F, so every test has its own start directory.
// Readings within one test share it, and files or directories made for one of them are there for
// the next.
class ReaderTest : public ::testing::Test, public ReadFixture {};

// Files that read without a refusal, and what they set.
TEST_F(ReaderTest, LinesGiveTheirSettings) {
  // The 81 characters put the = in column 82, past the part of the line that is searched for it.
  // The line is then passed over like one without =, and the NODE=3 after it must still be read.
  const std::string over_80(81, 'X');
  // Each text is a whole file and must be read without a refusal, even where a line in it is
  // ignored or cut. In the 255-character case TDSTRING= takes 9 characters, which leaves 246 of
  // the 300 typed.
  const std::vector<Case> cases = {
      {"keyword in lower case with blanks", "node = 2\r\n",
       [](const Settings& s) { EXPECT_EQ(s.node, 2); }},
      {"node 0 gives 1", "NODE=0", [](const Settings& s) { EXPECT_EQ(s.node, 1); }},
      {"node 10 is node A", "NODE=10", [](const Settings& s) { EXPECT_EQ(NodeChar(s), 'A'); }},
      {"node 35 is node Z", "NODE=35", [](const Settings& s) { EXPECT_EQ(NodeChar(s), 'Z'); }},
      {"node 36 gives 1", "NODE=36", [](const Settings& s) { EXPECT_EQ(s.node, 1); }},
      {"a node by its letter", "NODE=w", [](const Settings& s) {
         // Letters go on from the digits: A is 10, so W, 22 letters further, is 32. The lower-case
         // w gives the same node.
         EXPECT_EQ(s.node, 32);
         EXPECT_EQ(NodeChar(s), 'W');
       }},
      {"node 9 stays a digit", "NODE=9", [](const Settings& s) { EXPECT_EQ(NodeChar(s), '9'); }},
      {"negative number accepted", "KBDTIMER=-5",
       [](const Settings& s) { EXPECT_EQ(s.kbd_timer, -5); }},
      {"hexadecimal number", "CALLERRECS=$7FFF\nMSGRECS=$1f",
       [](const Settings& s) {
         // $7FFF is 32767, the highest value the 16-bit field can hold.
         EXPECT_EQ(s.caller_recs, 32767);
         EXPECT_EQ(s.msg_recs, 31);  // the upper-case copy makes $1f $1F
       }},
      {"last number wins", "RETRIES=3\nRETRIES=5",
       [](const Settings& s) { EXPECT_EQ(s.retries, 5); }},
      {"switch moves only on the exact opposite", "ALLOW300=NO\nCALLBACK=y\nQUIET=YES",
       [](const Settings& s) {
         // ALLOW300 starts on and only N turns it off, so NO leaves it alone; QUIET starts off and
         // YES is not Y. CALLBACK=y does count, since case makes no difference here.
         EXPECT_TRUE(s.allow_300);
         EXPECT_TRUE(s.callback);
         EXPECT_FALSE(s.quiet);
       }},
      {"a moved switch is not moved back", "ASKBIG=Y\nASKBIG=N\nBIOS=N\nBIOS=Y",
       [](const Settings& s) {
         // Only the opposite of the default has an effect. ASKBIG starts off, so Y moves it and
         // the later N does nothing; BIOS starts on, so N moves it and the later Y does nothing.
         // The last line does not win here, unlike with numbers.
         EXPECT_TRUE(s.ask_big);
         EXPECT_FALSE(s.bios);
         EXPECT_TRUE(s.direct_video);
       }},
      {"aliases set the same switch", "CHECKRIP=Y\nHWFLOWCTL=N\nLAN=Y",
       [](const Settings& s) {
         EXPECT_TRUE(s.ask_rip);
         EXPECT_FALSE(s.hw_flow_ctl);
         EXPECT_TRUE(s.direct);
       }},
      {"upper-case and typed texts", "SYSOP=jane doe\nBBSNAME=The Oak Board\nTDSTRING=Doors",
       [](const Settings& s) {
         // SYSOP is stored in upper case, while BBSNAME and TDSTRING keep their typing. The trap
         // door text is filled up with blanks on the right.
         EXPECT_EQ(s.sysop, "JANE DOE");
         EXPECT_EQ(s.bbs_name, "The Oak Board");
         EXPECT_EQ(TrapDoorMenuText(s), "(+)-Doors           ");
       }},
      {"unknown keywords, lines without = and comments are ignored",
       "; a comment\nFOO=1\njust words\n=7\nNODE=4",
       [](const Settings& s) { EXPECT_EQ(s.node, 4); }},
      {"the = must lie in the first 80 characters", over_80 + "=1\nNODE=3",
       [](const Settings& s) { EXPECT_EQ(s.node, 3); }},
      {"CR-only line ends", "NODE=3\rRETRIES=4\rKBDTIMER=9",
       [](const Settings& s) {
         EXPECT_EQ(s.node, 3);
         EXPECT_EQ(s.retries, 4);
         EXPECT_EQ(s.kbd_timer, 9);
       }},
      {"Ctrl-Z ends the file", "NODE=3\r\n\x1ANODE=4\r\n",
       [](const Settings& s) { EXPECT_EQ(s.node, 3); }},
      {"Ctrl-Z right after the last value", "NODE=3\x1A",
       [](const Settings& s) { EXPECT_EQ(s.node, 3); }},
      {"a byte-order mark is skipped", "\xEF\xBB\xBFNODE=5",
       [](const Settings& s) { EXPECT_EQ(s.node, 5); }},
      {"bytes that only begin like a mark are kept", "\xEF\xBBNODE=5\nRETRIES=6",
       [](const Settings& s) {
         EXPECT_EQ(s.node, 1);  // keyword "\xEF\xBBNODE" is unknown
         EXPECT_EQ(s.retries, 6);
       }},
      {"a line longer than 255 characters is cut", "TDSTRING=" + std::string(300, 'a'),
       [](const Settings& s) { EXPECT_EQ(s.td_string, std::string(255 - 9, 'a')); }},
      {"twelve levels keep the first ten", "DEFAULTS=1, 2,3 ,4,5,6,7,8,9,10,11,12",
       [](const Settings& s) {
         // Blanks around the numbers are dropped, and the 11th and 12th levels are left out
         // without a refusal.
         EXPECT_EQ(s.defaults, Levels({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
       }},
      {"trailing commas dropped", "ENTERMSG=20,30,,",
       [](const Settings& s) { EXPECT_EQ(s.enter_msg, Levels({20, 30})); }},
      {"READMSG is the MENU command READMSG", "READMSG=40",
       [](const Settings& s) { EXPECT_EQ(s.menu.read_msg, SingleLevel(40)); }},
      {"MENU aliases and unknown commands", "MENU=program;5\nmenu=ProgramDir;6\nMENU=BOGUS;7",
       [](const Settings& s) {
         // PROGRAM and PROGRAMDIR lead to fields with quite different names, file_desc and files.
         // The command BOGUS is passed over and the file still reads without an error.
         EXPECT_EQ(s.menu.file_desc, SingleLevel(5));
         EXPECT_EQ(s.menu.files, SingleLevel(6));
       }},
      {"HOURS fields are cut and their last digits dropped", "HOURS=9;30",
       [](const Settings& s) {
         // The single digit 9 comes through whole, but 30 loses its last digit and becomes 3.
         EXPECT_TRUE(s.hours_set);
         EXPECT_EQ(s.hours_start, 9);
         EXPECT_EQ(s.hours_end, 3);
       }},
      {"HOURS of 255 and 123 keep two characters", "HOURS=255;123",
       [](const Settings& s) {
         EXPECT_EQ(s.hours_start, 2);  // "25" -> 2
         EXPECT_EQ(s.hours_end, 12);
       }},
      {"EVENT 24 means 0", "EVENT=Y;24",
       [](const Settings& s) {
         // An hour of 24 still gives an enabled event, at hour 0. An hour of 25 switches the event
         // off instead, and neither makes the reading fail.
         EXPECT_TRUE(s.event_enabled);
         EXPECT_EQ(s.event_hour, 0);
       }},
      {"EVENT with N is no event", "EVENT=N;5",
       [](const Settings& s) { EXPECT_FALSE(s.event_enabled); }},
      {"EVENT hour out of range is no event", "EVENT=Y;25",
       [](const Settings& s) { EXPECT_FALSE(s.event_enabled); }},
      {"BATCHOFF first character", "BATCHOFF=always",
       [](const Settings& s) { EXPECT_EQ(s.batch_off, BatchOff::kAfterEveryCall); }},
      {"BATCHOFF Y", "BATCHOFF=Y", [](const Settings& s) { EXPECT_EQ(s.batch_off, BatchOff::kOnGoodbye); }},
      {"BATCHOFF other values ignored", "BATCHOFF=X",
       [](const Settings& s) { EXPECT_EQ(s.batch_off, BatchOff::kNone); }},
      {"PORT first character, others ignored", "PORT=3\nPORT=9",
       [](const Settings& s) {
         // PORT=3 also settles port_base. The ignored PORT=9 must disturb neither of them.
         EXPECT_EQ(s.port, 3);
         EXPECT_EQ(s.port_base, 1000);
       }},
      {"NETTYPE names", "NETTYPE=vines", [](const Settings& s) { EXPECT_EQ(s.net_type, NetType::kVines); }},
      {"NETTYPE other values ignored", "NETTYPE=NOVELL\nNETTYPE=LANTASTIC",
       [](const Settings& s) { EXPECT_EQ(s.net_type, NetType::kNovell); }},
      {"delays: negative values replaced", "MODEMDELAY=-1\nNAPLPSDELAY=-3\nPIPDELAY=-7",
       [](const Settings& s) {
         // A negative MODEMDELAY becomes 15, not the default of 5 that applies when the line is
         // absent. The other two delays fall to 0.
         EXPECT_EQ(s.modem_delay, 15);
         EXPECT_EQ(s.naplps_delay, 0);
         EXPECT_EQ(s.pip_delay, 0);
       }},
      {"port hardware: hex, decimal, not a number, out of range",
       "PORT=2\nCOM2_BASE=$2E8\nCOM2_IRQ=5\nCOM2_INT=xyz\nCOM1_IRQ=300",
       [](const Settings& s) {
         // $2E8 is 2*256 + 14*16 + 8 = 744. The COM2 lines stand after PORT=2 and must still reach
         // the port_ fields of the chosen port. A value that is no number gives 0, whereas 300 for
         // an IRQ is dropped and the old 4 stays.
         EXPECT_EQ(s.port_base, 744);
         EXPECT_EQ(s.port_irq, 5);
         EXPECT_EQ(s.port_int, 0);
         EXPECT_EQ(s.com_irq[0], 4);  // out of range: kept
       }},
      {"COMn_DEVICE kept as typed", "COM1_DEVICE=telnet://127.0.0.1:2323\nCOM4_DEVICE=/dev/ttyUSB0",
       [](const Settings& s) {
         EXPECT_EQ(s.com_device[0], "telnet://127.0.0.1:2323");
         EXPECT_EQ(s.com_device[3], "/dev/ttyUSB0");
         // The text has no PORT line, so this is the device of the first port.
         EXPECT_EQ(PortDeviceText(s), "telnet://127.0.0.1:2323");
       }},
      {"DRIVE lines, a repeated letter replaces", "DRIVE=d;/srv/Files\nDRIVE=E:;/mnt/e\nDRIVE=D;/srv/d",
       [](const Settings& s) {
         // The third line finds D already in the table and replaces its directory in place, so the
         // count stays 2 and D stays ahead of E. Letters are raised to upper case and the colon
         // after E is dropped, but directories keep their case. A failed ASSERT leaves only this
         // lambda, so the later cases still run.
         ASSERT_EQ(s.drives.count, 2);
         EXPECT_EQ(s.drives[0].letter, 'D');
         EXPECT_EQ(s.drives[0].directory, "/srv/d");
         EXPECT_EQ(s.drives[1].letter, 'E');
       }},
      {"COSYSOP fills two names", "COSYSOP=ann\nCOSYSOP=bob\nCOSYSOP=cid",
       [](const Settings& s) {
         // The third name overwrites the second and the first one stays. INITSTRING below differs:
         // once both of its strings are filled, a third line changes nothing.
         EXPECT_EQ(s.co_sysop[0], "ANN");
         EXPECT_EQ(s.co_sysop[1], "CID");
       }},
      {"INITSTRING fills two strings, later lines ignored",
       "INITSTRING=atz\nINITSTRING=ATM1\nINITSTRING=ATX4",
       [](const Settings& s) {
         EXPECT_EQ(s.init_strings[0], "ATZ");
         EXPECT_EQ(s.init_strings[1], "ATM1");
       }},
      {"MDM result without blanks", "MDM2400= connect 2400 ; 10",
       [](const Settings& s) {
         // Blanks go from inside the text as well as from its ends: " connect 2400 " becomes
         // CONNECT2400. The 9600 entry was not named and keeps its default.
         EXPECT_EQ(s.modem_results[kMdm2400].text, "CONNECT2400");
         EXPECT_EQ(s.modem_results[kMdm2400].code, "10");
         EXPECT_EQ(s.modem_results[kMdm9600].text, "CONNECT9600");
       }},
      {"MENU HELP with an empty list", "MENU=HELP;",
       [](const Settings& s) {
         // With no levels listed the first level is still 0, so a caller at level 0 passes the
         // threshold test. With match on there is no entry to equal, so the same caller fails
         // unless the SysOp flag is set.
         EXPECT_EQ(s.menu.help.count, 0);
         EXPECT_EQ(s.menu.help.First(), 0);
         EXPECT_TRUE(PassesLevels(s.menu.help, 0, false, false));
         EXPECT_FALSE(PassesLevels(s.menu.help, 0, false, true));
         EXPECT_TRUE(PassesLevels(s.menu.help, 0, true, true));
       }},
      // The upper-case copy of a line keeps 80 characters, keyword and "=" among
      // them: what lies past them is cut without a message.
      {"an upper-case value ends at column 80 of the line",
       "ANSWERSTRING=" + std::string(70, 'a') + "\nPROTECT=C:\\" + std::string(66, 'P') + ";20,30",
       [](const Settings& s) {
         EXPECT_EQ(s.answer_string, std::string(80 - 13, 'A'));
         ASSERT_EQ(s.protected_files.count, 1);
         EXPECT_EQ(s.protected_files[0].levels, SingleLevel(20));
       }},
      {"an empty list keeps the previous first level", "MENU=BUZZBACK;",
       [](const Settings& s) {
         // Only the count is cleared. The threshold of BUZZBACK stays at its default of 32767, so
         // an empty list does not open the command to everyone.
         EXPECT_EQ(s.menu.buzz_back.count, 0);
         EXPECT_EQ(s.menu.buzz_back.First(), 32767);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading r = Read(c.text);
    // EXPECT rather than ASSERT, so a refused text is reported and the remaining cases still run.
    // The check below then looks at the settings as far as they were filled.
    EXPECT_TRUE(r.result.ok()) << r.result.message;
    c.expect(r.settings);
  }
}

TEST_F(ReaderTest, TablesTakeTheirFields) {
  // One file fills every table at once, so a line that strayed into a neighbouring table would
  // show in the counts below. Several fields are made longer than their room on purpose: the
  // reading has to succeed and shorten them.
  const Reading r = Read(
      "DIRECTORY=files\\games;10,20;Games for every age and every taste, too!;arcade corner\n"
      "DIRECTORY=c:\\up;;Uploads\n"
      "PROTECT=c:\\private\\*.*;100\n"
      "DIRPW=c:\\secret\\area;opensesame\n"
      "TRAPDOOR=Chess Game;5;Play chess\n"
      "OPTION=Play a game;g;gameprogram;20\n"
      "PROTOCOL=send;dsz port %PORT% sz %FILENAME%\n"
      "PROTOCOL=Receive; dsz port %PORT% rz\n"
      "PROTOCOL=SEND ;ignored\n"
      "PROTOCOL=BOTH;ignored\n"
      "CDFILEDESC=c:\\cdrom\\dir1;descript.ion.long\n"
      "CONFERENCE=3;sports;0,10;Sport and games of all kinds\n");
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  const Settings& s = r.settings;
  ASSERT_EQ(s.directories.count, 2);
  EXPECT_EQ(s.directories[0].path, "FILES\\GAMES");
  EXPECT_EQ(s.directories[0].levels, Levels({10, 20}));
  EXPECT_EQ(s.directories[0].description, "Games for every age and e");  // cut silently
  EXPECT_EQ(s.directories[0].area_name, "ARCADE CORNER");
  // The second DIRECTORY line stops after its description, so the area name is empty. Its level
  // field is there but blank, which gives a list with count 0.
  EXPECT_EQ(s.directories[1].area_name, "");
  EXPECT_EQ(s.directories[1].levels.count, 0);
  ASSERT_EQ(s.protected_files.count, 1);
  EXPECT_EQ(s.protected_files[0].path, "C:\\PRIVATE\\*.*");
  EXPECT_EQ(s.protected_files[0].levels, SingleLevel(100));
  ASSERT_EQ(s.dir_passwords.count, 1);
  EXPECT_EQ(s.dir_passwords[0].directory, "C:\\SECRET\\AREA");
  // The password is stored in upper case and keeps 8 characters: opensesame becomes OPENSESA.
  EXPECT_EQ(s.dir_passwords[0].password, "OPENSESA");
  ASSERT_EQ(s.trap_doors.count, 1);
  EXPECT_EQ(s.trap_doors[0].name, "Chess Game");
  EXPECT_EQ(s.trap_doors[0].description, "Play chess");
  ASSERT_EQ(s.options.count, 1);
  // The menu text is filled up with blanks, the key is raised to upper case, and the program name
  // is cut to 8 characters with its case left as typed.
  EXPECT_EQ(s.options[0].menu_text, "Play a game          ");
  EXPECT_EQ(s.options[0].key, 'G');
  EXPECT_EQ(s.options[0].program, "gameprog");
  EXPECT_EQ(s.options[0].levels, SingleLevel(20));
  // The count stays 1 because "SEND " with a blank before the semicolon is not taken as SEND, and
  // BOTH is no direction either.
  ASSERT_EQ(s.send_protocols.count, 1);
  EXPECT_EQ(s.send_protocols[0], "dsz port %PORT% sz %FILENAME%");
  ASSERT_EQ(s.receive_protocols.count, 1);
  // The blank after the semicolon is dropped, while those inside the command line stay.
  EXPECT_EQ(s.receive_protocols[0], "dsz port %PORT% rz");
  ASSERT_EQ(s.cd_desc_files.count, 1);
  EXPECT_EQ(s.cd_desc_files[0].directory, "C:\\CDROM\\DIR1");
  // Twelve characters are kept, so descript.ion.long ends after its first extension.
  EXPECT_EQ(s.cd_desc_files[0].file_name, "DESCRIPT.ION");
  ASSERT_EQ(s.conferences.count, 1);
  EXPECT_EQ(s.conferences[0].id, 3);
  EXPECT_EQ(s.conferences[0].name, "SPORTS");
  // Cut at 25 characters, like the description of a file directory above.
  EXPECT_EQ(s.conferences[0].description, "Sport and games of all ki");
  EXPECT_EQ(s.conferences[0].levels, Levels({0, 10}));
}

TEST_F(ReaderTest, TablesStopAtTheirSize) {
  std::string text;
  // Each loop writes two lines more than its table holds: 12 for 10 places, 17 for 15, and 12 for
  // 10. The surplus must be ignored without a refusal.
  for (int i = 1; i <= 12; ++i) text += "PROTOCOL=SEND;p" + std::to_string(i) + "\n";
  for (int i = 1; i <= 17; ++i) text += "CONFERENCE=" + std::to_string(i) + ";C;0;x\n";
  for (int i = 1; i <= 12; ++i) text += "MAILMENU=M" + std::to_string(i) + ";" + std::to_string(i) + "\n";
  const Reading r = Read(text);
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  EXPECT_EQ(r.settings.send_protocols.count, 10);
  EXPECT_EQ(r.settings.send_protocols[9], "p10");
  EXPECT_EQ(r.settings.conferences.count, 15);
  EXPECT_EQ(r.settings.conferences[14].id, 15);
  ASSERT_EQ(r.settings.mail_menu.count, 10);
  // The cut comes before the sorting. Had all twelve been sorted first, M12 with level 12 would
  // stand here.
  EXPECT_EQ(r.settings.mail_menu[0].file, "M10");  // highest first; M11, M12 ignored
  EXPECT_EQ(r.settings.mail_menu[9].file, "M1");
}

TEST_F(ReaderTest, MenuFilesSortByFirstLevelKeepingFileOrder) {
  const Reading r = Read("MAINMENU=first;10\nMAINMENU=second;50\nMAINMENU=third;10\n");
  ASSERT_TRUE(r.result.ok());
  const MenuFileTable& t = r.settings.main_menu;
  ASSERT_EQ(t.count, 3);
  // FIRST and THIRD share level 10, so only the order of their lines decides between them. A sort
  // that does not keep equal entries in place could swap them.
  EXPECT_EQ(t[0].file, "SECOND");
  EXPECT_EQ(t[1].file, "FIRST");
  EXPECT_EQ(t[2].file, "THIRD");
}

TEST_F(ReaderTest, WithoutConferenceLinesThereIsOneGeneralConference) {
  const Reading r = Read("NODE=2\n");
  ASSERT_TRUE(r.result.ok());
  // DefaultSettings itself leaves the count at 0, so this one conference comes from the reading,
  // which adds it when the file names none.
  ASSERT_EQ(r.settings.conferences.count, 1);
  EXPECT_EQ(r.settings.conferences[0].name, "GENERAL");
  EXPECT_EQ(r.settings.conferences[0].description, "MISCELLANEOUS TOPICS");
  EXPECT_EQ(r.settings.conferences[0].id, 1);
}

TEST_F(ReaderTest, TempdirDefaultsToDatapathAlsoWhenItNamesTheStartDirectory) {
  // The settings hold these names in upper case, as DATA and SWAP, while the directories on disk
  // are data and Swap. The reader has to find them without regard to case, also on a host that
  // tells the cases apart.
  std::filesystem::create_directories(dir().Join("data"));
  std::filesystem::create_directories(dir().Join("Swap"));
  struct TempCase {
    std::string text;
    std::string temp_dir;
  };
  // The cast matters because toupper is undefined for a negative char, which a path with bytes
  // above 127 can contain. DATAPATH= uses 9 of the 80 columns an upper-case value may reach, so
  // this path with /DATA after it has to fit in the other 71.
  const std::string start_upper = [&] {
    std::string s = dir().path();
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  // A TEMPDIR that names the start directory, with or without a closing slash, counts as not given
  // and takes DATAPATH. A real TEMPDIR holds even when its line comes before DATAPATH. With
  // neither line the start directory itself is used.
  const TempCase cases[] = {
      {"DATAPATH=data\n", "DATA"},
      {"DATAPATH=data\nTEMPDIR=" + dir().path() + "\n", "DATA"},
      {"DATAPATH=data\nTEMPDIR=" + dir().path() + "/\n", "DATA"},
      {"TEMPDIR=swap\nDATAPATH=data\n", "SWAP"},
      {"", dir().path()},
  };
  for (const TempCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Reading r = Read(c.text);
    ASSERT_TRUE(r.result.ok()) << r.result.message;
    EXPECT_EQ(r.settings.temp_dir, c.temp_dir);
  }
  // The upper-cased start directory itself is found without regard to case.
  const Reading r = Read("DATAPATH=" + start_upper + "/DATA\nTEMPDIR=" + start_upper);
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  EXPECT_EQ(r.settings.temp_dir, start_upper + "/DATA");
}

TEST_F(ReaderTest, BadDirectoriesAreRefusedAlsoWhenReReading) {
  std::filesystem::create_directories(dir().Join("data"));
  // A plain file under the named path has to be refused just like a path that does not exist.
  dir().Write("afile", "x");
  struct DirCase {
    std::string text;
    ConfigError error;
    std::string message;
  };
  const DirCase cases[] = {
      {"DATAPATH=missing\n", ConfigError::kBadDataPath, "* Bad DATAPATH parameter in .CNF *\r\n\r\n"},
      {"DATAPATH=afile\n", ConfigError::kBadDataPath, "* Bad DATAPATH parameter in .CNF *\r\n\r\n"},
      {"DATAPATH=data\nTEMPDIR=nowhere\n", ConfigError::kBadTempDir,
       "* Bad TEMPDIR parameter in .CNF *\r\n"},
      {"DATAPATH=Q:\\DATA\n", ConfigError::kBadDataPath,
       "* Bad DATAPATH parameter in .CNF *\r\n\r\n"},  // no drive Q
      // The directory is refused before a later bad value is even read.
      {"DATAPATH=missing\nKBDTIMER=99999\n", ConfigError::kBadDataPath,
       "* Bad DATAPATH parameter in .CNF *\r\n\r\n"},
  };
  for (const DirCase& c : cases) {
    // Without the start-up checks a bad directory must still give the same error, message and exit
    // code. This is stricter than for a bad number, which a re-read passes over in silence.
    for (bool checks : {true, false}) {
      SCOPED_TRACE(c.text + (checks ? " (start-up)" : " (re-read)"));
      const Reading r = Read(c.text, checks);
      EXPECT_EQ(r.result.error, c.error);
      EXPECT_EQ(r.result.message, c.message);
      EXPECT_EQ(r.result.exit_code, 1);
    }
  }
}

TEST_F(ReaderTest, DrivesAndBackslashesReachHostDirectories) {
  // The configuration names this directory as D:\QUILL\DATA\, so finding it takes the drive
  // mapping, the change of backslashes and a search without regard to case, all at once.
  std::filesystem::create_directories(dir().Join("drive_d/Quill/Data"));
  const std::string text = "DRIVE=D;" + dir().Join("drive_d") + "\nDATAPATH=D:\\QUILL\\DATA\\\n";
  const Reading r = Read(text);
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  // The settings keep the spelling with drive and backslashes; the host path is worked out only to
  // reach the directory. With no TEMPDIR line the same text, closing backslash included, goes to
  // temp_dir.
  EXPECT_EQ(r.settings.data_path, "D:\\QUILL\\DATA\\");
  EXPECT_EQ(r.settings.temp_dir, "D:\\QUILL\\DATA\\");
  const Reading relative = Read("DATAPATH=drive_d\\quill\\data");
  EXPECT_TRUE(relative.result.ok()) << relative.result.message;
}

TEST_F(ReaderTest, RelativeDriveDirectoriesCountFromTheStartDirectory) {
  // The current directory belongs to the whole process, so it is noted here and put back below;
  // otherwise later tests would run inside a temporary directory that is about to go away.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::create_directories(dir().Join("drive_d"));
  std::filesystem::current_path(dir().path());
  Table<DriveMapping, kMaxDrives> drives;
  drives.Add({'C', "."});
  drives.Add({'D', "drive_d"});
  // The map has to be built while the current directory is still the start directory, because this
  // is where "." and "drive_d" turn into full paths. The lookups come after the change back, so a
  // map that kept the relative names would fail them.
  const platform::DriveMap map = DriveMapOf(drives);
  std::filesystem::current_path(before);  // later changes of directory move nothing
  EXPECT_EQ(platform::DriveDirectory(map, 'C'), dir().path());
  EXPECT_EQ(platform::DriveDirectory(map, 'D'), dir().Join("drive_d"));
}

TEST_F(ReaderTest, ReReadingStartsFromTheDefaults) {
  ReadRequest request = Request(false, false);
  // The same object goes through all three reads, so a value left over from an earlier file would
  // show.
  Settings settings;
  dir().Write("QUILLOAK.CNF", "RETRIES=5\nMAINMENU=M;1\nSYSOP=X\n");
  ASSERT_TRUE(ReadConfiguration(request, settings).ok());
  ASSERT_EQ(settings.retries, 5);
  dir().Write("QUILLOAK.CNF", "NODE=2\n");
  ASSERT_TRUE(ReadConfiguration(request, settings).ok());
  // The second file names only NODE, so each of these must be back at its default: 5 returns to 2,
  // the menu table is empty again and the SysOp name is gone.
  EXPECT_EQ(settings.retries, 2);
  EXPECT_EQ(settings.main_menu.count, 0);
  EXPECT_EQ(settings.sysop, "");
  EXPECT_EQ(settings.node, 2);
  // A re-read of a missing file leaves every default and refuses nothing.
  std::filesystem::remove(dir().Join("QUILLOAK.CNF"));
  // The steps after the lines still run when there is no file: the general conference is added and
  // temp_dir takes the start directory, as the checks below show.
  const ConfigResult missing = ReadConfiguration(request, settings);
  EXPECT_TRUE(missing.ok());
  EXPECT_EQ(settings.node, 1);
  EXPECT_EQ(settings.conferences.count, 1);
  EXPECT_EQ(settings.temp_dir, dir().path());
}

TEST_F(ReaderTest, ReReadingStopsSilentlyAtTheFirstBadLine) {
  const Reading r = Read("RETRIES=4\nKBDTIMER=abc\nNODE=3\n", false);
  // The result is ok although reading ended at KBDTIMER=abc. A caller that re-reads can't tell
  // from it that lines were left out; what came before the bad line stays in force.
  EXPECT_TRUE(r.result.ok());
  EXPECT_EQ(r.settings.retries, 4);
  EXPECT_EQ(r.settings.node, 1);  // after the bad line: not read
}

TEST_F(ReaderTest, ReadsTheFileFromDisk) {
  // Goes through ReadConfiguration and a real file, where most tests hand over the text directly.
  // This covers finding the file under its path and loading its bytes.
  const Reading r = ReadFile("NODE=7\r\nBBSNAME=Disk Board\r\n");
  ASSERT_TRUE(r.result.ok()) << r.result.message;
  EXPECT_EQ(r.settings.node, 7);
  EXPECT_EQ(NodeChar(r.settings), '7');
  EXPECT_EQ(r.settings.bbs_name, "Disk Board");
}

}  // namespace
}  // namespace qo::config::test

namespace qo::config::test {
namespace {

// Every switch keyword and alias reaches its field, from its default to the other
// side; every plain number keyword takes a value.
TEST_F(ReaderTest, EverySwitchAndNumberKeywordReachesItsField) {
  // The pointer to member lets one loop check every field. Two keywords with the same pointer are
  // aliases and need the same default in the table.
  struct SwitchCase {
    const char* keyword;
    bool Settings::*field;
    bool default_value;
  };
  const SwitchCase switches[] = {
      {"ACFILES", &Settings::ac_files, false}, {"ALLOW300", &Settings::allow_300, true},
      {"ANSIDELAY", &Settings::ansi_delay, true}, {"ASKANSI", &Settings::ask_ansi, true},
      {"CHECKANSI", &Settings::ask_ansi, true}, {"ASKBIG", &Settings::ask_big, false},
      {"CHECKBIG", &Settings::ask_big, false}, {"ASKCONDOR", &Settings::ask_condor, false},
      {"CHECKCONDOR", &Settings::ask_condor, false}, {"ASKNAPLPS", &Settings::ask_naplps, false},
      {"CHECKNAPLPS", &Settings::ask_naplps, false}, {"ASKRIP", &Settings::ask_rip, false},
      {"CHECKRIP", &Settings::ask_rip, false}, {"ASKFILECHECK", &Settings::ask_file_check, false},
      {"ASKMAILCHECK", &Settings::ask_mail_check, false},
      {"AUTOINDUCTION", &Settings::auto_induction, false},
      {"BATCHLOG", &Settings::batch_log, false}, {"BATCHON", &Settings::batch_on, false},
      {"BIOS", &Settings::bios, true}, {"CALLBACK", &Settings::callback, false},
      {"CHECKAPI", &Settings::check_api, false}, {"CLOSEDSYSTEM", &Settings::closed_system, true},
      {"CMDLINE", &Settings::cmdline, false}, {"COLOR", &Settings::color, false},
      {"CONDORSYS", &Settings::condor_sys, false}, {"CTSCHECK", &Settings::hw_flow_ctl, true},
      {"HWFLOWCTL", &Settings::hw_flow_ctl, true}, {"DEBUG", &Settings::debug, false},
      {"DIRECT", &Settings::direct, false}, {"LAN", &Settings::direct, false},
      {"ENABLEFIFO", &Settings::enable_fifo, true}, {"EXECSWAP", &Settings::exec_swap, false},
      {"INTERNALXFRS", &Settings::internal_xfrs, true}, {"LOCKBAUD", &Settings::lock_baud, false},
      {"LOGFILE", &Settings::log_file, false}, {"LOGONALIAS", &Settings::logon_alias, false},
      {"MATCHLEVEL", &Settings::match_level, false}, {"NEWPVTMSG", &Settings::new_pvt_msg, false},
      {"OFFHOOK", &Settings::off_hook, false}, {"PRINTER", &Settings::printer, false},
      {"QUIET", &Settings::quiet, false}, {"RESTARTCOMM", &Settings::restart_comm, true},
      {"REVMSGFILE", &Settings::rev_msg_file, false}, {"RINGBACK", &Settings::ring_back, false},
      {"RINGPIN", &Settings::ring_pin, false}, {"SAVESCRN", &Settings::save_scrn, true},
      {"SEPARATORS", &Settings::separators, false},
      {"SHOWSWAPMSG", &Settings::show_swap_msg, true},
      {"SKIPFILECHECK", &Settings::skip_file_check, false},
      {"SKIPMAILCHECK", &Settings::skip_mail_check, false},
      {"SWAPTOEMS", &Settings::swap_to_ems, true}, {"USERLOCK", &Settings::user_lock, false},
      {"USEPS2", &Settings::use_ps2, false}, {"XONXOFF", &Settings::xon_xoff, false},
  };
  for (const SwitchCase& c : switches) {
    SCOPED_TRACE(c.keyword);
    const Reading untouched = Read("");
    EXPECT_EQ(untouched.settings.*c.field, c.default_value);
    // The value sent is the opposite of the default, N for a switch that starts on and Y for one
    // that starts off, because the default's own letter changes nothing and would prove nothing.
    const Reading moved =
        Read(std::string(c.keyword) + "=" + (c.default_value ? "N" : "Y"), false);
    EXPECT_EQ(moved.settings.*c.field, !c.default_value);
  }
  struct NumberCase {
    const char* keyword;
    int16_t Settings::*field;
    int16_t default_value;
  };
  const NumberCase numbers[] = {
      {"BETWEENRINGS", &Settings::between_rings, -1},
      {"BUMPNEWUSERSECURITY", &Settings::bump_new_user_security, 0},
      {"BUMPQUESTIONNAIRE", &Settings::bump_questionnaire, 0},
      {"CALLERRECS", &Settings::caller_recs, 500}, {"DOORSYS", &Settings::door_sys, 0},
      {"INPUTBUFFER", &Settings::input_buffer, 2078}, {"KBDTIMER", &Settings::kbd_timer, 0},
      {"LPT", &Settings::lpt, 1}, {"MODEMDELAY", &Settings::modem_delay, 5},
      {"MSGRECS", &Settings::msg_recs, 200}, {"NAPLPSDELAY", &Settings::naplps_delay, 0},
      {"NEWUSERSECURITY", &Settings::new_user_security, 0},
      {"NEWUSERTIMELIMIT", &Settings::new_user_time_limit, 60},
      {"OUTPUTBUFFER", &Settings::output_buffer, 2078}, {"PIPDELAY", &Settings::pip_delay, 0},
      {"RETRIES", &Settings::retries, 2},
  };
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(Read("").settings.*c.field, c.default_value);
    // 7 is the default of none of these keywords, so a line that failed to reach its field can't
    // pass by chance. A new row with 7 as its default would need another value here.
    EXPECT_EQ(Read(std::string(c.keyword) + "=7").settings.*c.field, 7);
  }
  // An empty default_value stands for the start directory, which is known only at run time.
  struct TextCase {
    const char* line;
    std::string Settings::*field;
    const char* default_value;
    const char* value;
  };
  const TextCase texts[] = {
      {"ANSWERSTRING=ata", &Settings::answer_string, "ATS7=60A", "ATA"},
      {"DIALSTRING=atdt", &Settings::dial_string, "ATS7=60DP", "ATDT"},
      {"RESETSTRING=at&f", &Settings::reset_string, "ATZ", "AT&F"},
      {"START=files", &Settings::start_dir, "", "FILES"},
      {"UPLOAD=uploads", &Settings::upload_dir, "", "UPLOADS"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.line);
    const std::string fallback = *c.default_value ? c.default_value : dir().path();
    // UPLOAD is left out because its default really is empty and not the start directory; the
    // check after the loop covers it.
    if (c.field != &Settings::upload_dir) {
      EXPECT_EQ(Read("").settings.*c.field, fallback);
    }
    // Only the field is compared here, not the result of the reading. Lower-case input shows that
    // all five texts are stored in upper case.
    EXPECT_EQ(Read(c.line).settings.*c.field, c.value);
  }
  EXPECT_EQ(Read("").settings.upload_dir, "");
}

}  // namespace
}  // namespace qo::config::test
