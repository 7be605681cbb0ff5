// Private to the configuration reader: the handlers of the keywords with several
// fields or rules of their own (value_keywords.cpp for single values,
// table_keywords.cpp for table entries), and the helpers they share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/reader_state.h"

namespace qo::config {

// A 16-bit number of the line; nothing (and the line marked bad) when bad.
std::optional<int16_t> NumberOrBad(ReadState& state, const ConfigLine& line, std::string_view text);
// Parses a security list into `list`; false (line marked bad, list unchanged) when bad.
bool ListOrBad(ReadState& state, const ConfigLine& line, std::string_view text, SecurityList& list);
// A text field that must fit: false (line marked bad with the excess) when longer.
bool FitsOrBad(ReadState& state, const ConfigLine& line, const std::string& text, size_t max);

// Handlers: `index` tells apart the keywords that share one (the port, the table).
void ReadBaud(ReadState& state, const ConfigLine& line, int index);
void ReadBatchOff(ReadState& state, const ConfigLine& line, int index);
void ReadNode(ReadState& state, const ConfigLine& line, int index);
void ReadModemDelay(ReadState& state, const ConfigLine& line, int index);
void ReadPacingDelay(ReadState& state, const ConfigLine& line, int index);
void ReadBufferSize(ReadState& state, const ConfigLine& line, int index);
void ReadPort(ReadState& state, const ConfigLine& line, int index);
void ReadNetType(ReadState& state, const ConfigLine& line, int index);
void ReadPortHardware(ReadState& state, const ConfigLine& line, int index);
void ReadPortDevice(ReadState& state, const ConfigLine& line, int index);
void ReadTestedDirectory(ReadState& state, const ConfigLine& line, int index);
void ReadCoSysop(ReadState& state, const ConfigLine& line, int index);
void ReadInitString(ReadState& state, const ConfigLine& line, int index);
void ReadEvent(ReadState& state, const ConfigLine& line, int index);
void ReadHours(ReadState& state, const ConfigLine& line, int index);
void ReadModemResult(ReadState& state, const ConfigLine& line, int index);
void ReadMenu(ReadState& state, const ConfigLine& line, int index);
void ReadReadMsg(ReadState& state, const ConfigLine& line, int index);
void ReadConference(ReadState& state, const ConfigLine& line, int index);
void ReadDirectory(ReadState& state, const ConfigLine& line, int index);
void ReadProtect(ReadState& state, const ConfigLine& line, int index);
void ReadDirPassword(ReadState& state, const ConfigLine& line, int index);
void ReadTrapDoor(ReadState& state, const ConfigLine& line, int index);
void ReadOption(ReadState& state, const ConfigLine& line, int index);
void ReadMenuFile(ReadState& state, const ConfigLine& line, int index);
void ReadProtocol(ReadState& state, const ConfigLine& line, int index);
void ReadCdFileDesc(ReadState& state, const ConfigLine& line, int index);
void ReadDrive(ReadState& state, const ConfigLine& line, int index);

}  // namespace qo::config
