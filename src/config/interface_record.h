// The interface file QUILAPIn.DAT through which the programs a node runs ask it to
// do things: its one 155-byte record, the splitting of its command text into
// commands and of a command into its function number and arguments. No I/O here.
//
//   OFFSET  SIZE  DESCRIPTION
//        0     1  version: 12
//        1    26  text field: length byte and up to 25 characters; not read by the
//                 node, written back empty
//       27   128  command text: length byte and up to 127 characters; commands
//                 separated by ","
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qo::config {

inline constexpr size_t kInterfaceRecordSize = 155;
inline constexpr uint8_t kInterfaceVersion = 12;
inline constexpr size_t kInterfaceTextCapacity = 25;
inline constexpr size_t kInterfaceCommandCapacity = 127;

struct InterfaceRecord {
  uint8_t version = kInterfaceVersion;
  std::string text;      // at most 25 characters
  std::string commands;  // at most 127 characters
};

// The record's bytes; texts longer than their capacity are cut.
std::array<uint8_t, kInterfaceRecordSize> EncodeInterfaceRecord(const InterfaceRecord& record);

enum class InterfaceDecode {
  kOk,
  kShort,           // fewer than 155 bytes
  kLengthTooLarge,  // a length byte above its field's capacity (the text is cut)
};
// Reads the record from the first 155 bytes of `bytes`.
InterfaceDecode DecodeInterfaceRecord(std::span<const uint8_t> bytes, InterfaceRecord* record);

// The commands of a command text in the order they are carried out: each part
// before a "," while that part is not empty, then what remains (so an empty part
// between two commas ends the splitting and the rest is one command).
std::vector<std::string> SplitInterfaceCommands(std::string_view text);

struct InterfaceCommand {
  int function = 0;               // 1..255; 0 for none or not a whole number up to 255
  std::vector<std::string> args;  // each the text up to the next blank
  std::string rest;               // everything after the function number and its blank
};
// Leading and trailing blanks removed; the function number is the text before the
// first blank.
InterfaceCommand ParseInterfaceCommand(std::string_view command);

// A numeric argument: the 16-bit rule of the configuration file; -1 when bad.
int16_t InterfaceNumber(std::string_view text);

// The commands a program may add to a command text already there: the text joined
// by "," (nothing when it would pass 127 characters).
std::optional<std::string> AppendInterfaceCommands(std::string_view existing, std::string_view added);

}  // namespace qo::config
