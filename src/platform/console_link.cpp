// Encoding and decoding the console link's frames.
#include "platform/console_link.h"

namespace qo::platform {
namespace {

// Builds and reads the frames that carry a text screen and its keys over a byte stream. On the
// sending side AppendScreenFrame compares the new cells with those the client shows and passes a
// full or update payload to AppendFrame. On the receiving side TakeFrame cuts one frame off the
// buffer, and ApplyScreenFrame checks a screen payload and writes it into the client's copy.
// Nothing is kept between calls, so callers hold the buffers and the last screen sent.
constexpr size_t kCells = static_cast<size_t>(kScreenRows) * kScreenColumns;

// Keeps the low 16 bits only, so values must not exceed 65535. A full screen payload of 4002 bytes
// is written as 0F A2.
void Put16(std::string& out, size_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// The caller must make sure that at + 1 is inside the view. The casts to uint8_t stop bytes from
// 0x80 up being sign-extended where char is signed.
size_t Get16(std::string_view bytes, size_t at) {
  return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) << 8 | static_cast<uint8_t>(bytes[at + 1]);
}

void PutCells(std::string& out, const ScreenCells& cells, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    out += static_cast<char>(cells[i].ch);
    out += static_cast<char>(cells[i].attr);
  }
}

}  // namespace

void AppendFrame(LinkFrame type, std::string_view payload, std::string& out) {
  out += static_cast<char>(type);
  Put16(out, payload.size());
  out.append(payload);
}

void AppendScreenFrame(const ScreenCells* shown, int shown_row, int shown_col, const ScreenCells& cells, int row,
                       int col, std::string& out) {
  std::string payload;
  payload += static_cast<char>(row);
  payload += static_cast<char>(col);
  if (!shown) {
    payload.reserve(2 + 2 * kCells);
    PutCells(payload, cells, 0, kCells);
    AppendFrame(LinkFrame::kFull, payload, out);
    return;
  }
  for (size_t i = 0; i < kCells;) {
    if (cells[i] == (*shown)[i]) {
      ++i;
      continue;
    }
    // A run ends at two equal cells in a row: one equal cell costs less inside the
    // run than a new run's header.
    size_t end = i + 1;
    // With changes at cells 10, 12 and 15, the lone equal cell 11 stays in the run, and the equal
    // pair 13, 14 ends it: one run of 3 from 10, then one of 1 from 15.
    while (end < kCells &&
           !(cells[end] == (*shown)[end] && (end + 1 >= kCells || cells[end + 1] == (*shown)[end + 1])))
      ++end;
    Put16(payload, i);
    Put16(payload, end - i);
    PutCells(payload, cells, i, end - i);
    i = end;
  }
  // Two bytes means no runs. If only the cursor moved, an update holding just its position is
  // still sent.
  if (payload.size() == 2 && row == shown_row && col == shown_col) return;
  // With every cell changed the single run needs 2 + 4 + 4000 = 4006 bytes against 4002 for the
  // full form.
  if (payload.size() > 2 + 2 * kCells) {  // all but changed: the whole screen is shorter
    AppendScreenFrame(nullptr, 0, 0, cells, row, col, out);
    return;
  }
  AppendFrame(LinkFrame::kUpdate, payload, out);
}

TakenFrame TakeFrame(std::string_view buffer, std::string_view allowed, size_t max_payload) {
  TakenFrame taken;
  if (buffer.empty()) return taken;
  // The type is checked before the header is complete, so a wrong first byte is refused at once
  // instead of waiting for more input.
  if (allowed.find(buffer[0]) == std::string_view::npos) {
    taken.result = TakenFrame::Result::kBad;
    return taken;
  }
  if (buffer.size() < 3) return taken;
  const size_t length = Get16(buffer, 1);
  // Checked before waiting for the payload, so the caller never has to buffer more than
  // max_payload plus the 3 header bytes.
  if (length > max_payload) {
    taken.result = TakenFrame::Result::kBad;
    return taken;
  }
  if (buffer.size() < 3 + length) return taken;
  taken.result = TakenFrame::Result::kFrame;
  taken.type = static_cast<LinkFrame>(buffer[0]);
  taken.payload = buffer.substr(3, length);
  taken.length = 3 + length;
  return taken;
}

bool ApplyScreenFrame(LinkFrame type, std::string_view payload, ScreenCells& cells, int* row, int* col) {
  if (payload.size() < 2) return false;
  const int r = static_cast<uint8_t>(payload[0]), c = static_cast<uint8_t>(payload[1]);
  if (r < 1 || r > kScreenRows || c < 1 || c > kScreenColumns) return false;
  payload.remove_prefix(2);
  if (type == LinkFrame::kFull) {
    if (payload.size() != 2 * kCells) return false;
    for (size_t i = 0; i < kCells; ++i)
      cells[i] = Cell{static_cast<uint8_t>(payload[2 * i]), static_cast<uint8_t>(payload[2 * i + 1])};
  } else if (type == LinkFrame::kUpdate) {
    while (!payload.empty()) {
      if (payload.size() < 4) return false;
      const size_t at = Get16(payload, 0), count = Get16(payload, 2);
      payload.remove_prefix(4);
      // Both parts are needed: the first keeps the run on the screen, the second keeps the reads
      // inside the payload. Two 16-bit values cannot overflow the sum.
      if (at + count > kCells || payload.size() < 2 * count) return false;
      for (size_t i = 0; i < count; ++i)
        cells[at + i] = Cell{static_cast<uint8_t>(payload[2 * i]), static_cast<uint8_t>(payload[2 * i + 1])};
      payload.remove_prefix(2 * count);
    }
  } else {
    return false;
  }
  *row = r;
  *col = c;
  return true;
}

}  // namespace qo::platform
