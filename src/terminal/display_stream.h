// Inside the display files: the rule by which each byte of a display file reaches
// the caller (text channel or raw bytes, parity, pacing), the escape tracking that
// keeps stop keys from cutting a sequence, how the bytes are handed to the line
// (waited out one by one, or queued in pieces), and the graphics headers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_ops.h"

namespace qo::terminal {

struct DisplayStream {
  int terminal_mode = 1;          // the caller's mode
  int effective_mode = 1;         // the mode of the variant being shown
  bool line_feed_resets = false;  // ShowFile: a line feed ends an escape sequence
  int escape_position = -1;       // -1 outside a sequence, else bytes since ESC

  // True when a stop may act without cutting an escape sequence.
  bool OutsideEscape() const { return escape_position < 0 || escape_position > 10; }
};

DisplayStream StartStream(bool line_feed_resets);

// How a display is handed to the line. On a line with a rate of its own (a serial
// port, a remote serial port) every byte is waited out, which the rate makes cheap,
// so a stop key acts within one byte. On a line without one (telnet, TCP, stdio) a
// byte handed to the kernel is as good as sent: the bytes are queued a piece at a
// time and the keys are looked at between pieces, still long before the caller's
// screen has scrolled.
inline constexpr size_t kDisplayPiece = 4096;
// ... and what is queued goes to the line once it reaches kDisplaySend, as fewer,
// larger sends cost the node (and the caller's side) far less per byte.
inline constexpr size_t kDisplaySend = 16384;
struct DisplayCadence {
  size_t piece = 1;        // bytes queued between two looks at the line
  bool in_pieces = false;  // false: each piece is waited out until it has gone
};
DisplayCadence CadenceForLine();

// The bytes by the output rule, with their pace, queued on the line without waiting
// for them to go out; runs of text go to the caller's channel in one write.
void QueueDisplayBytes(DisplayStream& stream, std::string_view bytes);

// The end of a piece: waits until it has gone out (serial), or takes in what the
// caller sent and hands what is queued to the line once it reaches kDisplaySend,
// without waiting.
void EndDisplayPiece(const DisplayCadence& cadence);

// Pieces of an open display file, read as they are needed: small at first, so a
// short screen costs one small read, then larger up to kMaxRead.
struct DisplayReader {
  static constexpr size_t kFirstRead = 4096;
  static constexpr size_t kMaxRead = 65536;
  platform::ReadableFile file;
  uint64_t offset = 0;
  std::string piece;
  size_t at = 0;
  size_t next_read = kFirstRead;
  bool failed = false;

  // The bytes read and not yet taken (reading the next piece when none are left);
  // empty at the end or at a read error.
  std::string_view Available();
  void Advance(size_t n) { at += n; }
};
[[nodiscard]] bool OpenDisplay(std::string_view path, DisplayReader* reader);

// The local notice and start sequence of the graphics modes, before the first byte.
void ModeHeader(int effective_mode, std::string_view path);

}  // namespace qo::terminal
