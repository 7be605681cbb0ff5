// The node's local screens on the emulated console: the waiting box (place, colours,
// its texts), the UART warning box, and the configuration form with its values,
// conflicts and keys.
#include <gtest/gtest.h>

#include <map>

#include "modem_world.h"
#include "node/config_screen.h"
#include "node/modem.h"
#include "node/screens.h"
#include "node/waiting_screen.h"
#include "platform/comm.h"

namespace qo::node {
namespace {

// Draws the node's local screens on the harness's 25 by 80 console and checks characters, colours
// and positions cell by cell. CheckUart() and ConfigurationScreen() block, so their tests queue
// script steps first; the steps run while the call waits, copy what is on the screen into locals
// and press keys, and those copies are checked once the call has returned. Other tests pass scan
// codes straight to ConfigurationKey() and look at the settings. Most tests build a ModemWorld
// first, because the node and console state is shared and must start fresh.
constexpr uint8_t kBlink = 0x80;

// The top-left corner of the waiting box (the double-line corner), or {0, 0}.
WaitingBoxPlace FindBox(test::SessionHarness& h) {
  // The offsets are the box's width and height less one: a corner at (7, 20) needs its partners at
  // (7, 59) and (15, 20). Rows are scanned from the top, so the uppermost box wins.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (h.LocalCell(r, c).ch == 0xC9 && h.LocalCell(r, c + 39).ch == 0xBB && h.LocalCell(r + 8, c).ch == 0xC8)
        return {r, c};
  // Rows and columns count from 1, so {0, 0} can't be mistaken for a real place.
  return {0, 0};
}

// `col` counts from 1 like the console, the string from 0, hence the minus one. Text that would
// run past the end of the row comes back shorter.
std::string TextAt(test::SessionHarness& h, int row, int col, size_t n) { return h.LocalRow(row).substr(col - 1, n); }

// The shutdown's list of running nodes is drawn once, at rows 15 and 17, never
// also at the cursor the closing screen leaves.
TEST(ClosingScreen, NodesStillRunningAreListedOnceWhereTheScreenPutsThem) {
  struct Case {
    // Names come in 20-character fields padded with spaces. The check covers only the length of
    // `shown`, so the padding after the last name is not compared.
    std::string others;
    std::string shown;
    uint8_t attr;
  } cases[] = {{"NODE2               NODE3               ", "NODE2               NODE3", 0x0B},
               {"", "NONE", 0x0F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    // Built inside the loop so that the second case starts from a new console; the first case's
    // list can't satisfy or spoil its checks.
    ModemWorld w;
    ShowClosingScreen();
    ShowNodesStillRunning(c.others);
    EXPECT_EQ(TextAt(w.h, 15, 1, 39), "The following nodes are still running: ");
    EXPECT_EQ(TextAt(w.h, 17, 1, c.shown.size()), c.shown);
    EXPECT_EQ(w.h.LocalCell(17, 1).attr, c.attr);
    for (int row = 1; row <= 25; ++row) {
      if (row == 15 || row == 17) continue;
      EXPECT_EQ(w.h.LocalRow(row).find("running"), std::string::npos) << row;
      // The first four characters are "NODE" or "NONE", so a stray copy of any one node name is
      // caught, not just the whole list.
      EXPECT_EQ(w.h.LocalRow(row).find(c.shown.substr(0, 4)), std::string::npos) << row;
    }
  }
}

TEST(WaitingScreen, FixedPlaceColoursAndTexts) {
  ModemWorld w;
  // The fixed place holds only with this switch off; when it is on, the box is drawn at random
  // places.
  w.h.settings().save_scrn = false;
  const WaitingBoxPlace p = DrawWaitingScreen(false);
  EXPECT_EQ(p.row, 7);
  EXPECT_EQ(p.col, 20);
  const WaitingBoxPlace found = FindBox(w.h);
  EXPECT_EQ(found.row, 7);
  EXPECT_EQ(found.col, 20);
  EXPECT_EQ(w.h.LocalCell(7, 20).attr, 0x0C);      // light red frame
  EXPECT_EQ(w.h.LocalCell(15, 59).ch, 0xBC);       // 40 wide, 9 high
  EXPECT_EQ(TextAt(w.h, 9, 25, 8), "QUILLOAK");
  EXPECT_EQ(w.h.LocalCell(9, 25).attr, 0x0D);
  EXPECT_EQ(TextAt(w.h, 11, 30, 20), "F1 for Configuration");
  EXPECT_EQ(w.h.LocalCell(11, 30).attr, 0x0A);
  EXPECT_EQ(TextAt(w.h, 13, 32, 16), "Waiting for call");
  EXPECT_EQ(w.h.LocalCell(13, 32).attr, 0x0E);

  // Ringing blinks; mail for the SysOp turns it light blue; a buzz-back blinks
  // "Returning a call" in the box colour.
  DrawWaitingScreen(true);
  EXPECT_EQ(w.h.LocalCell(7, 20).attr, 0x0C | kBlink);
  call::CurrentConsoleState().sysop_mail_waiting = true;
  // Set together with the mail flag on purpose: the text must take the box's light blue plus
  // blink, 0x09 | 0x80 = 0x89, and not the 0x0E of the normal waiting text.
  w.h.session().buzz_back_pending = true;
  DrawWaitingScreen(false);
  EXPECT_EQ(w.h.LocalCell(7, 20).attr, 0x09);
  EXPECT_EQ(TextAt(w.h, 13, 32, 16), "Returning a call");
  EXPECT_EQ(w.h.LocalCell(13, 32).attr, 0x09 | kBlink);
}

TEST(WaitingScreen, SaveScreenPutsTheBoxAtRandomPlacesWithinRange) {
  ModemWorld w;
  w.h.settings().save_scrn = true;
  bool moved = false;
  WaitingBoxPlace first = DrawWaitingScreen(false);
  // One draw may land on the first place by chance, so a single different place among the 40 is
  // enough. The limits keep the whole box on the screen: row 15 + 8 = 23 and column 38 + 39 = 77.
  for (int i = 0; i < 40; ++i) {
    const WaitingBoxPlace p = DrawWaitingScreen(false);
    EXPECT_GE(p.row, 1);
    EXPECT_LE(p.row, 15);
    EXPECT_GE(p.col, 1);
    EXPECT_LE(p.col, 38);
    // As FindBox() returns the uppermost box, an old box left standing higher up would be found
    // instead and fail the comparison; each draw has to clear the one before.
    const WaitingBoxPlace found = FindBox(w.h);
    EXPECT_EQ(found.row, p.row);
    EXPECT_EQ(found.col, p.col);
    if (p.row != first.row || p.col != first.col) moved = true;
  }
  EXPECT_TRUE(moved);
}

TEST(CheckUart, UnknownBaseShowsTheBoxForTenSecondsThenRestores) {
  ModemWorld w;
  w.h.LocalCell(24, 1);
  const std::string before = w.h.LocalRow(24);
  w.h.settings().com_base[1] = 0x100;
  std::string shown;
  // Sampled halfway through the wait, because CheckUart() puts the row back before it returns and
  // the message could not be seen afterwards.
  w.h.After(5'000).Then([&] { shown = w.h.LocalRow(24); });
  const int64_t start = w.h.NowMs();
  CheckUart(1);
  EXPECT_GE(w.h.NowMs() - start, 9'900);
  const std::string message = "UART not known to BIOS - run BIOSFIX!";
  // Centred at round((80 - 37) / 2 + 1) = 23 (22.5 rounds up).
  EXPECT_EQ(shown.find(message), 22u);
  EXPECT_EQ(w.h.LocalRow(24), before);
  // A known base shows nothing and does not wait.
  const int64_t again = w.h.NowMs();
  CheckUart(0);
  EXPECT_EQ(w.h.NowMs(), again);
}

// The form's row of a left-hand label, its value at column 31.
std::string FormValue(test::SessionHarness& h, std::string_view label) {
  // The label must start left of index 30, where the value column begins, so the same words
  // further right don't count. The value is always cut to eight characters, which is why the
  // expected texts are padded with spaces.
  for (int r = 1; r <= 25; ++r) {
    const std::string row = h.LocalRow(r);
    if (row.find(label) != std::string::npos && row.find(label) < 30) return row.substr(30, 8);
  }
  return "?";
}

// Like FormValue(), but returns the first cell of the value with its attribute, which shows
// whether it blinks.
platform::Cell FormValueCell(test::SessionHarness& h, std::string_view label) {
  for (int r = 1; r <= 25; ++r)
    if (h.LocalRow(r).find(label) != std::string::npos && h.LocalRow(r).find(label) < 30) return h.LocalCell(r, 31);
  return {};
}

TEST(ConfigurationScreen, ShowsValuesAndTogglesWithTheFunctionKeys) {
  ModemWorld w;
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 2;
  w.h.settings().init_strings[0] = "ATE0M0Q0V0X1S0=3S1=0S7=60";  // 25 characters
  std::map<std::string, std::string> seen;
  w.h.After(100).Then([&] {
    // The values are read before this step presses its keys; the next step, 100 ms later, reads
    // what the form made of them.
    seen["debug"] = FormValue(w.h, "Debug Toggle");
    seen["event"] = FormValue(w.h, "Event Toggle");
    seen["lpt"] = FormValue(w.h, "Printer Port");
    seen["baud"] = FormValue(w.h, "Initial Baud");
    seen["hours"] = FormValue(w.h, "Available Hours");
    seen["bottom"] = w.h.LocalRow(25);
    seen["init"] = w.h.LocalRow(16);
    seen["lists"] = w.h.LocalRow(2);
    w.h.LocalExtendedKey(0x3B);  // F1: DEBUG
    w.h.LocalExtendedKey(0x3F);  // F5: LPT1 -> LPT2
    w.h.LocalExtendedKey(0x42);  // F8: 2400 -> 9600
    w.h.LocalExtendedKey(0x5D);  // Shift+F10: SysOp not available
  });
  w.h.After(100).Then([&] {
    seen["debug2"] = FormValue(w.h, "Debug Toggle");
    seen["lpt2"] = FormValue(w.h, "Printer Port");
    seen["baud2"] = FormValue(w.h, "Initial Baud");
    seen["hours2"] = FormValue(w.h, "Available Hours");
    // Esc closes the form, and only then does ConfigurationScreen() return to the checks below.
    w.h.LocalKeys("\x1b");
  });
  ConfigurationScreen();
  EXPECT_EQ(seen["debug"], "FALSE   ");
  EXPECT_EQ(seen["event"], "0200    ");
  EXPECT_EQ(seen["lpt"], "LPT1    ");
  EXPECT_EQ(seen["baud"], "2400    ");
  EXPECT_EQ(seen["hours"], "ANY     ");
  EXPECT_NE(seen["bottom"].find(" Changes last for this run only "), std::string::npos) << seen["bottom"];
  EXPECT_EQ(seen["debug2"], "TRUE    ");
  EXPECT_EQ(seen["lpt2"], "LPT2    ");
  EXPECT_EQ(seen["baud2"], "9600    ");
  EXPECT_EQ(seen["hours2"], "0-0     ");
  EXPECT_NE(seen["init"].find("INITSTR1     ATE0M0Q0V0X1S0=3S1=0...") , std::string::npos) << seen["init"];
  EXPECT_NE(seen["lists"].find("ANSI         0"), std::string::npos) << seen["lists"];
  EXPECT_TRUE(w.h.settings().debug);
  EXPECT_EQ(w.h.settings().baud, 9600);
  // The key must change the port's speed as well as the setting.
  EXPECT_EQ(w.h.line().GetSettings().rate, 9600);
  EXPECT_FALSE(call::CurrentConsoleState().sysop_available);
}

TEST(ConfigurationScreen, EventHourZeroIsShownAs2400) {
  ModemWorld w;
  w.h.settings().event_enabled = true;
  w.h.settings().event_hour = 0;
  std::string shown;
  w.h.After(100).Then([&] {
    shown = FormValue(w.h, "Event Toggle");
    w.h.LocalKeys("\x1b");
  });
  ConfigurationScreen();
  EXPECT_EQ(shown, "2400    ");
}

TEST(ConfigurationScreen, CallbackOnAnOpenSystemBlinksAndEscIsRefused) {
  ModemWorld w;
  // Needed for the conflict, since CLOSEDSYSTEM is on by default.
  w.h.settings().closed_system = false;
  bool blinking = false, still_open = false, steady = false;
  w.h.After(100).Then([&] { w.h.LocalExtendedKey(0x5B); });  // Shift+F8: CALLBACK on
  w.h.After(100).Then([&] {
    blinking = (FormValueCell(w.h, "CallBack Toggle").attr & kBlink) && (FormValueCell(w.h, "Closed System").attr & kBlink);
    w.h.LocalKeys("\x1b");
  });
  w.h.After(100).Then([&] {
    // The Esc of the step before must have been refused: the form is still drawn and CALLBACK
    // still on.
    still_open = FormValue(w.h, "CallBack Toggle") == "TRUE    ";
    w.h.LocalExtendedKey(0x5C);  // Shift+F9: CLOSEDSYSTEM on ends the conflict
  });
  w.h.After(100).Then([&] {
    steady = !(FormValueCell(w.h, "CallBack Toggle").attr & kBlink);
    w.h.LocalKeys("\x1b");
  });
  ConfigurationScreen();
  EXPECT_TRUE(blinking);
  EXPECT_TRUE(still_open);
  EXPECT_TRUE(steady);
  EXPECT_TRUE(w.h.settings().callback);
  EXPECT_TRUE(w.h.settings().closed_system);
}

// The settings carry over from check to check, so the order matters. CALLBACK conflicts with an
// open system, with `batch_log` and with `direct`; `direct` alone is allowed, but not together
// with `ring_back`.
TEST(ConfigurationScreen, Conflicts) {
  ModemWorld w;
  config::Settings& s = w.h.settings();
  EXPECT_FALSE(ConfigurationConflict());
  s.callback = true;
  EXPECT_FALSE(ConfigurationConflict());  // CLOSEDSYSTEM is on by default
  s.batch_log = true;
  EXPECT_TRUE(ConfigurationConflict());
  s.batch_log = false;
  s.direct = true;
  EXPECT_TRUE(ConfigurationConflict());
  s.callback = false;
  EXPECT_FALSE(ConfigurationConflict());
  s.ring_back = true;
  EXPECT_TRUE(ConfigurationConflict());
}

TEST(ConfigurationScreen, InitialBaudIsIgnoredWhileACallerIsConnected) {
  ModemWorld w({2026, 12, 18, 12, 0, 0, 0, 5}, false);  // carrier up
  const int16_t level = w.h.session().caller.security;
  // True means that the key belongs to the table, not that it changed something: the baud stays at
  // 2400 here. A code outside the table, such as 0x70 below, returns false.
  EXPECT_TRUE(ConfigurationKey(0x42));
  EXPECT_EQ(w.h.settings().baud, 2400);
  EXPECT_EQ(w.h.line().GetSettings().rate, 2400);
  EXPECT_TRUE(ConfigurationKey(0x44));  // F10 with a caller online
  // ModemWorld gives the caller level 10, so F10 makes it 11, and the later F9 without carrier
  // must leave it at 11.
  EXPECT_EQ(w.h.session().caller.security, level + 1);
  w.h.line().DropCarrier();
  EXPECT_TRUE(ConfigurationKey(0x43));  // F9 without one: only a beep
  EXPECT_EQ(w.h.session().caller.security, level + 1);
  EXPECT_TRUE(ConfigurationKey(0x42));
  EXPECT_EQ(w.h.settings().baud, 9600);
  EXPECT_FALSE(ConfigurationKey(0x70));
}

TEST(ConfigurationScreen, TheCallersKeysReachTheFormButOnlyEscCounts) {
  ModemWorld w({2026, 12, 18, 12, 0, 0, 0, 5}, false);  // carrier up
  // If this key closed the form, the F2 and Esc steps would still be waiting, and ScriptDone() at
  // the end would tell.
  w.h.After(100).Send("x");
  w.h.After(100).Then([&] { w.h.LocalExtendedKey(0x3C); });  // F2: RINGBACK
  w.h.After(100).Send("\x1b");
  ConfigurationScreen();
  EXPECT_TRUE(w.h.settings().ring_back);
  EXPECT_TRUE(w.h.ScriptDone());
}

TEST(ConfigurationScreen, KeysOfTheTable) {
  ModemWorld w;
  config::Settings& s = w.h.settings();
  // A copy, whereas `s` is a reference to the live settings, so the two differ once keys are
  // pressed.
  const config::Settings before = s;
  // Each key is sent once, as a second press could switch a toggle back. The table's other keys
  // are tried below and in the tests above.
  for (uint8_t key : {0x3C, 0x3D, 0x3E, 0x40, 0x41, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5E, 0x5F, 0x61})
    EXPECT_TRUE(ConfigurationKey(key));
  EXPECT_NE(s.ring_back, before.ring_back);
  EXPECT_NE(s.log_file, before.log_file);
  EXPECT_NE(s.printer, before.printer);
  EXPECT_NE(s.off_hook, before.off_hook);
  EXPECT_NE(s.color, before.color);
  EXPECT_NE(s.match_level, before.match_level);
  EXPECT_NE(s.bios, before.bios);
  EXPECT_NE(s.direct, before.direct);
  EXPECT_NE(s.exec_swap, before.exec_swap);
  EXPECT_NE(s.event_enabled, before.event_enabled);
  EXPECT_NE(s.batch_log, before.batch_log);
  EXPECT_NE(s.callback, before.callback);
  EXPECT_NE(s.closed_system, before.closed_system);
  EXPECT_NE(s.save_scrn, before.save_scrn);
  EXPECT_NE(s.ansi_delay, before.ansi_delay);
  EXPECT_NE(s.internal_xfrs, before.internal_xfrs);
  // Shift+F1 switches software flow control on the port.
  EXPECT_FALSE(platform::SoftwareFlowActive());
  ConfigurationKey(0x54);
  EXPECT_TRUE(platform::SoftwareFlowActive());
  ConfigurationKey(0x54);
  EXPECT_FALSE(platform::SoftwareFlowActive());
  // Ctrl+F3 hangs up through ResetModem.
  const int drops = w.h.line().dtr_drops();
  ConfigurationKey(0x60);
  EXPECT_EQ(w.h.line().dtr_drops(), drops + 1);
  // The limit is 23 characters: 23 pass whole, while 24 are cut to 20 plus three dots, which again
  // makes 23.
  EXPECT_EQ(FormText(std::string(23, 'A')), std::string(23, 'A'));
  EXPECT_EQ(FormText(std::string(24, 'A')), std::string(20, 'A') + "...");
}

}  // namespace
}  // namespace qo::node

namespace qo::node {
namespace {

// The start-up screen: a double frame round the name in block letters and the
// blinking "Reading Configuration File" at row 15, column 28, later replaced in place
// by "Initializing Modem"; the closing screen: the name in a double-line box.
TEST(StartAndCloseScreens, FramesTextsAndTheirPlaces) {
  // No modem or node state is needed here, so the bare harness is enough.
  test::SessionHarness h;
  h.MakeLocal();
  ShowStartupScreen();
  EXPECT_EQ(h.LocalCell(1, 1).ch, 0xC9);
  EXPECT_EQ(h.LocalCell(24, 80).ch, 0xBC);
  EXPECT_NE(h.LocalRow(7).find('\xDB'), std::string::npos);  // the block letters
  EXPECT_EQ(TextAt(h, 15, 28, 26), "Reading Configuration File");
  EXPECT_TRUE(h.LocalCell(15, 28).attr & kBlink);
  ShowInitializingModem();
  // Both texts are 26 wide, 4 + 18 + 4 here, so the spaces wipe out the ends of the longer
  // message. The words therefore start at column 32, where the blink is checked.
  EXPECT_EQ(TextAt(h, 15, 28, 26), "    Initializing Modem    ");
  EXPECT_TRUE(h.LocalCell(15, 32).attr & kBlink);

  ShowClosingScreen();
  EXPECT_EQ(h.LocalRow(15), std::string(80, ' '));  // the start-up screen is gone
  int box_row = 0;
  int box_col = 0;
  // The break leaves only the inner loop; `!box_row` ends the outer one, so the first corner found
  // is kept.
  for (int r = 1; r <= 25 && !box_row; ++r)
    for (int c = 1; c <= 80; ++c)
      if (h.LocalCell(r, c).ch == 0xC9) {
        box_row = r;
        box_col = c;
        break;
      }
  // Stops the test here, since the edge walks below need a real corner to start from.
  ASSERT_NE(box_row, 0);
  // Follows the top edge while it is a double line; the first other character has to be the right
  // corner. The left edge is walked down in the same way.
  int right = box_col + 1;
  while (right <= 80 && h.LocalCell(box_row, right).ch == 0xCD) ++right;
  EXPECT_EQ(h.LocalCell(box_row, right).ch, 0xBB);
  int bottom = box_row + 1;
  while (bottom <= 25 && h.LocalCell(bottom, box_col).ch == 0xBA) ++bottom;
  EXPECT_EQ(h.LocalCell(bottom, box_col).ch, 0xC8);
  bool named = false;
  // Looks only inside the frame. Index `box_col` is the column after the left edge, and the length
  // stops before the right one: edges at 20 and 59 would give columns 21 to 58, 38 characters.
  for (int r = box_row + 1; r < bottom; ++r)
    named = named || h.LocalRow(r).substr(box_col, right - box_col - 1).find("QUILLOAK") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace qo::node
