// Logon over whole calls: the three name forms, two-word names, the SysOp word, a
// closed system, the lock-out across calls, the daily limit, refusals at 300 bps,
// and names and passwords that are too long or not names at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "callers/caller_text.h"
#include "session/logon.h"
#include "session_fixture.h"

namespace qo::session::testing {
namespace {

using LogonTest = SessionTest;

// A first part that already holds a blank is the whole name, and all after its ";" is the
// password. Without a blank, the first ";" stands for one, so "JOHN;SMITH;SECRET" needs a second
// ";" before its password. In ";;;" both name parts are empty and the name reduces to nothing,
// while the third ";" is left as the password. "PW;X" shows that a password may itself hold a ";".
TEST(SplitTypedName, ThreeFormsOneName) {
  struct Case {
    const char* line;
    const char* full_name;
    const char* password;
  } cases[] = {
      {"JOHN;SMITH;SECRET", "JOHN SMITH", "SECRET"},
      {"JOHN SMITH;SECRET", "JOHN SMITH", "SECRET"},
      {"JOHN SMITH", "JOHN SMITH", ""},
      {"JOHN;SMITH", "JOHN SMITH", ""},
      {";;;", "", ";"},
      {"JOHN;", "JOHN", ""},
      {"MARY ANN SMITH;PW;X", "MARY ANN SMITH", "PW;X"},
  };
  for (const Case& c : cases) {
    const TypedName t = SplitTypedName(c.line);
    EXPECT_EQ(t.full_name, c.full_name) << c.line;
    EXPECT_EQ(t.password, c.password) << c.line;
  }
}

// The three forms run as three calls on one record. Only the form without a password is asked for
// one, so the other two must show no password prompt at all. The stored count has to rise by one
// with each call, which shows that every call found and saved the same caller.
TEST_F(LogonTest, EveryNameFormLogsTheSameCallerOn) {
  AddCaller("JOHN SMITH", "SECRET");
  const char* forms[] = {"john;smith;secret\r", "John Smith;Secret\r", "JOHN SMITH\r"};
  int logons = 0;
  for (const char* form : forms) {
    SCOPED_TRACE(form);
    Connect();
    h_.Expect("Enter your FIRST and LAST name:  ").Send(form);
    // This step is queued for the bare name alone: in the one-line forms the prompt never comes
    // and the script would wait for it.
    if (std::string(form) == "JOHN SMITH\r") h_.Expect("Password:  ").Send("secret\r");
    ToMenu();
    LogOff();
    RunCall();
    const std::string sent = TakeSent();
    EXPECT_EQ(Count(sent, "Password:  "), std::string(form) == "JOHN SMITH\r" ? 1u : 0u);
    EXPECT_NE(sent.find("Welcome JOHN!"), std::string::npos);
    EXPECT_EQ(Stored("JOHN SMITH").logons, ++logons);
  }
  // The text stops after "12:0" so that the minute the scripted clock has reached, anywhere from
  // 12:00 to 12:09, does not matter.
  EXPECT_NE(h_.LogText().find("JOHN SMITH (Friday) 12/18/2026 12:0"), std::string::npos);
}

// An imported name with a run of blanks inside is stored as the log-on reduces a
// typed name, so its caller can log on, and the export shows it so.
TEST_F(LogonTest, AnImportedNameWithInnerBlanksLogsOnAndIsExported) {
  // Three blanks stand between the two words here, while the log-on below types one. The two meet
  // only if the import reduces the name before storing it.
  const std::string in = h_.dir().Write("IN.TXT", "BEGIN-CALLER-1\r\n   NAME [DAVE   GREEN]\r\n"
                                                  "   PASSWORD [LEAF]\r\n   SECURITY [20]\r\nEND-CALLER\r\n");
  ASSERT_EQ(callers::ImportCallerText(in, "IN.TXT").added, 1);
  Connect();
  h_.Expect("Enter your FIRST and LAST name:  ").Send("dave green;leaf\r");
  ToMenu();
  LogOff();
  RunCall();
  EXPECT_NE(TakeSent().find("Welcome DAVE!"), std::string::npos);
  EXPECT_EQ(Stored("DAVE GREEN").logons, 1);
  const std::string out = h_.dir().Join("OUT.TXT");
  ASSERT_EQ(callers::ExportCallerText(out), 1);
  // The bracket before the name and the blank after GREEN are part of the match: the exported name
  // starts right at the bracket, has one blank inside and is padded at its end.
  EXPECT_NE(h_.dir().Read("OUT.TXT").find("NAME                  [DAVE GREEN "), std::string::npos);
}

// The one-line log-on shows no password: what follows the last ";" is echoed as
// "*", on the caller's screen and the console alike; a later ";" shows the name
// part typed before it again.
TEST_F(LogonTest, TheOneLineLogOnMasksThePassword) {
  AddCaller("JOHN SMITH", "SECRET");
  // In the third case three backspaces take off "sec" and the fourth takes the ";" before it,
  // which leaves "john;smith". The "x" is then typed and erased by the DEL, and ";secret" starts
  // the password afresh. The line must end up looking like the first case, so erasing has to move
  // back across the border between masked and plain text.
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"john;smith;secret\r", "john;smith;******"},
               {"John Smith;Secret\r", "John Smith;******"},
               {"john;smith;sec\x08\x08\x08\x08x\x7f;secret\r", "john;smith;******"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Connect();
    h_.Expect("Enter your FIRST and LAST name:  ").Send(c.typed);
    // The script step below sets these by reference while RunCall runs, so they must live until it
    // returns. They start false, and a step that is never reached fails the test.
    bool on_caller_screen = false, on_console = false;
    // The rows are read while the name line is still on both screens. The finished screens are
    // compared, not the bytes sent, because masking, erasing and showing a name part again all
    // rewrite what was sent before.
    h_.Expect("Welcome JOHN!").Then([&] {
      for (int row = 1; row <= 25; ++row) {
        on_caller_screen |= h_.CallerRow(row).find(c.shown) != std::string::npos;
        on_console |= h_.LocalRow(row).find(c.shown) != std::string::npos;
      }
    });
    ToMenu();
    LogOff();
    RunCall();
    // Leaving off the first letter catches both "secret" and "Secret" in one search of everything
    // sent to the caller.
    EXPECT_EQ(TakeSent().find("ecret"), std::string::npos);
    EXPECT_TRUE(on_caller_screen);
    EXPECT_TRUE(on_console);
  }
}

// A caller on a socket line is named by address and port in the log at connect,
// on a line of its own before the name.
TEST_F(LogonTest, TheCallersAddressIsLoggedAtConnect) {
  h_.line().SetCallerAddress("192.0.2.7:40000");
  AddCaller("JOHN SMITH", "SECRET");
  Connect();
  h_.Expect("Enter your FIRST and LAST name:  ").Send("john smith;secret\r");
  ToMenu();
  LogOff();
  RunCall();
  const std::string log = h_.LogText();
  // The line end straight after the port is part of the match, which proves that nothing else
  // shares the line.
  const size_t address = log.find("  Call from 192.0.2.7:40000\r\n");
  ASSERT_NE(address, std::string::npos) << log;
  EXPECT_LT(address, log.find("JOHN SMITH (Friday)"));
}

// With three attempts the first two single words bring the notice and another prompt. The third
// ends the call with the refusal in place of the notice, hence two notices for three names.
TEST_F(LogonTest, OneWordIsRefusedUntilTheLastAttempt) {
  h_.settings().retries = 3;
  AddCaller("JOHN SMITH", "SECRET");
  Connect();
  h_.Expect("name:  ").Send("JOHN\r");
  h_.Expect("name:  ").Send("JOHN\r");
  h_.Expect("name:  ").Send("JOHN\r");
  RunCall();
  const std::string sent = TakeSent();
  EXPECT_EQ(Count(sent, "FIRST and LAST name only!"), 2u);
  EXPECT_NE(sent.find("Not Authorized!"), std::string::npos);
  EXPECT_NE(h_.LogText().find("JOHN - not Authorized!"), std::string::npos);
}

// A name that is not on file is first asked to be confirmed, and the refusal comes only after the
// "Y". The caller sees the name as it was understood, and the log keeps it too.
TEST_F(LogonTest, ClosedSystemRefusesAConfirmedNewName) {
  Connect();
  h_.Expect("name:  ").Send("JANE DOE\r");
  h_.Expect("Is this name correct? ").Send("Y");
  RunCall();
  const std::string sent = TakeSent();
  EXPECT_NE(sent.find("Your profile has not been found"), std::string::npos);
  EXPECT_NE(sent.find("You have logged on as JANE DOE"), std::string::npos);
  EXPECT_NE(sent.find("Not Authorized!"), std::string::npos);
  EXPECT_EQ(sent.find("New Caller"), std::string::npos);
  EXPECT_NE(h_.LogText().find("JANE DOE - not Authorized!"), std::string::npos);
}

// The name is typed in lower case with three blanks and must reach the log as JANE DOE. The level
// in the banner is new_user_security, 5 here. The new-caller screen waits for Enter, so that key
// has to be sent before the menu can come.
TEST_F(LogonTest, OpenSystemSignsANewCallerUp) {
  h_.settings().closed_system = false;
  h_.settings().new_user_security = 5;
  h_.dir().Write("NEWUSER.T01", "Rules for new callers\r\n");
  Connect();
  h_.Expect("name:  ").Send("jane   doe\r");
  h_.Expect("Is this name correct? ").Send("y");
  h_.Expect("Press ENTER to continue").Send("\r");
  ToMenu();
  LogOff();
  RunCall();
  const std::string sent = TakeSent();
  EXPECT_NE(sent.find("** New Caller - Level 5 ** "), std::string::npos);
  EXPECT_NE(sent.find("Rules for new callers"), std::string::npos);
  EXPECT_NE(sent.find("Welcome JANE!"), std::string::npos);
  EXPECT_NE(h_.LogText().find("** New Caller -- JANE DOE (Friday) 12/18/2026"), std::string::npos);
}

// The new-caller screen waits for Enter before the sign-up form clears it.
TEST_F(LogonTest, TheNewCallerScreenStaysUntilReadBeforeTheForm) {
  h_.settings().closed_system = false;
  h_.settings().auto_induction = true;
  h_.dir().Write("NEWUSER.T01", "Rules for new callers\r\n");
  Connect();
  h_.Expect("name:  ").Send("jane doe\r");
  h_.Expect("Is this name correct? ").Send("y");
  // It starts true so that the test fails if the pause never comes and the step below never runs.
  bool form_before_enter = true;
  // At this point Enter has not been sent yet, so a form field already received would mean that
  // the form had not waited for it.
  h_.Expect("Press ENTER to continue").Then([&] { form_before_enter = h_.Received().find("Business") != std::string::npos; });
  h_.Send("\r");
  // Reaching the first field is enough. Dropping the carrier ends the call without filling in the
  // form.
  h_.Expect("Business (opt.):").DropCarrier();
  RunCall();
  const std::string sent = TakeSent();
  EXPECT_FALSE(form_before_enter);
  const size_t rules = sent.find("Rules for new callers");
  const size_t pause = sent.find("Press ENTER to continue");
  ASSERT_NE(rules, std::string::npos);
  EXPECT_LT(rules, pause);
  EXPECT_LT(pause, sent.find("Business (opt.):"));
}

// None of these names is on file, so each would count as a new caller on this open system. The
// word SYSOP, the configured name in lower case and the word for the co-SysOp must all be refused
// even after the caller confirms the name.
TEST_F(LogonTest, ASysopNameIsNeverSignedUpFromTheLine) {
  h_.settings().closed_system = false;
  h_.settings().sysop = "DEMO SYSOP";
  h_.settings().co_sysop[0] = "ANNE HELPER";
  for (const char* typed : {"SYSOP\r", "demo sysop\r", "COSYSOP\r"}) {
    Connect();
    h_.Expect("name:  ").Send(typed);
    h_.Expect("Is this name correct? ").Send("Y");
    RunCall();
    const std::string sent = TakeSent();
    EXPECT_NE(sent.find("Not Authorized!"), std::string::npos) << typed;
    EXPECT_EQ(sent.find("** New Caller"), std::string::npos) << typed;
  }
  // The lookup takes its key from the name field of the record passed in. Finding nothing shows
  // that the refusal came before anything was stored.
  call::CallerRecord sysop;
  sysop.name = "DEMO SYSOP";
  EXPECT_FALSE(callers::FindCallerByName(sysop));
}

// Without induction a new caller may use the system but no record is written. The second call
// therefore shows the same banner as the first, and the name is still not on file after both. The
// level is 0 because new_user_security is not set here.
TEST_F(LogonTest, NewCallerWithoutInductionIsNewAgainNextCall) {
  h_.settings().closed_system = false;
  h_.settings().auto_induction = false;
  for (int call = 0; call < 2; ++call) {
    Connect();
    h_.Expect("name:  ").Send("JANE DOE\r");
    h_.Expect("Is this name correct? ").Send("Y");
    ToMenu();
    LogOff();
    RunCall();
    EXPECT_NE(TakeSent().find("** New Caller - Level 0 ** "), std::string::npos) << call;
  }
  call::CallerRecord jane;
  jane.name = "JANE DOE";
  EXPECT_FALSE(callers::FindCallerByName(jane));
}

// The right password is checked as usual, but the call then ends without the menu, so the script
// has no ToMenu step. The request stays in the session with the caller's name after the call is
// over, and the logon count stays at 0.
TEST_F(LogonTest, CallBackTakesTheRightPasswordToTheBuzzBackRequest) {
  h_.settings().callback = true;
  AddCaller("JOHN SMITH", "SECRET");
  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH;SECRET\r");
  RunCall();
  const std::string sent = TakeSent();
  EXPECT_EQ(sent.find("Welcome JOHN!"), std::string::npos);
  EXPECT_NE(sent.find("Returning your call\r\n\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("Buzz you Back?"), std::string::npos);  // CALLBACK does not ask
  EXPECT_NE(h_.LogText().find("  * Request Buzz-Back *"), std::string::npos);
  EXPECT_TRUE(h_.session().buzz_back_pending);
  EXPECT_EQ(h_.session().buzz_back_name, "JOHN SMITH");
  EXPECT_EQ(Stored("JOHN SMITH").logons, 0);  // not let in
}

// The typed word SYSOP comes out as the configured name, SAM SYSOP. SYSOPSON comes out as SAM
// SYSOPSON, a different caller on file, who must not get the SysOp's rights just because the name
// begins the same way.
TEST_F(LogonTest, SysopWordStandsForTheSysopName) {
  AddCaller("SAM SYSOP", "BOSS", 100);
  AddCaller("SAM SYSOPSON", "KID", 10);
  Connect();
  h_.Expect("name:  ").Send("sysop;boss\r");
  ToMenu();
  // The session is looked at while the caller is on line at the menu. The "G" is sent only after
  // this step has run.
  h_.Expect("Command: ").Then([this] {
    EXPECT_TRUE(h_.session().sysop_rights);
    EXPECT_EQ(h_.session().caller.name, "SAM SYSOP");
  });
  h_.Send("G").Expect("EXIT").Send("Y");
  RunCall();
  Connect();
  h_.Expect("name:  ").Send("SYSOPSON;KID\r");
  ToMenu();
  h_.Expect("Command: ").Then([this] {
    EXPECT_FALSE(h_.session().sysop_rights);
    EXPECT_EQ(h_.session().caller.name, "SAM SYSOPSON");
  });
  h_.Send("G").Expect("EXIT").Send("Y");
  RunCall();
}

// Each call allows two wrong passwords, so the stored count goes from 2 to 4 and reaches the
// threshold of 4. The third call is then refused after the name, before any password prompt: even
// the right password could not be given. The count has to live in the caller's record to last from
// one call to the next.
TEST_F(LogonTest, TwoCallsOfTwoFailuresLockTheCallerOut) {
  h_.settings().user_lock = true;
  call::CurrentNode().password_lock_threshold = 4;
  AddCaller("JOHN SMITH", "SECRET");
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    Connect();
    h_.Expect("name:  ").Send("JOHN SMITH\r");
    h_.Expect("Password:  ").Send("WRONG\r");
    h_.Expect("Password:  ").Send("WRONG\r");
    RunCall();
    EXPECT_NE(TakeSent().find("Access Denied"), std::string::npos);
    EXPECT_EQ(Stored("JOHN SMITH").bad_logons, 2 * call);
  }
  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH\r");
  RunCall();
  const std::string sent = TakeSent();
  EXPECT_EQ(sent.find("Password:  "), std::string::npos);
  EXPECT_NE(sent.find("Not Authorized!"), std::string::npos);
  EXPECT_NE(h_.LogText().find("  Bad Password - "), std::string::npos);
}

// One failure, below the threshold of 4, and then the right password in the same call. Without the
// reset, single slips over many calls would add up to a lock-out.
TEST_F(LogonTest, RightPasswordClearsBadLogons) {
  h_.settings().user_lock = true;
  call::CurrentNode().password_lock_threshold = 4;
  AddCaller("JOHN SMITH", "SECRET");
  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH\r");
  h_.Expect("Password:  ").Send("WRONG\r");
  h_.Expect("Password:  ").Send("SECRET\r");
  ToMenu();
  LogOff();
  RunCall();
  EXPECT_EQ(Stored("JOHN SMITH").bad_logons, 0);
}

TEST_F(LogonTest, UsedUpDayIsRefusedAndANewDayStartsAgain) {
  // The last two numbers are the minutes allowed and the minutes used. 30 - 30 and 0 - 0 both
  // leave nothing, so JOHN and ANN are refused; at log-on an allowance of 0 is a used-up day,
  // whereas the time check after a command takes 0 as no limit. BOB has used his 30 minutes too,
  // but on the day before, so he starts again with the full 30.
  AddCaller("JOHN SMITH", "SECRET", 10, 30, 30);
  AddCaller("ANN ABLE", "PW", 10, 0, 0);
  AddCaller("BOB BAKER", "PW", 10, 30, 30, {2026, 12, 17, 9, 0, 0});
  for (const char* name : {"JOHN SMITH", "ANN ABLE"}) {
    Connect();
    // No password is sent or scripted: the refusal follows the name alone.
    h_.Expect("name:  ").Send(std::string(name) + "\r");
    RunCall();
    EXPECT_NE(TakeSent().find("Sorry, your time for today has been used up"), std::string::npos) << name;
    EXPECT_NE(h_.LogText().find(std::string(name) + " -->  time limit exceeded - access denied"), std::string::npos);
  }
  Connect();
  h_.Expect("name:  ").Send("BOB BAKER;PW\r");
  ToMenu();
  LogOff();
  RunCall();
  const std::string sent = TakeSent();
  EXPECT_NE(sent.find("Welcome BOB!"), std::string::npos);
  EXPECT_NE(sent.find("You have 30 minute(s) available today"), std::string::npos);
}

// 60 minutes allowed less 5 used leaves the 55 shown. A caller who was on earlier the same day is
// also greeted with "Welcome back" instead of "Welcome".
TEST_F(LogonTest, MinutesFromAnEarlierCallToday) {
  AddCaller("JOHN SMITH", "SECRET", 10, 60, 5);
  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH;SECRET\r");
  ToMenu();
  LogOff();
  RunCall();
  EXPECT_NE(TakeSent().find("Welcome back JOHN!\r\n\r\nYou were on the system 5 minute(s) earlier\r\n"
                            "You have 55 minute(s) available today"),
            std::string::npos);
}

// The script answers nothing after connecting. The connect line is still sent, so the caller
// learns the rate that was found, and the call ends before a name is asked for.
TEST_F(LogonTest, ThreeHundredBaudIsRefusedBeforeTheNamePrompt) {
  h_.settings().allow_300 = false;
  h_.settings().baud = 300;
  Connect();
  RunCall();
  const std::string sent = TakeSent();
  EXPECT_NE(sent.find("Connected at 300 Baud, 8 data bits, N Parity"), std::string::npos);
  EXPECT_NE(sent.find("\r\n* 300 baud is not available *\r\n\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("Enter your"), std::string::npos);
}

TEST_F(LogonTest, BadNamesAndPasswordsKeepTheirLimits) {
  // Four attempts, one for each of the bad names below: control characters, a name of 200 letters,
  // blanks only and semicolons only. Each must use up an attempt and bring the next prompt, and
  // the fourth ends the call.
  h_.settings().retries = 4;
  AddCaller("JOHN SMITH", "SECRET");
  Connect();
  h_.Expect("name:  ").Send(std::string("\x01\x02\x7f\x1b\x03", 5) + "\r");
  h_.Expect("name:  ").Send(std::string(200, 'A') + "\r");
  h_.Expect("name:  ").Send("     \r");
  h_.Expect("name:  ").Send(";;;;;;\r");
  RunCall();
  const std::string sent = TakeSent();
  // At most 25 letters of the name are taken and echoed, so a run of 26 must never be sent.
  EXPECT_EQ(sent.find(std::string(26, 'A')), std::string::npos);
  EXPECT_NE(sent.find("Not Authorized!"), std::string::npos);

  Connect();
  h_.Expect("name:  ").Send("JOHN SMITH\r");
  h_.Expect("Password:  ").Send(std::string(100, 'X') + "\r");
  h_.Expect("Password:  ").Send("SECRET\r");
  ToMenu();
  LogOff();
  RunCall();
  const std::string second = TakeSent();
  // Password echo stops at 12 characters: a run of 13 stars would mean that the 100 typed were not
  // cut off. The next check shows that they were masked as well.
  EXPECT_EQ(second.find(std::string(13, '*')), std::string::npos);
  EXPECT_EQ(second.find("XXXX"), std::string::npos);
  EXPECT_NE(second.find("Welcome JOHN!"), std::string::npos);
}

// Logon is called directly here, without a whole call around it. Nobody is on file, so the rights
// can only come from the SysOp's name typed at the console. The same sign-up is refused to a
// caller on the line, but here the session goes on with a new caller.
TEST_F(LogonTest, LocalSysopHasRightsBeforeBeingOnFile) {
  h_.settings().closed_system = false;
  h_.MakeLocal();
  h_.After(3000).SendLocal("sysop\r").After(100).SendLocal("Y");
  Logon();
  // Both inputs must have been used, so the confirming "Y" was really asked for.
  EXPECT_TRUE(h_.ScriptDone());
  EXPECT_TRUE(h_.session().sysop_rights);
  EXPECT_EQ(h_.session().caller.name, "SAM SYSOP");
  EXPECT_TRUE(h_.session().new_caller);
  EXPECT_FALSE(h_.session().session_over);
}

TEST_F(LogonTest, EmptyLocalNameEndsTheNodeTheSysopWordDoesNot) {
  h_.MakeLocal();
  h_.After(3000).SendLocal("\r");
  Logon();
  EXPECT_TRUE(call::CurrentNode().quit);
  EXPECT_TRUE(h_.session().session_over);

  // With no SYSOP configured the word stands for nothing, which is no empty line.
  call::CurrentNode().quit = false;
  // The first Logon left both flags set. Unless they are cleared, the checks below would see the
  // old values.
  h_.session().session_over = false;
  h_.settings().sysop.clear();
  h_.After(3000).SendLocal("SYSOP\r");
  Logon();
  EXPECT_FALSE(call::CurrentNode().quit);
  EXPECT_TRUE(h_.session().session_over);
}

TEST_F(LogonTest, CommandLineWithoutCarrierEndsTheNode) {
  call::CurrentNode().command_line_mode = true;
  h_.line().DropCarrier();
  Logon();
  EXPECT_TRUE(call::CurrentNode().quit);
  // The text is looked for over all rows of the console, so the test does not depend on where it
  // is written.
  std::string screen;
  for (int row = 1; row <= 25; ++row) screen += h_.LocalRow(row);
  EXPECT_NE(screen.find("Exiting QUILLOAK!"), std::string::npos);
}

}  // namespace
}  // namespace qo::session::testing

namespace qo::session::testing {
namespace {

// The new-file scan after logon runs at once (or after "Check for NEW files? " with
// ASKFILECHECK) over the stored record's last-on date, and the main menu's file
// keys reach the file areas.
TEST_F(LogonTest, NewFileScanAfterLogonAndTheFileKeys) {
  // The settings last from one round to the next, so the second round changes only the question,
  // and the directory is added just once. Each round needs its own caller, because the first call
  // moves its caller's last-on date to today.
  for (bool ask : {false, true}) {
    SCOPED_TRACE(ask ? "asked" : "at once");
    h_.settings().ask_file_check = ask;
    const std::string games = h_.dir().path() + "/GAMES";
    std::filesystem::create_directories(games);
    // The caller was last on 12/17/26. A file dated that same day still counts as new, and the one
    // dated the day before does not.
    h_.dir().Write("GAMES/GAMES.BBS", "NEW      ZIP        5  12/17/26  brand new\r\n"
                                      "OLD      ZIP        5  12/16/26  older\r\n");
    if (h_.settings().directories.count == 0) h_.settings().directories.Add({"", games, "", config::SingleLevel(0)});
    // Last on the day before: the saved record of the call has today's date.
    const std::string name = ask ? "MARY SMITH" : "JOHN SMITH";
    AddCaller(name, "SECRET", 10, 60, 0, {2026, 12, 17, 9, 0, 0});
    Connect();
    h_.Expect("Enter your FIRST and LAST name:  ").Send(name + ";SECRET\r");
    h_.Expect("Bulletin number or ENTER to continue: ").Send("\r");
    if (ask) h_.Expect("Check for NEW files? ").Send("Y");
    // From here on the order of the steps follows the prompts exactly: the scan's own prompt, the
    // mail check, then the file listing from the menu. A prompt that is left out or comes in
    // another order stalls the script.
    h_.Expect("before downloading").Send("\r");
    h_.Expect("Press ENTER to continue").Send("\r");  // the mail check
    h_.Expect("Command: ").Send("F");
    h_.Expect("ll files? ").Send("A");
    h_.Expect("Search other directories also? ").Send("Y");
    h_.Expect("(M)ark or <ENTER>").Send("\r");
    h_.Expect("Press ENTER").Send("\r");
    LogOff();
    RunCall();
    const std::string sent = Plain(TakeSent());
    EXPECT_NE(sent.find("Checking NEW files..."), std::string::npos);
    // The scan writes names with a dot and a number for marking, while the listing keeps the
    // columns of the file. OLD.ZIP with a dot could therefore only come from the scan, and OLD in
    // columns only from the listing, so both can be checked in one text.
    EXPECT_NE(sent.find("[1]\xFA\xFANEW.ZIP"), std::string::npos);
    EXPECT_EQ(sent.find("OLD.ZIP"), std::string::npos);
    EXPECT_NE(sent.find("OLD      ZIP        5  12/16/26  older"), std::string::npos);  // the F listing
  }
}

}  // namespace
}  // namespace qo::session::testing
