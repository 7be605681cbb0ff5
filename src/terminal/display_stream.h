// Inside the display files: the rule by which each byte of a display file reaches
// the caller (text channel or raw bytes, parity, pacing), the escape tracking that
// keeps stop keys from cutting a sequence, and the graphics headers and trailers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_ops.h"

namespace qo::terminal {

struct DisplayStream {
  int terminal_mode = 1;   // the caller's mode
  int effective_mode = 1;  // the mode of the variant being shown
  bool line_feed_resets = false;  // ShowFile: a line feed ends an escape sequence
  int escape_position = -1;       // -1 outside a sequence, else bytes since ESC

  // True when a stop may act without cutting an escape sequence.
  bool OutsideEscape() const { return escape_position < 0 || escape_position > 10; }
};

DisplayStream StartStream(bool line_feed_resets);

// One byte by the output rule, its pace, then the wait until it has gone out.
void SendDisplayByte(DisplayStream& stream, uint8_t byte);

// Pieces of an open display file, read as they are needed.
struct DisplayReader {
  platform::ReadableFile file;
  uint64_t offset = 0;
  std::string piece;
  size_t at = 0;
  bool failed = false;

  // The next byte; false at the end (or at a read error, which ends it alike).
  bool Next(uint8_t* byte);
};
[[nodiscard]] bool OpenDisplay(std::string_view path, DisplayReader* reader);

// The local notice and start sequence of the graphics modes, before the first byte.
void ModeHeader(int effective_mode, std::string_view path);

}  // namespace qo::terminal
