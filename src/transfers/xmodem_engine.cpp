// The XMODEM sender and receiver machines and the two block checks. Every event
// starts a fresh set of requests; the transition tables are in the header.
#include "transfers/xmodem_engine.h"

#include <algorithm>
#include <cstring>

namespace qo::transfers {
namespace {

// An entry is the CRC of one byte on its own: the byte starts in the high half, and whenever a set
// top bit is shifted out the polynomial is folded in. For i = 1, seven shifts give 0x8000 and the
// eighth leaves 0x1021, which is table[1].
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[static_cast<size_t>(i)] = crc;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// A draining wait ends after this many bytes even while bytes keep coming, so a
// far end that never stops sending noise still runs into the error count.
constexpr size_t kMaxDrainBytes = 4096;

// Longer text comes back whole; nothing is cut to `width`.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Written from column 1, this also wipes the block count at column 45.
const std::string kBlankRow(80, ' ');

}  // namespace

// The top byte of the running value, mixed with the next data byte, picks the table entry. Passing
// an earlier result as `crc` carries on from it, so a block checked in pieces gives the same value
// as in one call.
uint16_t Crc16Xmodem(const uint8_t* data, size_t size, uint16_t crc) {
  for (size_t i = 0; i < size; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[static_cast<uint8_t>((crc >> 8) ^ data[i])]);
  return crc;
}

// The sum wraps at 256: 200 and 100 give 44.
uint8_t Checksum8(const uint8_t* data, size_t size, uint8_t sum) {
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return sum;
}

std::string ErrorCountText(int consecutive, int total) {
  return " Error Count = " + std::to_string(consecutive) + "      Total Errors = " + std::to_string(total);
}

void XmodemRequests::Clear() {
  flush_input = false;
  status.clear();
  local_text.clear();
  send.clear();
  read_block = false;
  write_data = nullptr;
  write_size = 0;
  wait_units = -1;
  finished = false;
}

// --- sender ---------------------------------------------------------------

XmodemSender::XmodemSender(XmodemMode mode)
    : block_size_(mode == XmodemMode::kXmodem1K ? 1024 : 128), use_stx_(mode == XmodemMode::kXmodem1K) {}

// Every event hands back this same object, so the caller must carry out one answer before it
// raises the next event, which wipes it.
XmodemRequests& XmodemSender::Fresh() {
  requests_.Clear();
  return requests_;
}

const XmodemRequests& XmodemSender::Start() {
  Fresh().read_block = true;
  state_ = State::kReadFirst;
  return requests_;
}

const XmodemRequests& XmodemSender::BlockRead(const uint8_t* data, size_t size, bool ok) {
  Fresh();
  // A block nobody asked for changes nothing; the answer is empty, with no wait to start.
  if (state_ != State::kReadFirst && state_ != State::kReadNext) return requests_;
  // The whole buffer is filled first because SendBlock always sends full blocks. A 300-byte file
  // in 128-byte blocks ends with 44 data bytes and 84 of kSub.
  buffer_.fill(kSub);
  size = std::min(size, block_size_);
  if (size > 0) std::memcpy(buffer_.data(), data, size);
  // Only a read moves the number on, so a block sent again keeps its number. The first block is 1.
  ++counts_.block_number;
  bytes_read_ = size;
  if (!ok || !carrier_) abort_ = true;
  // The run of errors ends here, once the previous block was acknowledged, and not when a block is
  // sent. Ten time-outs before the first request leave room for four more until block 1 is
  // acknowledged; the 15th aborts.
  counts_.consecutive_errors = 0;
  if (abort_) {
    Abort();
  } else if (state_ == State::kReadFirst) {
    // The first block is held in the buffer until the receiver asks for it; bytes_read_ tells
    // OnStartRequest whether there is anything to send.
    state_ = State::kStart;
    requests_.wait_units = kLongWait;
  } else if (bytes_read_ == 0) {
    counts_.consecutive_errors = 0;
    SendEot();
  } else {
    SendBlock();
  }
  return requests_;
}

const XmodemRequests& XmodemSender::OnByte(uint8_t byte) {
  Fresh();
  switch (state_) {
    case State::kStart:
    case State::kResync:
      // A single CAN is enough to stop the sender, while the receiver wants two in a row.
      if (byte == kCan || !carrier_) abort_ = true;
      if (abort_) {
        Abort();
      } else if (byte == kNak || byte == kCrcRequest) {
        OnStartRequest(byte);
      } else {
        requests_.wait_units = kLongWait;
      }
      break;
    case State::kAwaitAck:
      if (byte == kAck) {
        state_ = State::kReadNext;
        requests_.read_block = true;
      } else if (byte == kCan || !carrier_) {
        abort_ = true;
        Abort();
      } else if (byte == kNak) {
        SendBlock();
      } else {
        // An unclear answer does not trigger a resend by itself. The block goes out again only
        // when a NAK or "C" arrives in kResync.
        state_ = State::kResync;
        requests_.wait_units = kLongWait;
      }
      break;
    case State::kEot:
      if (byte == kAck || !carrier_)
        Finish();
      else
        SendEot();
      break;
    default: break;
  }
  return requests_;
}

const XmodemRequests& XmodemSender::OnNoByte(bool cancel) {
  Fresh();
  // No wait is running in these states, so a stray call must not count as an error.
  if (state_ == State::kReadFirst || state_ == State::kReadNext || state_ == State::kDone) return requests_;
  if (cancel) abort_ = true;
  CountError();
  // All data has gone out by now, so giving up here ends through Finish without sending CAN;
  // abort_ stays set and aborted() still reports it.
  if (state_ == State::kEot) {
    if (abort_ || !carrier_)
      Finish();
    else
      SendEot();
  } else if (abort_) {
    Abort();
  } else {
    if (state_ == State::kAwaitAck) state_ = State::kResync;
    requests_.wait_units = kLongWait;
  }
  return requests_;
}

// This only sets abort_; the caller has to test it afterwards and choose how to end. The count is
// raised before the comparison, so 14 errors pass and the 15th aborts.
void XmodemSender::CountError() {
  ++counts_.consecutive_errors;
  ++counts_.total_errors;
  requests_.status.push_back({1, ErrorCountText(counts_.consecutive_errors, counts_.total_errors)});
  if (counts_.consecutive_errors > kMaxConsecutiveErrors || !carrier_) abort_ = true;
}

void XmodemSender::OnStartRequest(uint8_t byte) {
  const bool resync = state_ == State::kResync;
  // The first request fixes the check for the whole transfer: "C" selects the CRC, NAK the
  // checksum. Later requests only ask for the block again.
  if (!announced_) {
    announced_ = true;
    crc_ = byte == kCrcRequest;
    requests_.local_text = Padded(crc_ ? "CRC Requested" : "CheckSum Requested", 50) + "\r\n";
  }
  if (resync) {
    requests_.status.push_back({1, "Block = " + std::to_string(counts_.block_number) + " Re-Sent"});
    // An empty file has no block to send, so the first request is answered with EOT at once.
    SendBlock();
  } else if (bytes_read_ == 0) {
    counts_.consecutive_errors = 0;
    SendEot();
  } else {
    SendBlock();
  }
}

void XmodemSender::SendBlock() {
  requests_.status.push_back({45, "Sending Block = " + std::to_string(counts_.block_number)});
  // Whatever came in before the block goes out is noise or a stale answer; what
  // comes after it is the receiver's answer to it, and must not be thrown away.
  requests_.flush_input = true;
  std::string& out = requests_.send;
  // The 5 covers the header byte, the number, its complement and a two-byte CRC: 1029 bytes for a
  // 1024-byte block.
  out.reserve(block_size_ + 5);
  out.push_back(static_cast<char>(use_stx_ ? kStx : kSoh));
  // The line carries only the low 8 bits: block 300 goes out as 44 with complement 211.
  const uint8_t number = static_cast<uint8_t>(counts_.block_number);
  out.push_back(static_cast<char>(number));
  out.push_back(static_cast<char>(255 - number));
  out.append(reinterpret_cast<const char*>(buffer_.data()), block_size_);
  if (crc_) {
    const uint16_t crc = Crc16Xmodem(buffer_.data(), block_size_);
    // High byte first, the order in which the receiver collects its trailer.
    out.push_back(static_cast<char>(crc >> 8));
    out.push_back(static_cast<char>(crc & 0xFF));
  } else {
    out.push_back(static_cast<char>(Checksum8(buffer_.data(), block_size_)));
  }
  state_ = State::kAwaitAck;
  requests_.wait_units = kLongWait;
}

void XmodemSender::SendEot() {
  state_ = State::kEot;
  requests_.send.push_back(static_cast<char>(kEot));
  requests_.wait_units = kShortWait;
}

// Also reached with nothing left to wait for: setting wait_units to -1 and finished together is
// what ends the driver's loop.
void XmodemSender::Abort() {
  abort_ = true;
  if (carrier_) {
    requests_.send.append(10, static_cast<char>(kCan));
    requests_.send.append(10, static_cast<char>(kBs));
  }
  requests_.status.push_back({1, kBlankRow});
  requests_.wait_units = -1;
  requests_.finished = true;
  state_ = State::kDone;
}

void XmodemSender::Finish() {
  requests_.status.push_back({1, kBlankRow});
  requests_.wait_units = -1;
  requests_.finished = true;
  state_ = State::kDone;
}

// --- receiver -------------------------------------------------------------

XmodemReceiver::XmodemReceiver() = default;

XmodemRequests& XmodemReceiver::Fresh() {
  requests_.Clear();
  return requests_;
}

const XmodemRequests& XmodemReceiver::Start() {
  Fresh().local_text = "CRC Transfer \r\n";
  requests_.send.push_back(static_cast<char>(kCrcRequest));
  AwaitHeader();
  return requests_;
}

void XmodemReceiver::AwaitHeader() {
  state_ = State::kHeader;
  requests_.wait_units = kLongWait;
}

const XmodemRequests& XmodemReceiver::OnByte(uint8_t byte) {
  Fresh();
  switch (state_) {
    case State::kHeader:
      // Both flags belong to one block. Cleared here, they make a bad header count as an
      // incomplete block, so RejectBlock drains the line.
      block_complete_ = false;
      repeated_ = false;
      if (!carrier_) abort_ = true;
      if (abort_) {
        RejectBlock();
      } else if (byte == kEot) {
        requests_.flush_input = true;
        requests_.send.push_back(static_cast<char>(kAck));
        requests_.status.push_back({1, kBlankRow});
        requests_.finished = true;
        state_ = State::kDone;
      } else if (byte == kCan) {
        state_ = State::kCancel;  // a second CAN in a row ends the transfer
        requests_.wait_units = kShortWait;
      } else if (byte != kSoh && byte != kStx) {
        RejectBlock();
      } else {
        start_phase_ = false;
        block_size_ = byte == kStx ? 1024 : 128;
        state_ = State::kNumber;
        requests_.wait_units = kShortWait;
      }
      break;
    case State::kCancel:
      if (byte == kCan) abort_ = true;
      RejectBlock();
      break;
    case State::kNumber:
      number_ = byte;
      state_ = State::kComplement;
      requests_.wait_units = kShortWait;
      break;
    case State::kComplement: {
      // The number is compared with the low 8 bits of the last block. After block 5, a 5 is
      // skipped as a repeat, a 6 is taken as data and a 7 aborts; after 255 the next valid number
      // is 0.
      const uint8_t last = static_cast<uint8_t>(counts_.block_number);
      if (number_ != static_cast<uint8_t>(255 - byte) || !carrier_) {
        RejectBlock();
      } else if (number_ == last) {
        // The data and the two CRC bytes are passed over unchecked and leave buffer_ alone.
        skip_left_ = block_size_ + 2;
        state_ = State::kSkip;
        requests_.wait_units = kShortWait;
      } else if (number_ == static_cast<uint8_t>(last + 1)) {
        got_ = 0;
        state_ = State::kData;
        requests_.wait_units = kShortWait;
      } else {
        abort_ = true;  // a block out of sequence: the file cannot be put together
        RejectBlock();
      }
      break;
    }
    case State::kData:
      if (!carrier_) {
        RejectBlock();
        break;
      }
      // got_ starts at 0 for the block and the state changes once it reaches block_size_, at most
      // 1024, so the index stays inside buffer_.
      buffer_[got_++] = byte;
      if (got_ == block_size_) state_ = State::kTrailerHigh;
      requests_.wait_units = kShortWait;
      break;
    case State::kSkip:
      if (--skip_left_ == 0) {
        repeated_ = counts_.block_number != 0;
        AcceptBlock();
      } else {
        requests_.wait_units = kShortWait;
      }
      break;
    case State::kTrailerHigh:
      trailer_high_ = byte;
      state_ = State::kTrailerLow;
      requests_.wait_units = kShortWait;
      break;
    case State::kTrailerLow: {
      // Set before the check: the block was read to its end, so a wrong CRC is answered with a new
      // request at once, without draining.
      block_complete_ = true;
      const uint16_t crc = Crc16Xmodem(buffer_.data(), block_size_);
      if (static_cast<uint16_t>(trailer_high_ << 8 | byte) == crc)
        AcceptBlock();
      else
        RejectBlock();
      break;
    }
    case State::kDrain:
    case State::kAbortDrain:
      // While draining, got_ counts the dropped bytes; RejectBlock and BeginAbort reset it first.
      if (++got_ >= kMaxDrainBytes) {
        if (state_ == State::kDrain)
          AskAgain();
        else
          FinishAbort();
      } else {
        requests_.wait_units = kShortWait;
      }
      break;
    case State::kWriting:
    case State::kDone: break;
  }
  return requests_;
}

const XmodemRequests& XmodemReceiver::OnNoByte(bool cancel) {
  Fresh();
  if (cancel) abort_ = true;
  switch (state_) {
    case State::kHeader:
      block_complete_ = false;
      repeated_ = false;
      RejectBlock();
      break;
    case State::kCancel:
    case State::kNumber:
    case State::kComplement:
    case State::kData:
    case State::kTrailerHigh:
    case State::kTrailerLow: RejectBlock(); break;
    case State::kSkip:
      // The repeated block may be cut short; it was acknowledged before.
      repeated_ = counts_.block_number != 0;
      if (abort_)
        RejectBlock();
      else
        AcceptBlock();
      break;
    // Silence is the normal end of a drain: the line is quiet and the block can be asked for
    // again.
    case State::kDrain:
      if (abort_)
        BeginAbort();
      else
        AskAgain();
      break;
    case State::kAbortDrain: FinishAbort(); break;
    case State::kWriting:
    case State::kDone: break;
  }
  return requests_;
}

// The block was acknowledged before it was written, so a failed write cannot be answered with NAK
// and has to abort the transfer.
const XmodemRequests& XmodemReceiver::BlockWritten(bool ok) {
  Fresh();
  if (state_ != State::kWriting) return requests_;
  if (!ok || !carrier_) abort_ = true;
  counts_.consecutive_errors = 0;
  if (abort_)
    BeginAbort();
  else
    AwaitHeader();
  return requests_;
}

void XmodemReceiver::CountError() {
  ++counts_.consecutive_errors;
  ++counts_.total_errors;
  requests_.status.push_back({1, ErrorCountText(counts_.consecutive_errors, counts_.total_errors)});
  if (counts_.consecutive_errors > kMaxConsecutiveErrors || !carrier_) abort_ = true;
}

void XmodemReceiver::AcceptBlock() {
  requests_.flush_input = true;
  requests_.send.push_back(static_cast<char>(kAck));
  if (repeated_) {
    requests_.status.push_back({1, "Repeated Block " + std::to_string(counts_.block_number)});
    AwaitHeader();
    return;
  }
  // Twenty blanks remove the consecutive count but leave "Total Errors", which starts at column 23
  // or later, on the row.
  requests_.status.push_back({1, std::string(20, ' ')});
  // Only a block numbered 0 before any other is dropped. Block 256 also carries 0 on the line, but
  // block_number is 255 then, so it is written.
  if (counts_.block_number != 0 || number_ != 0) {
    ++counts_.block_number;
    requests_.status.push_back({45, "Received Block = " + std::to_string(counts_.block_number)});
    // This points into buffer_, which stays unchanged until BlockWritten because bytes are ignored
    // in kWriting.
    requests_.write_data = buffer_.data();
    requests_.write_size = block_size_;
    state_ = State::kWriting;
  } else {
    requests_.status.push_back({45, "Discarded Block = 0"});
    AwaitHeader();
  }
}

// The error is counted first, since that may set abort_, and an abort takes precedence over asking
// again.
void XmodemReceiver::RejectBlock() {
  CountError();
  if (abort_) {
    BeginAbort();
  } else if (!block_complete_) {
    got_ = 0;
    state_ = State::kDrain;
    requests_.wait_units = kShortWait;
  } else {
    AskAgain();
  }
}

void XmodemReceiver::AskAgain() {
  // With the "C" from Start, up to four are sent before NAK takes over; the first SOH or STX ends
  // this phase for good.
  if (start_phase_ && start_retries_ < 3) {
    ++start_retries_;
    requests_.send.push_back(static_cast<char>(kCrcRequest));
  } else {
    requests_.send.push_back(static_cast<char>(kNak));
  }
  AwaitHeader();
}

void XmodemReceiver::BeginAbort() {
  abort_ = true;
  got_ = 0;
  if (!carrier_) {  // nothing left to drain
    FinishAbort();
    return;
  }
  state_ = State::kAbortDrain;
  requests_.wait_units = kShortWait;
}

// The CAN bytes go out only after the drain.
void XmodemReceiver::FinishAbort() {
  if (carrier_) {
    requests_.send.append(10, static_cast<char>(kCan));
    requests_.send.append(10, static_cast<char>(kBs));
  }
  requests_.status.push_back({1, kBlankRow});
  requests_.local_text = "\r\n\r\nPartial File Deleted.\r\n";
  requests_.finished = true;
  requests_.wait_units = -1;
  state_ = State::kDone;
}

}  // namespace qo::transfers
