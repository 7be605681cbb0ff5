// Compress, delete by record number, delete older messages, the index rebuild, the
// listing in the text form and the printed form of messages. Compress and rebuild
// run under the maintenance guard and mark the node with their flag files.
#include "messages/message_maintenance.h"

#include <fmt/format.h>

#include "call/flag_files.h"
#include "call/maintenance_guard.h"
#include "callers/caller_store.h"
#include "callers/store_reports.h"
#include "config/settings.h"
#include "messages/message_display.h"
#include "messages/message_store.h"
#include "platform/file_ops.h"
#include "platform/printer.h"
#include "store/keyed_store.h"
#include "support/log.h"
#include "support/numbers.h"
#include "support/path_names.h"
#include "support/text.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/line_input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"

namespace qo::messages {
namespace {

// Carries out the SysOp's upkeep of the message base and writes messages out as text. Work that
// must reach every slot (compress, delete older) goes by record number from 1, while listing and
// printing follow the date key through WalkByDate. Deleting only marks a message; compress later
// takes out its keys and frees its record. Output passes through a PrintTarget, which gathers text
// and remembers a failed write until it is closed. Compress and rebuild ask the guard first, then
// set their flag file, and remove it when the work is done.
constexpr size_t kWriteAt = 64 * 1024;  // file text is written in pieces this big

void Colour(const char* attribute, const char* colour) { terminal::SetColour(attribute, colour, "BLACK"); }

// A "Y" counts only while the caller is still online, so a dropped call never starts the work
// asked about.
bool AskFirst(const char* question) {
  Colour("RESET", "GREEN");
  terminal::CallerOutput(question);
  return terminal::AskYesNo() == 'Y' && terminal::Online();
}

// Where listings and prints go: a file below DATAPATH (LPT=0) or LPT1/LPT2.
struct PrintTarget {
  // 0 selects the file named in `path`; for a printer `path` stays empty.
  int lpt = 0;
  std::string path;
  // Text not yet written out. CloseTarget has to be called at the end, or this last piece is lost.
  std::string pending;
  // Once set it stays set, so a single lost piece makes the whole output count as failed.
  bool failed = false;
};

bool PrinterAvailable(int lpt) { return lpt == 0 || platform::PrinterStatus(lpt) == platform::kPrinterReady; }

// The node character in the name keeps the nodes' output apart: node character "2" with ".LST"
// gives MESSAGE2.LST.
std::string TargetPath(const char* extension) {
  return support::DataPathName(std::string("MESSAGE") + config::NodeChar(config::CurrentSettings()) + extension);
}

// Writing an empty text tries the device or file before any message is formatted. For a file it
// also settles the old content: with `append` it stays, without it the file starts empty. A
// printer takes no notice of `append`.
bool OpenTarget(PrintTarget& t, const char* extension, bool append) {
  t.lpt = config::CurrentSettings().lpt;
  if (t.lpt != 0) return platform::PrinterWrite(t.lpt, "");
  t.path = TargetPath(extension);
  if (append) return platform::AppendToFile(t.path, "") == 0;
  return platform::WriteWholeFile(t.path, "") == 0;
}

// `pending` is emptied even when the write failed: that piece is not tried again, but later pieces
// still are, and `failed` carries the loss to CloseTarget.
void Flush(PrintTarget& t) {
  if (t.pending.empty()) return;
  const bool ok = t.lpt != 0 ? platform::PrinterWrite(t.lpt, t.pending)
                             : platform::AppendToFile(t.path, t.pending) == 0;
  t.failed |= !ok;
  t.pending.clear();
}

// The size is tested after adding, so a piece may run past 64 KB by part of one message; a text is
// never split between two writes.
void Write(PrintTarget& t, const std::string& text) {
  t.pending += text;
  if (t.pending.size() >= kWriteAt) Flush(t);
}

bool CloseTarget(PrintTarget& t) {
  Flush(t);
  return !t.failed;
}

// The tag is padded to 25 columns so that the brackets line up. The import goes by the brackets
// and trims the blanks at the end of a value, so the padding does not come back as data.
std::string TagLine(std::string_view tag, const std::string& value) {
  return support::PadRight("   " + std::string(tag), 25) + "[" + value + "]\r\n";
}

std::string Padded(int64_t value, size_t width) { return support::PadRight(std::to_string(value), width); }

[[noreturn]] void FatalEnd() {
  callers::CloseDatabases();
  call::FlagRemovingExit(0);
}

// Walks key 2 from its start, handing each readable message to `each`. False when
// the first steps failed with the busy code set.
bool WalkByDate(const std::function<void(const MessageRecord&, int32_t)>& each, const char** busy) {
  if (!MsgClearKey(kDateKey)) {
    *busy = "MF18";
    return false;
  }
  int32_t reference = 0;
  std::string key(kDateKeyStart);
  bool found = MsgSearchKey(kDateKey, &reference, &key);
  // Finding no first key is a failure only with a lock conflict. On an empty base the walk hands
  // out nothing and still returns true.
  if (!found && MsgLockConflict()) {
    *busy = "MF19";
    return false;
  }
  // A caller who drops ends the walk early, and the result is still true; `busy` speaks only of
  // the first steps.
  while (found && terminal::Online()) {
    MessageRecord r;
    // Records that cannot be read or are freed are passed over without a report.
    if (MsgGetRec(reference, r) && r.status == 0) each(r, reference);
    found = MsgNextKey(kDateKey, &reference, &key);
  }
  return true;
}

}  // namespace

// The opening line carries the record number and MSGNBR the message number. The import takes the
// second as the old number and looks only at the start of the first, so the two may differ freely.
std::string MessageTextForm(const MessageRecord& r, int32_t reference) {
  std::string t = "BEGIN-MESSAGE-" + std::to_string(reference) + "\r\n";
  t += TagLine("MSGNBR", Padded(r.number, 10));
  t += TagLine("TO-NAME", support::PadRight(r.to, 25));
  t += TagLine("FROM-NAME", support::PadRight(r.from, 25));
  t += TagLine("SUBJECT", support::PadRight(r.subject, 25));
  t += TagLine("PRIVATE", r.is_private ? "Y" : "N");
  t += TagLine("RECEIVED", support::PadRight(r.received, 20));
  t += TagLine("THREAD", Padded(r.thread, 10));
  t += TagLine("CHILD", Padded(r.child, 10));
  t += TagLine("CONFERLVL", Padded(r.conference, 10));
  t += TagLine("DELETED", r.deleted ? "Y" : "N");
  t += TagLine("DATEYEAR", Padded(r.created.year, 10));
  t += TagLine("DATEMONTH", Padded(r.created.month, 10));
  t += TagLine("DATEDAY", Padded(r.created.day, 10));
  t += TagLine("DATEHOUR", Padded(r.created.hour, 10));
  t += TagLine("DATEMIN", Padded(r.created.minute, 10));
  t += TagLine("DATESEC", Padded(r.created.second, 10));
  t += "   BEGIN-TEXT\r\n";
  // The six blanks must agree with kTextIndent in the import, which cuts off just as many. They
  // also keep a text line that starts with BEGIN-MESSAGE from being taken for a new block.
  for (int i = 0; i < r.line_count; ++i) t += "      " + r.lines[static_cast<size_t>(i)] + "\r\n";
  t += "   END-TEXT\r\nEND-MESSAGE\r\n\r\n";
  return t;
}

// The rule at the top parts one message from the one before, as a .PRN file can collect many.
std::string PrintedMessageForm(const MessageRecord& r) {
  const config::Settings& settings = config::CurrentSettings();
  std::string t = "\r\n-----------------------------------\r\n\r\n";
  t += "Message Number: " + std::to_string(r.number) + "\r\n";
  t += "Date          : " + DateTimeText(r.created) + "\r\n";
  t += "To            : " + r.to + "\r\n";
  t += "From          : " + r.from + "\r\n";
  t += "Subject       : " + r.subject + "\r\n";
  t += "Conference    : " + ConferenceName(settings.conferences, r.conference) + "\r\n";
  t += std::string("Private       : ") + (r.is_private ? "TRUE" : "FALSE") + "\r\n";
  // The received entry is left out for a message to ALL, which has no single addressee.
  if (r.to != "ALL") t += "Received      : " + r.received + "\r\n";
  t += "\r\n";
  for (int i = 0; i < r.line_count; ++i) t += r.lines[static_cast<size_t>(i)] + "\r\n";
  return t;
}

// Gives the number of records freed, possibly 0, or -1 when declined, held back by the guard or
// unable to lock. Without `ask` nothing is shown for a failed lock; it goes to the log instead.
int CompressMessages(bool ask) {
  const config::Settings& settings = config::CurrentSettings();
  if (ask) {
    terminal::ClearScreen();
    if (!AskFirst("Do you wish to Remove Deleted messages? ")) return -1;
    Colour("RESET", "GREEN");
    terminal::CallerOutputLine("Compressing message database...");
  }
  if (!call::MaintenanceGuard()) return -1;
  if (!MsgLock()) {
    if (!ask) {
      support::LogLine(" *** Message Database NOT COMPRESSED! ***");
    } else {
      Colour("BOLD", "CYAN");
      terminal::CallerOutput(terminal::kLineEnd);
      terminal::CallerOutputLine("Message Database not Compressed");
      terminal::CallerOutputLine();
      terminal::PressEnter(true);
    }
    return -1;
  }
  const char node_char = config::NodeChar(settings);
  // Set only once guard and lock are both held, so the early returns above have no flag to clean
  // up. There is no return between here and its removal.
  call::CreateFlagFile(settings.data_path, call::CompressFlagName(node_char), call::CompressFlagLine(node_char));
  // The highest number given out stays, even deleted, so new numbers stay above it.
  (void)RefreshMsgStats(StatsMode::kStored);
  const int32_t last = CurrentMsgStats().last_msg_num;
  const int32_t length = MsgFileLen();
  int removed = 0;
  // Slots count from 1 and `length` itself is outside. A negative length, the sign of a failure,
  // skips the loop and frees nothing.
  for (int32_t reference = 1; reference < length; ++reference) {
    MessageRecord r;
    // With 120 as the last number, a deleted 118 is freed but a deleted 120 stays. Slots already
    // free have a status other than 0.
    if (!MsgGetRec(reference, r) || r.status != 0 || !r.deleted || r.number == last) continue;
    // The keys are worked out from the record, so they go while it is still there, and no key is
    // left pointing at a freed slot.
    DeleteMessageKeys(r, reference);
    if (!MsgDeleteRec(reference)) {
      MessageFailureReport("*** Error Deleting MsgRec " + NumberKeyText(r.number) + " ***");
      continue;
    }
    ++removed;
    int32_t parent_at = 0;
    MessageRecord parent;
    // The parent's link is cleared only if it still names this message. If 12 has child 30 and its
    // earlier answer 25 is freed, the 30 stays. A parent already freed has no number key and is
    // not found.
    if (r.thread > 0 && MsgFindKey(kNumberKey, &parent_at, NumberKeyText(r.thread)) &&
        MsgGetRec(parent_at, parent) && parent.status == 0 && parent.child == r.number) {
      parent.child = 0;
      parent.changed = MessageDateNow();
      (void)MsgPutRec(parent_at, parent);
    }
  }
  // Changes are flushed and the lock released before the flag file goes, so the flag covers the
  // whole of the work.
  MsgFlushAndUnlock();
  call::DeleteFlagFile(settings.data_path, call::CompressFlagName(node_char));
  return removed;
}

// Takes the slot number in the file, not the message number; the fields are shown before the
// question so the SysOp can tell which message it is.
void DeleteByRecordNumber() {
  terminal::ClearScreen();
  Colour("BOLD", "GREEN");
  terminal::CallerOutputLine("Delete by RECORD NUMBER");
  Colour("RESET", "GREEN");
  terminal::CallerOutput("Enter Record Number: ");
  Colour("RESET", "WHITE");
  std::string typed = terminal::InputField(11, terminal::Echo::kCaller, false);
  if (typed.size() > 10) typed.resize(10);
  if (typed.empty()) return;
  const int32_t number = support::TextToLong(typed);
  if (number < 0 || (number == -1 && typed != "-1")) return;
  const int32_t length = MsgFileLen();
  // A negative length means the file could not be asked, which is reported; a number outside the
  // file just ends the dialogue.
  if (length < 0) {
    MessageBusyReport("MF6");
    return;
  }
  // With a length of 51 the numbers 1 to 50 are accepted.
  if (number < 1 || number >= length) return;
  MessageRecord r;
  if (!MsgGetRec(number, r)) {
    MessageBusyReport("MF7");
    return;
  }
  if (r.status != 0) return;  // a freed slot holds no message
  terminal::CallerOutput(terminal::kLineEnd);
  Colour("RESET", "CYAN");
  terminal::CallerOutputLine("Record Number : " + std::to_string(number));
  ShowMessageFields(r, true);
  if (!AskFirst("Delete this record? ")) return;
  Colour("BOLD", "CYAN");
  terminal::CallerOutputLine("Deleting Record Number " + std::to_string(number));
  if (!MarkMessageDeleted(r, number)) MessageBusyReport("MF8");
}

std::string OlderCutOffKey(const platform::LocalTime& now, int months) {
  int year = now.year;
  // May fall to 0 or below, which the loop mends: 15 months before March 2024 starts at -12,
  // becomes 0 in 2023, then 12 in 2022, so December 2022.
  int month = now.month - months;
  // Months beyond a year borrow as many years as they need.
  while (month <= 0) {
    month += 12;
    --year;
  }
  // The year is held at 0 or above so that the cast cannot wrap to a late year. The day is taken
  // over as it is, even where the month is shorter: the result only serves as a bound to compare
  // with.
  const DateWords cut{static_cast<uint16_t>(std::max(year, 0)), static_cast<uint16_t>(month),
                      static_cast<uint16_t>(now.day),           static_cast<uint16_t>(now.hour),
                      static_cast<uint16_t>(now.minute),        static_cast<uint16_t>(now.second)};
  return call::DateKeyText(cut);
}

// Goes by record number and not by the date index, because messages made in the same second as
// another are not filed there and would be missed.
int DeleteOlderMessages(int months, const platform::LocalTime& now) {
  const std::string cut = OlderCutOffKey(now, months);
  const int32_t length = MsgFileLen();
  int marked = 0;
  for (int32_t reference = 1; reference < length; ++reference) {
    MessageRecord r;
    if (!MsgGetRec(reference, r) || r.status != 0) continue;
    // The key is built from the record in the same form as the cut-off, so comparing text compares
    // dates. A message exactly at the cut-off stays, and only those really marked are counted.
    if (MessageKey(r, kDateKey) < cut && MarkMessageDeleted(r, reference)) ++marked;
  }
  return marked;
}

// False means that nothing was touched: the question was declined or the guard refused. A rebuild
// that fails does not return at all but ends the program.
bool RebuildMessageIndexes() {
  if (!AskFirst("Do you wish to Rebuild the Message Database indexes? ")) return false;
  if (!call::MaintenanceGuard()) return false;
  const config::Settings& s = config::CurrentSettings();
  const char node_char = config::NodeChar(s);
  call::CreateFlagFile(s.data_path, call::ReindexFlagName(node_char), call::ReindexFlagLine(node_char));
  // MAILFIL.SAV is left alone: the service keeps an interrupted rebuild's data there
  // and takes the rebuild up again from it.
  (void)store::CloseFileSet(callers::MessageFileSet());
  const std::array<store::KeyDefinition, kMessageKeyCount> keys = {
      {{kNumberKeyLength, false}, {kDateKeyLength, false}}};
  // The set was closed just above, as its files are now replaced underneath. Keys are derived
  // again from the record bytes through MessageKeyFromBytes, so the damaged indexes are not
  // needed.
  if (!store::RebuildFileSet(MessageFileSetPath(s.data_path), kMessageRecordSize, keys, MessageKeyFromBytes,
                             callers::ShowRebuildProgress)) {
    // Kept before any output, so that the screen and the log show the same code.
    const std::string code = callers::CodeText10(store::IsamError());
    Colour("BOLD", "RED");
    terminal::CallerOutputLine("Error rebuilding message database!");
    Colour("BOLD", "RED");
    terminal::CallerOutput(terminal::kLineEnd);
    terminal::CallerOutputLine("IsamError: " + code);
    terminal::CallerOutputLine();
    support::LogLine("!!! IsamError: " + code + " !!!");
    terminal::PressEnter(true);
    // The message file set is closed and has no good indexes at this point, so the program cannot
    // go on.
    FatalEnd();
  }
  // Reopened before the flag file goes, since the rest of the program expects an open set.
  if (!callers::OpenMessageFileSet()) FatalEnd();
  call::DeleteFlagFile(s.data_path, call::ReindexFlagName(node_char));
  // A failure here is only reported; the indexes are already rebuilt, so the result stays true.
  if (!RefreshMsgStats(StatsMode::kCount)) MessageBusyReport("MF30a");
  return true;
}

store::CheckReport CheckMessageFileSet(std::string_view datapath) {
  store::CheckOptions options;
  // Messages made in the same second have equal date keys, so the check is told that this key can
  // be shared.
  options.shared_text_keys = {kDateKey};
  return store::CheckFileSet(MessageFileSetPath(datapath), MessageKeyFromBytes, options);
}

// Lines end in a plain line feed, unlike the listing's. `clean` may be null when only the text is
// wanted.
std::string CheckMessageDatabase(std::string_view datapath, bool* clean) {
  const store::CheckReport report = CheckMessageFileSet(datapath);
  std::string text = fmt::format("{}: ", MessageFileSetPath(datapath));
  if (!report.usable) {
    text += "cannot be read\n";
  } else {
    text += fmt::format("{} records in use, {} free slots\n", report.records_in_use, report.free_slots);
    for (size_t i = 0; i < report.keys_per_index.size(); ++i)
      text += fmt::format("  key {}: {} entries\n", i + 1, report.keys_per_index[i]);
    if (report.unfiled_shared > 0)
      text += fmt::format(
          "  {} message(s) made in the same second as another: not in the date order, so the listing "
          "leaves them out\n",
          report.unfiled_shared);
  }
  // Problems are added for an unusable file set too, where they are the only detail after "cannot
  // be read".
  for (const std::string& problem : report.problems) text += "  " + problem + "\n";
  if (report.Clean()) text += "OK\n";
  if (clean) *clean = report.Clean();
  return text;
}

// Without `ask` the question and progress lines are left out, but errors still go to the terminal.
// The .LST file starts empty on each run, so it holds one listing.
bool ListMessages(bool ask) {
  if (ask) {
    terminal::ClearScreen();
    if (!AskFirst("Do you wish to List messages To the Printer? ")) return false;
    terminal::ClearScreen();
    Colour("BOLD", "GREEN");
    terminal::CallerOutputLine("LIST TO PRINTER");
  }
  if (!PrinterAvailable(config::CurrentSettings().lpt)) {
    Colour("BOLD", "RED");
    terminal::CallerOutputLine("Printer Not Available");
    return false;
  }
  PrintTarget target;
  if (!OpenTarget(target, ".LST", false)) {
    Colour("BOLD", "RED");
    terminal::CallerOutputLine("Device Not Available");
    terminal::PressEnter(true);
    return false;
  }
  if (ask) {
    Colour("RESET", "CYAN");
    terminal::CallerOutputLine("Printing Message Datebase...");
  }
  const char* busy = nullptr;
  const bool walked = WalkByDate(
      [&](const MessageRecord& r, int32_t reference) { Write(target, MessageTextForm(r, reference)); }, &busy);
  // Closed before the busy report, so what was gathered is written out even if the walk failed.
  const bool written = CloseTarget(target);
  if (busy) MessageBusyReport(busy);
  return walked && written;
}

// Works from the record passed in and reads nothing from the store.
bool PrintMessage(const MessageRecord& record) {
  if (!PrinterAvailable(config::CurrentSettings().lpt)) {
    terminal::CallerOutput(terminal::kLineEnd);
    Colour("BOLD", "RED");
    terminal::CallerOutputLine("Printer Not Available");
    return false;
  }
  PrintTarget target;
  // Single prints are added to the end of the .PRN file; PrintAllMessages starts the same file
  // anew and so drops them.
  if (!OpenTarget(target, ".PRN", true)) {
    terminal::CallerOutput(terminal::kLineEnd);
    Colour("BOLD", "RED");
    terminal::CallerOutputLine("Device Not Available");
    terminal::PressEnter(true);
    return false;
  }
  terminal::CallerOutput(terminal::kLineEnd);
  Colour("BOLD", "WHITE");
  terminal::CallerOutputLine("Printing Message Record");
  Write(target, PrintedMessageForm(record));
  return CloseTarget(target);
}

bool PrintAllMessages() {
  const config::Settings& settings = config::CurrentSettings();
  if (!PrinterAvailable(settings.lpt)) {
    terminal::CallerOutput(terminal::kLineEnd);
    Colour("BOLD", "RED");
    terminal::CallerOutputLine("Printer Not Available");
    return false;
  }
  PrintTarget target;
  if (!OpenTarget(target, ".PRN", false)) {
    terminal::CallerOutput(terminal::kLineEnd);
    Colour("BOLD", "RED");
    terminal::CallerOutputLine("Device Not Available");
    terminal::PressEnter(true);
    return false;
  }
  const char* busy = nullptr;
  const bool walked = WalkByDate(
      [&](const MessageRecord& r, int32_t) {
        // Private messages and those of conferences that fail the level test are left out. The
        // test gets a fixed 0 and false, not the values of the caller online.
        if (r.is_private) return;
        if (!config::PassesLevels(ConferenceLevels(settings.conferences, r.conference), 0, false)) return;
        Write(target, PrintedMessageForm(r));
      },
      &busy);
  // CloseTarget stands first on purpose: after a false `walked` the && would skip it, and with it
  // the last flush.
  return CloseTarget(target) && walked;
}

}  // namespace qo::messages
