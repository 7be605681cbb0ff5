// Keywords that add table entries: conferences, directory areas, protected files,
// directory passwords, trap doors, options, the five menu-file tables, protocols,
// CD description files and the DRIVE map.
#include "config/keyword_handlers.h"
#include "config/value_parsers.h"
#include "support/text.h"

namespace qo::config {

// Each handler here turns one configuration line into one table entry. It splits the raw or
// upper-cased text into fields, checks them with NumberOrBad, ListOrBad or FitsOrBad, and stores
// the entry as its last step, so a rejected line leaves the table as it was. Those helpers mark
// the line bad themselves, and the handler just returns. Fields passed through CutTo are shortened
// without a report instead. A line for a table that is already full is dropped before its values
// are checked.
void ReadConference(ReadState& state, const ConfigLine& line, int /*index*/) {
  ConferenceTable& table = state.settings->conferences;
  if (state.conference_lines >= kMaxConferences) return;
  const Fields upper(line.upper);
  const Fields raw(line.raw);
  const auto id = NumberOrBad(state, line, upper.Get(0));
  if (!id) return;
  // Starts from the slot's present contents, so a member not assigned below carries over. Working
  // on a copy keeps a failed list from changing the slot.
  Conference entry = table[state.conference_lines];
  if (!ListOrBad(state, line, upper.Get(2), entry.levels)) return;
  entry.id = *id;
  entry.name = CutTo(upper.Get(1), 25);
  entry.description = CutTo(raw.Get(3), 25);
  table[state.conference_lines] = entry;
  ++state.conference_lines;
  // The count follows the lines accepted so far, not the old count: the first accepted line makes
  // it 1 even if the table held 5 before.
  table.count = state.conference_lines;
}

// DIRECTORY=path;list;description;area name, all taken from the line as typed.
void ReadDirectory(ReadState& state, const ConfigLine& line, int /*index*/) {
  auto& table = state.settings->directories;
  if (table.Full()) return;
  const Fields raw(line.raw);
  DirectoryArea entry;
  if (!ListOrBad(state, line, raw.Get(1), entry.levels)) return;
  entry.path = support::UpperText(CutTo(raw.Get(0), 25));
  entry.description = CutTo(raw.Get(2), 25);
  entry.area_name = support::UpperText(CutTo(raw.Rest(3), 25));
  table.Add(entry);
}

void ReadProtect(ReadState& state, const ConfigLine& line, int /*index*/) {
  auto& table = state.settings->protected_files;
  if (table.Full()) return;
  const Fields upper(line.upper);
  ProtectedFile entry;
  const std::string path = upper.Get(0);
  // An overlong path rejects the line rather than being cut; 83 characters are reported as 3 too
  // many.
  if (!FitsOrBad(state, line, path, 80)) return;
  if (!ListOrBad(state, line, upper.Get(1), entry.levels)) return;
  entry.path = path;
  table.Add(entry);
}

void ReadDirPassword(ReadState& state, const ConfigLine& line, int /*index*/) {
  auto& table = state.settings->dir_passwords;
  if (table.Full()) return;
  const Fields upper(line.upper);
  // Both fields are cut to length, so no line is marked bad here.
  table.Add({CutTo(upper.Get(0), 25), CutTo(upper.Get(1), 8)});
}

void ReadTrapDoor(ReadState& state, const ConfigLine& line, int /*index*/) {
  auto& table = state.settings->trap_doors;
  if (table.Full()) return;
  const Fields raw(line.raw);
  const Fields upper(line.upper);
  TrapDoor entry;
  entry.name = raw.Get(0);
  entry.description = raw.Get(2);
  // The checks return at the first failure, so one line is marked bad at most once.
  if (!FitsOrBad(state, line, entry.name, 25)) return;
  if (!ListOrBad(state, line, upper.Get(1), entry.levels)) return;
  if (!FitsOrBad(state, line, entry.description, 25)) return;
  table.Add(entry);
}

// OPTION=menu text;key;program;list
void ReadOption(ReadState& state, const ConfigLine& line, int /*index*/) {
  auto& table = state.settings->options;
  if (table.Full()) return;
  const Fields raw(line.raw);
  const Fields upper(line.upper);
  MenuOption entry;
  entry.menu_text = raw.Get(0);
  if (!FitsOrBad(state, line, entry.menu_text, kOptionTextWidth)) return;
  // Pads short text with blanks to the fixed width. The check above must come first, because
  // resize would silently cut longer text.
  entry.menu_text.resize(kOptionTextWidth, ' ');
  const std::string key = upper.Get(1);
  // Only the first character counts, so "GO" gives G; an empty field gives a blank.
  entry.key = key.empty() ? ' ' : key[0];
  entry.program = CutTo(raw.Get(2), 8);
  if (!ListOrBad(state, line, upper.Get(3), entry.levels)) return;
  table.Add(entry);
}

// The menu-file tables stay sorted by first level, highest first; equal first levels
// keep file order. An eleventh entry is ignored.
void ReadMenuFile(ReadState& state, const ConfigLine& line, int index) {
  Settings& s = *state.settings;
  // The order here fixes the meaning of index, which must be 0 to 4.
  MenuFileTable* tables[] = {&s.change_menu, &s.door_menu, &s.main_menu, &s.user_menu, &s.mail_menu};
  MenuFileTable& table = *tables[index];
  if (table.Full()) return;
  const Fields upper(line.upper);
  MenuFile entry;
  entry.file = upper.Get(0);
  if (!FitsOrBad(state, line, entry.file, 80)) return;
  if (!ListOrBad(state, line, upper.Get(1), entry.levels)) return;
  // Passing equal levels puts a newcomer after them: with first levels 50, 30, 30, 10, a new 30
  // lands at position 3.
  int at = 0;
  while (at < table.count && table[at].levels.First() >= entry.levels.First()) ++at;
  // Moves entries from the end down so none is overwritten before it is copied. The Full check
  // above guarantees the free slot at table.count.
  for (int i = table.count; i > at; --i) table[i] = table[i - 1];
  table[at] = entry;
  ++table.count;
}

// PROTOCOL=SEND;definition or RECEIVE;definition: the type exactly SEND or RECEIVE
// (any letter case, no blanks); the definition is the rest of the line as typed.
void ReadProtocol(ReadState& state, const ConfigLine& line, int /*index*/) {
  const Fields upper(line.upper);
  const std::string type = upper.Raw(0);
  ProtocolTable* table = type == "SEND"      ? &state.settings->send_protocols
                         : type == "RECEIVE" ? &state.settings->receive_protocols
                                             : nullptr;
  // An unknown type is ignored without being marked bad.
  if (table == nullptr || table->Full()) return;
  // Searches the raw line for the first semicolon only, so later ones stay in the definition:
  // "SEND;a;b" gives "a;b".
  const size_t semi = line.raw.find(';');
  const std::string definition = semi == std::string::npos ? std::string()
                                                           : support::Trim(line.raw.substr(semi + 1));
  if (!FitsOrBad(state, line, definition, 127)) return;
  table->Add(definition);
}

void ReadCdFileDesc(ReadState& state, const ConfigLine& line, int /*index*/) {
  auto& table = state.settings->cd_desc_files;
  if (table.Full()) return;
  const Fields upper(line.upper);
  table.Add({CutTo(upper.Get(0), 25), CutTo(upper.Get(1), 12)});
}

// DRIVE=letter;host directory. A later line for the same letter replaces it.
void ReadDrive(ReadState& state, const ConfigLine& line, int /*index*/) {
  const Fields raw(line.raw);
  std::string letter = support::UpperText(raw.Get(0));
  // Accepts "C:" as well as "C".
  if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
  const std::string directory = raw.Get(1);
  // The size test comes first, so letter[0] is read only when exactly one character is left.
  if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z' || directory.empty()) {
    MarkBad(state, line);
    return;
  }
  if (!FitsOrBad(state, line, directory, 80)) return;
  auto& drives = state.settings->drives;
  for (DriveMapping& d : drives) {
    if (d.letter == letter[0]) {
      d.directory = directory;
      return;
    }
  }
  // Reached only when no entry has this letter, so this handler adds no duplicates.
  drives.Add({letter[0], directory});
}

}  // namespace qo::config
