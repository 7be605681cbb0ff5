// The console link: what a node's console socket carries between the node and an
// attached SysOp's terminal. Frames are a type byte, a 16-bit big-endian length and
// the payload; each side bounds what it takes from the other. Pure: bytes in and
// out, no I/O.
//
//   client -> node: 'H' "QOC1" (first, once), 'K' PC key bytes (1..kMaxKeyFrame)
//   node -> client: 'F' cursor row, column and every cell (character, attribute)
//                   'U' cursor row, column and runs: 16-bit cell index, 16-bit
//                       count, the cells
//                   'I' one byte: 1 when this client's keys reach the node
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal_render.h"

namespace qo::platform {

inline constexpr char kLinkHello[] = "QOC1";
inline constexpr size_t kMaxKeyFrame = 64;         // keys of one frame from a client
inline constexpr size_t kMaxNodeFrame = 3 * 4096;  // the largest frame a node sends

enum class LinkFrame : char { kHello = 'H', kKeys = 'K', kFull = 'F', kUpdate = 'U', kInfo = 'I' };

void AppendFrame(LinkFrame type, std::string_view payload, std::string& out);

// The frame that brings a client showing `shown` (everything when null) to `cells`
// with the cursor at (row, column), 1-based; nothing is appended when the cells
// and cursor are the same.
void AppendScreenFrame(const ScreenCells* shown, int shown_row, int shown_col, const ScreenCells& cells, int row,
                       int col, std::string& out);

// One frame taken off the front of a byte stream.
struct TakenFrame {
  enum class Result : uint8_t { kNone, kFrame, kBad } result = Result::kNone;
  LinkFrame type{};
  std::string_view payload;  // into the buffer given
  size_t length = 0;         // bytes of the frame, header included
};
// kNone while the frame is not all in; kBad for a type not in `allowed` (a string
// of type letters) or a payload longer than `max_payload`.
TakenFrame TakeFrame(std::string_view buffer, std::string_view allowed, size_t max_payload);

// Applies an 'F' or 'U' payload to a client's copy of the screen; false when it
// does not fit the screen.
bool ApplyScreenFrame(LinkFrame type, std::string_view payload, ScreenCells& cells, int* row, int* col);

}  // namespace qo::platform
