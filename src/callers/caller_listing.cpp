// ListCallers and ListByKey: the caller database on screen in six orders.
#include "callers/caller_listing.h"

#include <fmt/format.h>

#include "call/session_state.h"
#include "callers/caller_store.h"
#include "callers/caller_system.h"
#include "support/numbers.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/listing_keys.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::callers {
namespace {

// Lists the caller database in an order picked from a menu. ListCallers draws the menu from
// kOrders and hands the chosen row's key number to ListByKey, which finds a starting point and
// walks that key one record at a time. Each record shown becomes one line of name, place and a
// third column that depends on the order. The walk ends with the last key, on S, or when the
// caller is gone.
constexpr int kLinesBeforePause = 20;

// The menu digit and the key number are separate things: choice 2 walks key 3, and choice 6 walks
// key 2.
struct ListingOrder {
  char choice;
  const char* menu_text;
  int key_number;
  const char* title;
};
// The rows must stay in the order of their digits, because ListCallers uses the digit as an index:
// '6' - '1' is 5, the last row.
constexpr ListingOrder kOrders[] = {
    {'1', ") Last Name", 1, "LAST NAME LIST"},
    {'2', ") State", 3, "STATE LIST"},
    {'3', ") Number of Uploads", 4, "NUMBER OF UPLOADS LIST"},
    {'4', ") Number of Downloads", 5, "NUMBER OF DOWNLOADS LIST"},
    {'5', ") Number of Logons", 6, "NUMBER OF LOGONS LIST"},
    {'6', ") Most Recently Called", 2, "MOST RECENTLY CALLED LIST"},
};

const ListingOrder* OrderOfKey(int key_number) {
  for (const ListingOrder& order : kOrders)
    if (order.key_number == key_number) return &order;
  return nullptr;
}

std::string ThirdColumn(const call::CallerRecord& r, int key_number) {
  switch (key_number) {
    case 4: return support::NumberText(r.uploads, 5) + " Uploads";
    case 5: return support::NumberText(r.downloads, 5) + " Downloads";
    case 6: return support::NumberText(r.logons, 5) + " Logons";
    // The name, state and most recent orders (keys 1, 3 and 2) all show the date of the last call.
    default: return fmt::format("{:02}/{:02}/{:04}", r.last_on.month, r.last_on.day, r.last_on.year);
  }
}

// substr stops at the end of a short text, so a text shorter than the prefix simply compares
// unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The start of the name and state orders: the typed text upper-cased; empty (the
// first key, below every digit and punctuation mark) when nothing was typed.
std::string TypedStart(std::string_view prompt, int width) {
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput(prompt);
  terminal::SetColour("RESET", "WHITE", "BLACK");
  const std::string typed = terminal::InputField(width, terminal::Echo::kCaller, false);
  return support::UpperText(typed);
}

}  // namespace

std::string ListingPlace(const call::CallerRecord& r) {
  const std::string country = support::UpperText(support::Trim(r.country));
  // An empty country counts as the USA, which gives "city, state"; other countries give "state,
  // country" and leave the city out. The prefix "US" also covers "USA".
  const bool usa = country.empty() || StartsWith(country, "US") || StartsWith(country, "U.S.A.") ||
                   StartsWith(country, "UNITED STATES");
  const std::string place = usa ? support::Trim(r.city) + ", " + support::Trim(r.state)
                                : support::Trim(r.state) + ", " + support::Trim(r.country);
  return support::FitWidth(support::ProperCase(place), 31, false);
}

