// The interface file's record layout and the splitting of its commands.
#include "config/interface_record.h"

#include "config/value_parsers.h"
#include "store/byte_fields.h"

namespace qo::config {
namespace {

// Converts between the fixed record and its texts, and breaks the command text down in two stages.
// SplitInterfaceCommands yields single commands, which ParseInterfaceCommand then takes one at a
// time; InterfaceNumber reads a numeric argument. The functions share no state. Each offset points
// at a length byte: 1 + 1 + 25 gives 27 for the commands.
constexpr size_t kTextOffset = 1;
constexpr size_t kCommandOffset = 27;

// Returns a view into the same characters, so the text must outlive it; tabs are kept.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::array<uint8_t, kInterfaceRecordSize> EncodeInterfaceRecord(const InterfaceRecord& record) {
  std::array<uint8_t, kInterfaceRecordSize> out{};
  out[0] = record.version;
  store::PutText(out.data() + kTextOffset, kInterfaceTextCapacity, record.text);
  store::PutText(out.data() + kCommandOffset, kInterfaceCommandCapacity, record.commands);
  return out;
}

InterfaceDecode DecodeInterfaceRecord(std::span<const uint8_t> bytes, InterfaceRecord* record) {
  // A short input leaves the record untouched, whereas a length that is too large still fills it.
  if (bytes.size() < kInterfaceRecordSize) return InterfaceDecode::kShort;
  record->version = bytes[0];
  const bool text_fits = store::GetText(bytes.data() + kTextOffset, kInterfaceTextCapacity, record->text);
  const bool commands_fit = store::GetText(bytes.data() + kCommandOffset, kInterfaceCommandCapacity,
                                           record->commands);
  return text_fits && commands_fit ? InterfaceDecode::kOk : InterfaceDecode::kLengthTooLarge;
}

// "1,2 A,,3" gives "1", "2 A" and ",3". An empty text gives one empty command, so the result is
// never empty.
std::vector<std::string> SplitInterfaceCommands(std::string_view text) {
  std::vector<std::string> commands;
  for (size_t comma = text.find(','); comma != std::string_view::npos && comma > 0; comma = text.find(',')) {
    commands.emplace_back(text.substr(0, comma));
    text.remove_prefix(comma + 1);
  }
  commands.emplace_back(text);
  return commands;
}

InterfaceCommand ParseInterfaceCommand(std::string_view command) {
  InterfaceCommand out;
  command = TrimBlanks(command);
  const size_t blank = command.find(' ');
  const std::string_view number = command.substr(0, blank);
  int function = 0;
  bool whole = !number.empty();
  for (char c : number) {
    whole = whole && c >= '0' && c <= '9';
    // Adding digits stops once the value passes 255, so a long number cannot overflow: "99999"
    // stops at 999 and yields 0.
    if (whole && function <= 255) function = function * 10 + (c - '0');
  }
  out.function = whole && function <= 255 ? function : 0;
  if (blank == std::string_view::npos) return out;
  std::string_view rest = command.substr(blank + 1);
  out.rest = std::string(rest);
  // Two blanks in a row make an empty argument: "7  X" gives "" and "X".
  for (;;) {
    const size_t next = rest.find(' ');
    out.args.emplace_back(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return out;
}

int16_t InterfaceNumber(std::string_view text) {
  const std::optional<int16_t> n = ParseInt16(text);
  return n ? *n : int16_t{-1};
}

std::optional<std::string> AppendInterfaceCommands(std::string_view existing, std::string_view added) {
  std::string joined(existing);
  if (!joined.empty() && !added.empty()) joined += ',';
  joined += added;
  // The joining comma counts too: 100 and 26 characters make 127 and fit, 100 and 27 do not.
  if (joined.size() > kInterfaceCommandCapacity) return std::nullopt;
  return joined;
}

}  // namespace qo::config
