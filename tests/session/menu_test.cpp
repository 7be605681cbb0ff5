// The main menu and the command loop: gates by MENU lists, OPTION entries in place
// of built-in ones, the A entry in the graphics modes, menu files cut short by a
// key, expert mode, the dispatch of built-in commands and a dropped carrier.
#include <gtest/gtest.h>

#include <filesystem>

#include "session/command_loop.h"
#include "session/main_menu.h"
#include "session_fixture.h"
#include "support/text.h"

namespace qo::session::testing {
namespace {

using MenuTest = SessionTest;

// Pads the menu text with blanks to the 21 characters of an entry: "(D)oor of Fortune" has 17 and
// gets 4 more. The text must not be longer than 21, as the number of blanks is unsigned and would
// wrap round to a huge count.
config::MenuOption Option(char key, const char* text, const char* program, int16_t level) {
  config::MenuOption o;
  o.key = key;
  o.menu_text = std::string(text) + std::string(21 - std::string(text).size(), ' ');
  o.program = program;
  o.levels = config::SingleLevel(level);
  return o;
}

// The menu as shown once, with `key` pressed at "Command: ".
std::string MenuWith(test::SessionHarness& h, const std::string& key, char* got) {
  // Throws away what earlier steps sent, so the text returned holds this one menu only. The key
  // must be scripted before MainMenu is called, since MainMenu returns only once it has a key.
  h.TakeReceived();
  h.Expect("Command: ").Send(key);
  *got = MainMenu();
  return h.TakeReceived();
}

// A level of 10 shuts out a caller of 5: the entry is not listed, and the typed D is passed over
// so that the G behind it is the key returned. The list of valid keys must agree with what is
// shown. SysOp rights get past the level of 10, but -1 closes the entry to the SysOp as well.
TEST_F(MenuTest, DownloadGateHidesTheEntryAndTheKey) {
  h_.settings().menu.download = config::SingleLevel(10);
  h_.session().caller.security = 5;
  char key = 0;
  std::string menu = MenuWith(h_, "DG", &key);
  EXPECT_EQ(key, 'G');  // D is not taken
  EXPECT_EQ(menu.find("(D)ownload a File"), std::string::npos);
  EXPECT_NE(menu.find("(G)oodbye log off"), std::string::npos);
  EXPECT_EQ(ValidMenuKeys().find('D'), std::string::npos);

  h_.session().sysop_rights = true;
  EXPECT_NE(ValidMenuKeys().find('D'), std::string::npos);
  h_.settings().menu.download = config::SingleLevel(-1);
  EXPECT_EQ(ValidMenuKeys().find('D'), std::string::npos);
}

TEST_F(MenuTest, OptionWithKeyDReplacesTheDownloadEntry) {
  h_.settings().options.Add(Option('D', "(D)oor of Fortune", "MARK", 20));
  // The program writes its arguments to a file, which is how the test sees that it ran and what it
  // was given. It has to be made executable first.
  h_.dir().Write("MARK.sh", "#!/bin/sh\necho \"$@\" > marked.txt\n");
  std::filesystem::permissions(h_.dir().Join("MARK.sh"), std::filesystem::perms::owner_all);
  h_.session().caller.name = "JOHN SMITH";
  h_.session().caller.security = 30;
  char key = 0;
  std::string menu = MenuWith(h_, "D", &key);
  EXPECT_NE(menu.find("(D)oor of Fortune"), std::string::npos);
  EXPECT_EQ(menu.find("(D)ownload a File"), std::string::npos);
  EXPECT_EQ(key, 'D');
  EXPECT_NE(OptionFor('D'), nullptr);

  // The option's program runs for a caller who passes its list.
  h_.Expect("Command: ").Send("D");
  RunCommand();
  // The caller's name and security level are among the arguments, here "JOHN SMITH 30".
  EXPECT_NE(h_.dir().Read("marked.txt").find("JOHN SMITH 30"), std::string::npos);

  // A caller below the option's list: not listed, but D is still the download.
  h_.session().caller.security = 10;
  // The option needs level 20 and the caller now has 10. The option's entry goes, yet the built-in
  // download entry does not come back, because the option still holds its place. The key is
  // accepted all the same, and since OptionFor finds no option for this caller, D means the
  // built-in command.
  menu = MenuWith(h_, "D", &key);
  EXPECT_EQ(menu.find("(D)oor of Fortune"), std::string::npos) << menu;
  EXPECT_EQ(key, 'D') << h_.Received();
  EXPECT_EQ(menu.find("(D)ownload a File"), std::string::npos);
  EXPECT_EQ(key, 'D');
  EXPECT_EQ(OptionFor('D'), nullptr);
}

// Level 0 lets everybody use the option, so only its key keeps it out. G must stay the log-off
// command whatever the option table says. The T merely ends the menu.
TEST_F(MenuTest, OptionOnGNeitherListedNorRun) {
  h_.settings().options.Add(Option('G', "(G)ame of Life", "LIFE", 0));
  char key = 0;
  const std::string menu = MenuWith(h_, "T", &key);
  EXPECT_EQ(menu.find("(G)ame of Life"), std::string::npos);
  EXPECT_NE(menu.find("(G)oodbye log off"), std::string::npos);
  EXPECT_EQ(OptionFor('G'), nullptr);
}

TEST_F(MenuTest, OptionKeysThatAreNotLettersComeAfterZ) {
  h_.settings().options.Add(Option('+', "(+) More Games", "MORE", 0));
  h_.settings().options.Add(Option('1', "(1) Lottery", "LOTTO", 0));
  h_.settings().options.Add(Option('Y', "(Y)ahtzee", "YAHTZEE", 0));
  char key = 0;
  const std::string menu = MenuWith(h_, "1", &key);
  EXPECT_EQ(key, '1');
  // Y is a letter and is sorted in between the built-in X and Z entries. The two signs have no
  // place in the alphabet and follow Z. The built-in entry on "+" has a different text, so the two
  // can be told apart.
  const size_t x = menu.find("(X)pert"), y = menu.find("(Y)ahtzee"), z = menu.find("(Z)ippy");
  const size_t one = menu.find("(1) Lottery"), more = menu.find("(+) More Games");
  const size_t trap_doors = menu.find("(+)-Trap DOOR(s)");
  // These positions are checked first because a text that is not found gives the largest possible
  // position, which would pass as "later" in the comparisons below.
  ASSERT_NE(one, std::string::npos);
  // An option on one of the signs is listed with the other options, in table
  // order, and the built-in entries follow them.
  ASSERT_NE(more, std::string::npos) << menu;
  ASSERT_NE(trap_doors, std::string::npos) << menu;
  EXPECT_LT(x, y);
  EXPECT_LT(y, z);
  EXPECT_LT(z, more);
  EXPECT_LT(more, one);
  EXPECT_LT(one, trap_doors);
}

TEST_F(MenuTest, TheKeyIsEchoedAsTypedAndReturnedInUpperCase) {
  for (const char* typed : {"t", "T", "x"}) {
    char key = 0;
    const std::string menu = MenuWith(h_, typed, &key);
    EXPECT_EQ(key, support::UpperChar(typed[0])) << typed;
    // The caller sees the letter as typed, "t" for "t", although the command returned is "T".
    EXPECT_NE(menu.find(std::string("Command: ") + typed + "\r\n"), std::string::npos) << menu;
  }
}

TEST_F(MenuTest, BoardsNameKeepsOnlyWhatTheLineAndTerminalCanTake) {
  h_.settings().bbs_name = "OAK \xCD BOARD";
  struct Case {
    bool even_parity;
    int mode;
    const char* shown;
  } cases[] = {
      {false, call::kModePlain, "OAK \xCD BOARD\r\n-----------\r\n"},
      {true, call::kModePlain, "OAK * BOARD\r\n-----------\r\n"},
      {false, call::kModeNaplps, "OAK * BOARD\r\n-----------\r\n"},
  };
  // The last case is the telling one: the terminal is NAPLPS but the last screen was shown as
  // ANSI. The name must follow terminal_mode, not the display_mode left behind.
  for (const Case& c : cases) {
    h_.session().even_parity = c.even_parity;
    h_.session().terminal_mode = c.mode;
    h_.session().display_mode = call::kModeAnsi;  // the last screen was an ANSI fallback
    char key = 0;
    const std::string menu = Plain(MenuWith(h_, "T", &key));
    EXPECT_NE(menu.find(c.shown), std::string::npos) << c.even_parity << " " << c.mode << "\n" << menu;
  }
}

TEST_F(MenuTest, RipModeListsAButTheKeyDoesNothing) {
  h_.session().terminal_mode = call::kModeRip;
  h_.session().display_mode = call::kModeAnsi;  // the last screen was an ANSI fallback
  char key = 0;
  // The A is typed first and ignored, so X is the key that comes back. The entry is listed only to
  // show the mode.
  const std::string menu = Plain(MenuWith(h_, "AX", &key));
  EXPECT_NE(menu.find("(A)nsi Color - RIP "), std::string::npos) << menu;
  EXPECT_EQ(key, 'X');
  EXPECT_EQ(ValidMenuKeys().find('A'), std::string::npos);

  h_.session().terminal_mode = call::kModePlain;
  h_.session().display_mode = call::kModePlain;
  const std::string plain = MenuWith(h_, "A", &key);
  // The menu was drawn before the key was pressed, so it still says Off. The mode changes only
  // when the key is dispatched.
  EXPECT_NE(plain.find("(A)nsi Color - Off"), std::string::npos);
  EXPECT_EQ(key, 'A');
  DispatchCommand('A', false);
  EXPECT_EQ(h_.session().terminal_mode, call::kModeAnsi);
}

TEST_F(MenuTest, MenuFileIsCutShortByAValidKey) {
  h_.settings().main_menu.Add(config::MenuFile{"MAINMENU", config::SingleLevel(0)});
  h_.dir().Write("MAINMENU.T00", std::string(2000, 'm'));
  // The key is already waiting when the menu starts, so the file of 2000 characters is broken off
  // almost at once, with fewer than 100 sent. The same key is then taken as the command and not
  // lost, and the built-in menu does not follow the file.
  h_.CallerSends("t");
  char key = 0;
  h_.TakeReceived();
  key = MainMenu();
  EXPECT_EQ(key, 'T');
  const std::string sent = h_.TakeReceived();
  EXPECT_LT(sent.size(), 100u);
  EXPECT_EQ(sent.find("(T)ime on System"), std::string::npos);
  EXPECT_EQ(sent.find("SYStem OPerator"), std::string::npos);
}

TEST_F(MenuTest, BuiltInMenuStartsWithTheBoardsName) {
  h_.settings().bbs_name = "OAK";
  char key = 0;
  const std::string menu = MenuWith(h_, "T", &key);
  // The line under the name is as long as the name, three dashes for OAK. With user_lock on, the
  // line naming the SysOp is left out.
  EXPECT_NE(menu.find("OAK\r\n---\r\nSYStem OPerator - SAM SYSOP\r\n"), std::string::npos) << menu;
  h_.settings().user_lock = true;
  EXPECT_EQ(MenuWith(h_, "T", &key).find("SYStem OPerator"), std::string::npos);
}

// Four entries share a row of 80 columns: whichever entries the gates leave, none
// is broken across two rows of the caller's screen.
TEST_F(MenuTest, EveryEntryStaysWholeOnOneRow) {
  const char* const kEntries[] = {"(A)nsi Color - Off", "(C)hange Directory", "(D)ownload a File",
                                  "(F)ile Descriptions", "(G)oodbye log off",  "(H)elp with QLOAK",
                                  "(K)nown Caller Log",  "(L)og new Drive",    "(M)essage System",
                                  "(O)perator Chat",     "(P)rogram Directory", "(Q)uestionnaire",
                                  "(S)earch for File",   "(T)ime on System",   "(U)pload a File",
                                  "(V)iew Bulletins",    "(X)pert Mode",       "(Z)ippy Dir Scan"};
  struct Case {
    bool buzz_back_shown;
    bool sysop;
  };
  for (const Case& c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    // Level 0 shows the entry to everyone, and 32767 is too high for this caller. One entry more
    // or less moves all those after it along the row, so each case puts the row ends at different
    // entries.
    h_.settings().menu.buzz_back = config::SingleLevel(c.buzz_back_shown ? 0 : 32767);
    h_.session().sysop_rights = c.sysop;
    char key = 0;
    MenuWith(h_, "T", &key);
    std::string screen;
    // The mark between the rows keeps an entry that is broken over two of them from matching once
    // the rows are joined.
    for (int row = 1; row <= 25; ++row) screen += h_.CallerRow(row) + "|";
    for (const char* entry : kEntries) {
      EXPECT_NE(screen.find(entry), std::string::npos)
          << entry << " (buzz-back " << c.buzz_back_shown << ", SysOp " << c.sysop << ")\n" << screen;
    }
  }
}

TEST_F(MenuTest, ExpertModeShowsKeysOnly) {
  h_.session().caller.expert = true;
  h_.settings().bbs_name = "OAK BOARD";
  char key = 0;
  const std::string menu = MenuWith(h_, "x", &key);
  EXPECT_EQ(key, 'X');
  EXPECT_NE(menu.find("OAK BOARD\r\n---------\r\n"), std::string::npos);
  EXPECT_NE(menu.find("SYStem OPerator - SAM SYSOP"), std::string::npos);
  // Only the keys are listed, in the order of the full menu and without their texts. The board's
  // name and the SysOp line stay. X then works as a switch, and dispatching it turns expert mode
  // off again.
  EXPECT_NE(menu.find("    A C D F G H "), std::string::npos);
  EXPECT_EQ(menu.find("(G)oodbye"), std::string::npos);
  DispatchCommand('X', false);
  EXPECT_FALSE(h_.session().caller.expert);
}

TEST_F(MenuTest, LocalOBreaksInAndFunctionKeysAreHandled) {
  h_.session().caller.security = 10;
  // The first extended key is dealt with inside the menu, where it adds 10 minutes to the session,
  // and the menu goes on waiting. It must not be returned as a command, so the O that follows a
  // second later is what MainMenu gives back.
  h_.Expect("Command: ").SendExtended(0x48).After(1000).SendLocal("O");
  EXPECT_EQ(MainMenu(), 'O');
  EXPECT_EQ(h_.session().extra_minutes, 10);
  h_.Expect("Command: ").SendExtended(0x3B).After(1000).SendLocal("\x1b");  // F1, then ESC leaves the form
  // A menu left through the function key returns 0, meaning no command to dispatch. The caller has
  // meanwhile been told to wait.
  EXPECT_EQ(MainMenu(), 0);
  EXPECT_NE(h_.Received().find("***  Sysop is busy, one moment please  ***"), std::string::npos);
}

TEST_F(MenuTest, MEntersTheMessageSystemAndGAsksTheLogoffQuestion) {
  // Both answers are queued before the dispatch, which comes back only when the message system is
  // left. G there brings up the log-off question, and N declines it. ScriptDone at the end shows
  // that both questions were really asked.
  h_.Expect("Pause is ON").Send("G");
  h_.Expect("EXIT").Send("N");
  DispatchCommand('M', false);
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_NE(h_.Received().find("Messages Number 0 - 0"), std::string::npos);
}

TEST_F(MenuTest, TimeLimitEndsTheSessionAfterACommand) {
  h_.session().caller.allowed_minutes = 10;
  h_.session().caller.security = 10;
  // The session began at minute 709 and the clock stands at about 12:00, minute 720. That makes 11
  // minutes against an allowance of 10. X is a harmless command: the limit is checked once it has
  // run.
  h_.session().session_start_minute = 12 * 60 - 11;
  h_.Expect("Command: ").Send("X");
  RunCommand();
  EXPECT_TRUE(h_.session().session_over);
  EXPECT_NE(h_.Received().find("You have exceeded todays time limit\r\nThank you for calling ...\r\n"),
            std::string::npos);
  EXPECT_NE(h_.LogText().find("  # Time Limit #"), std::string::npos);

  // No limit when ALLOWEDMINS is 0.
  h_.session().session_over = false;
  // The time limit ended the first session, so the flag and the carrier are both put back before
  // another command can run. The 11 minutes are still on the clock, and only the allowance of 0
  // keeps the session going.
  h_.line().RaiseCarrier();
  h_.session().caller.allowed_minutes = 0;
  h_.Expect("Command: ").Send("X");
  RunCommand();
  EXPECT_FALSE(h_.session().session_over);
}

TEST_F(MenuTest, DroppedCarrierIsLoggedAndTheCallerSaved) {
  AddCaller("JOHN SMITH", "SECRET");
  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH;SECRET\r");
  ToMenu();
  // The carrier goes while the menu is waiting for a key, with no log-off by the caller. The end
  // of the call must still write the log lines and save the record, so the logon is counted.
  h_.Expect("Command: ").DropCarrier();
  RunCall();
  EXPECT_NE(h_.LogText().find("  # Dropped Carrier 12:0"), std::string::npos);
  EXPECT_NE(h_.LogText().find("Elapsed Time = 00:0"), std::string::npos);
  EXPECT_EQ(Stored("JOHN SMITH").logons, 1);
}

TEST_F(MenuTest, SecurityBumpIsTakenOffBeforeSaving) {
  AddCaller("JOHN SMITH", "SECRET", 10);
  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH;SECRET\r");
  ToMenu();
  // The extended key raises the level from 10 to 30 for this call only. The pause lets the node
  // act on the key before the level is read. After a normal log-off the stored record must have 10
  // again, or a raise meant for one call would become permanent.
  h_.Expect("Command: ").SendExtended(0x74).After(1000).Then([this] {
    EXPECT_EQ(h_.session().caller.security, 30);
  });
  h_.Send("G").Expect("EXIT").Send("Y");
  RunCall();
  EXPECT_EQ(Stored("JOHN SMITH").security, 10);
}

}  // namespace
}  // namespace qo::session::testing