void ListByKey(int key_number) {
  const ListingOrder* order = OrderOfKey(key_number);
  if (order == nullptr) return;
  const bool continuous = CurrentCallerSystemState().continuous;
  int lines = 0;
  terminal::ClearScreen();
  if (!UsrClearKey(key_number)) return;
  terminal::SetColour("BOLD", "GREEN", "BLACK");
  terminal::CallerOutputLine(order->title);
  terminal::CallerOutputLine();

  // Names and states run upwards from the typed start. The other orders run downwards, so the
  // highest counts and the latest calls come first.
  const bool upwards = key_number == 1 || key_number == 3;
  int32_t reference = 0;
  std::string key;
  bool found = false;
  if (upwards) {
    key = key_number == 1 ? TypedStart("Enter last name for Search: ", 25)
                          : TypedStart("Enter first State to list: ", 18);
    found = UsrSearchKey(key_number, &reference, &key);
  } else {
    // Nothing sorts above twenty nines: the walk starts at the highest value.
    (void)UsrFindKey(key_number, &reference, std::string(20, '9'));
    // The result of the find above is dropped because only the position it leaves matters; this
    // step back from there yields the first record to show.
    found = UsrPrevKey(key_number, &reference, &key);
  }
  if (!found || !terminal::Online()) return;

  call::CallerRecord record;
  bool readable = UsrGetRec(reference, record);
  terminal::SetColour("BOLD", "GREEN", "BLACK");
  terminal::CallerOutputLine(continuous ? "Press (P) to Pause, or (S) to Stop" : "Press (S) to Stop");
  terminal::CallerOutputLine();
  bool stop = false;
  while (found && !stop && terminal::Online()) {
    // Records that cannot be read or have a non-zero status are passed over without counting as a
    // line. The step to the next key is outside this block, so they do not end the walk.
    if (readable && record.status == 0) {
      terminal::SetColour("RESET", "CYAN", "BLACK");
      // With 28 columns for the name, 31 for the place and at most 15 for a five-digit count and
      // its word, a line takes 74 columns.
      terminal::CallerOutput(support::PadRight(support::ProperCase(record.name), 28));
      terminal::SetColour("RESET", "MAGENTA", "BLACK");
      terminal::CallerOutput(ListingPlace(record));
      terminal::SetColour("RESET", "WHITE", "BLACK");
      terminal::CallerOutput(ThirdColumn(record, key_number));
      terminal::CallerOutput(terminal::kLineEnd);
      // Counted after printing, so the pause follows the 20th record and the count starts again.
      // In continuous mode the first test fails and nothing is counted.
      if (!continuous && ++lines >= kLinesBeforePause) {
        lines = 0;
        const char key_typed = terminal::PausePrompt("-pause-");
        stop = key_typed == 'S' || key_typed == 's';
      }
      // Lets S stop the listing between pauses, and in continuous mode as well. It is skipped once
      // the pause prompt has already stopped the walk.
      if (!stop) stop = terminal::CheckStopPause(true);
    }
    if (stop) break;
    found = upwards ? UsrNextKey(key_number, &reference, &key) : UsrPrevKey(key_number, &reference, &key);
    // Read only when a key was found; otherwise the loop ends and the old record is not shown
    // again.
    if (found) readable = UsrGetRec(reference, record);
  }
}

void ListCallers() {
  while (terminal::Online()) {
    terminal::ClearScreen();
    terminal::SetColour("BOLD", "GREEN", "BLACK");
    terminal::CallerOutputLine("LIST CALLER DATABASE");
    terminal::CallerOutputLine();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutputLine("Sorted by:");
    for (const ListingOrder& order : kOrders) {
      terminal::CallerOutputLine();
      terminal::SetColour("BOLD", "WHITE", "BLACK");
      terminal::CallerOutput(order.choice);
      terminal::SetColour("RESET", "WHITE", "BLACK");
      terminal::CallerOutputLine(order.menu_text);
    }
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::FlushCaller();
    terminal::SetColour("RESET", "GREEN", "BLACK");
    terminal::CallerOutput("Command: ");
    char key = 0;
    while (terminal::Online()) {
      key = static_cast<char>(terminal::GetKey());
      if (key == '\r' || (key >= '1' && key <= '6')) break;
    }
    // Tested again because the loop above also ends when the caller goes, with key still 0 or
    // holding a character that is no choice. This keeps the index below within kOrders.
    if (key != '1' && key != '2' && key != '3' && key != '4' && key != '5' && key != '6') return;
    terminal::CallerOutput(key);
    ListByKey(kOrders[key - '1'].key_number);
    terminal::CallerOutput(terminal::kLineEnd);
    // Holds the end of the list on the screen, which the next round of the menu clears.
    terminal::PressEnter(true);
  }
}

}  // namespace qo::callers
