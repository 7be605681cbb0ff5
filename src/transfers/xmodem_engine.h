// The XMODEM family (Xmodem, Xmodem-1K, Xmodem-1KG) as two pure state machines over
// bytes and waits: events in (a byte, a wait that ended without one, a block read
// from the file, a block written), requests out (bytes for the line, input to drop,
// texts for the local status line, file reads and writes, the next wait). No I/O of
// their own; xmodem_transfer.cpp drives them over the line and the files.
//
// Waits are in the engine's units: WaitByte(n) lasts up to 2n+1 clock ticks (90 is
// about 10 s, 18 about 2 s). Every event answers with the requests to carry out, in
// the order of XmodemRequests' fields, and then the wait to start (or finished).
//
// Sender (XmodemSender):
//
//   state        event                    function        next
//   kReadFirst   BlockRead                OnFirstBlock    kStart
//   kStart       NAK / "C"                OnStartRequest  kAwaitAck (block sent) or kEot
//   kStart       CAN, lost carrier        Abort           finished (aborted)
//   kStart       other byte               -               kStart
//   kStart       no byte                  CountError      kStart (15th in a row: abort)
//   kAwaitAck    ACK                      ReadNext        kReadNext
//   kReadNext    BlockRead (bytes > 0)    SendBlock       kAwaitAck
//   kReadNext    BlockRead (0 bytes)      SendEot         kEot
//   kAwaitAck    NAK                      SendBlock       kAwaitAck
//   kAwaitAck    CAN                      Abort           finished (aborted)
//   kAwaitAck    other byte / no byte     (CountError)    kResync
//   kResync      NAK / "C"                Resend          kAwaitAck
//   kEot         ACK, lost carrier        Finish          finished
//   kEot         other byte / no byte     SendEot         kEot
//
// Receiver (XmodemReceiver), one block: kHeader (SOH or STX) -> kNumber -> kComplement
// -> kData (or kSkip for the previous block again) -> kTrailerHigh -> kTrailerLow;
// a good block is acknowledged (AcceptBlock), a bad one counted (RejectBlock) and,
// unless it was read through its trailer, the line drained (kDrain) before "C" or
// NAK asks again. EOT is acknowledged and ends the file; two CAN in a row where a
// header belongs end the transfer (the sender gave up). An aborted receive drains
// the line (kAbortDrain) before the ten CAN and ten BS.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qo::transfers {

inline constexpr uint8_t kSoh = 1;
inline constexpr uint8_t kStx = 2;
inline constexpr uint8_t kEot = 4;
inline constexpr uint8_t kAck = 6;
inline constexpr uint8_t kBel = 7;
inline constexpr uint8_t kBs = 8;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kSub = 0x1A;
inline constexpr uint8_t kCrcRequest = 'C';

// Waits of WaitByte(n).
inline constexpr int kLongWait = 90;   // about 10 seconds
inline constexpr int kShortWait = 18;  // about 2 seconds
// The 15th error in a row ends the transfer.
inline constexpr int kMaxConsecutiveErrors = 14;

// CRC-16/XMODEM: polynomial 0x1021, initial value `crc`, no reflection, no final XOR.
uint16_t Crc16Xmodem(const uint8_t* data, size_t size, uint16_t crc = 0);
// The 8-bit sum of the bytes, added to `sum`.
uint8_t Checksum8(const uint8_t* data, size_t size, uint8_t sum = 0);

// The protocol key numbers of the transfer menu.
enum class XmodemMode : uint8_t { kXmodem = 2, kXmodem1K = 3, kXmodem1KG = 4 };

// A text for the local status line (row 25) at a column from 1, cursor put back.
struct StatusWrite {
  int column = 1;
  std::string text;
};

struct XmodemRequests {
  // Drop every byte received so far, before `send` goes out.
  bool flush_input = false;
  std::vector<StatusWrite> status;
  std::string local_text;   // for the local screen (not the status line)
  std::string send;         // bytes for the line, in order
  bool read_block = false;  // sender: read the next block and call BlockRead
  // Receiver: append these bytes to the file and call BlockWritten.
  const uint8_t* write_data = nullptr;
  size_t write_size = 0;
  int wait_units = -1;  // the next WaitByte(n); -1 once finished
  bool finished = false;

  void Clear();
};

// What both machines count.
struct XmodemCounts {
  int consecutive_errors = 0;
  int total_errors = 0;
  uint16_t block_number = 0;  // last block sent or received (low 8 bits on the line)
};

class XmodemSender {
 public:
  explicit XmodemSender(XmodemMode mode);

  // Asks for the first block.
  const XmodemRequests& Start();
  // The bytes the file gave for the block just asked for (fewer than a block at the
  // end, 0 past it); ok false for a read error, which abandons the transfer.
  const XmodemRequests& BlockRead(const uint8_t* data, size_t size, bool ok);
  const XmodemRequests& OnByte(uint8_t byte);
  // The wait ended without a byte: a time-out, or a local key (cancel for Ctrl-X).
  const XmodemRequests& OnNoByte(bool cancel = false);
  // The carrier as it is now; the driver sets it before every event.
  void SetCarrier(bool present) { carrier_ = present; }

  bool finished() const { return requests_.finished; }
  bool aborted() const { return abort_; }
  bool crc() const { return crc_; }
  size_t block_size() const { return block_size_; }
  const XmodemCounts& counts() const { return counts_; }

 private:
  enum class State { kReadFirst, kStart, kAwaitAck, kReadNext, kResync, kEot, kDone };

  void CountError();
  void OnStartRequest(uint8_t byte);
  void SendBlock();
  void SendEot();
  void Abort();
  void Finish();
  XmodemRequests& Fresh();

  State state_ = State::kReadFirst;
  size_t block_size_ = 128;
  bool use_stx_ = false;
  bool crc_ = false;
  bool announced_ = false;
  bool abort_ = false;
  bool carrier_ = true;
  size_t bytes_read_ = 0;
  XmodemCounts counts_;
  std::array<uint8_t, 1024> buffer_{};
  XmodemRequests requests_;
};

class XmodemReceiver {
 public:
  XmodemReceiver();

  // Sends the first "C".
  const XmodemRequests& Start();
  const XmodemRequests& OnByte(uint8_t byte);
  const XmodemRequests& OnNoByte(bool cancel = false);
  // The block asked for by write_data was written (ok false: a write error, which
  // abandons the transfer).
  const XmodemRequests& BlockWritten(bool ok);
  void SetCarrier(bool present) { carrier_ = present; }

  bool finished() const { return requests_.finished; }
  bool aborted() const { return abort_; }
  const XmodemCounts& counts() const { return counts_; }

 private:
  enum class State {
    kHeader,
    kCancel,
    kNumber,
    kComplement,
    kData,
    kSkip,
    kTrailerHigh,
    kTrailerLow,
    kWriting,
    kDrain,
    kAbortDrain,
    kDone
  };

  void CountError();
  void AcceptBlock();
  void RejectBlock();
  void AskAgain();
  void BeginAbort();
  void FinishAbort();
  void AwaitHeader();
  XmodemRequests& Fresh();

  State state_ = State::kHeader;
  bool start_phase_ = true;
  int start_retries_ = 0;
  bool block_complete_ = false;
  bool repeated_ = false;
  bool abort_ = false;
  bool carrier_ = true;
  size_t block_size_ = 128;
  uint8_t number_ = 0;
  size_t got_ = 0;  // bytes of the block read (data, or data and trailer when skipping)
  size_t skip_left_ = 0;
  uint8_t trailer_high_ = 0;
  XmodemCounts counts_;
  std::array<uint8_t, 1024> buffer_{};
  XmodemRequests requests_;
};

// The status-line text of CountError.
std::string ErrorCountText(int consecutive, int total);

}  // namespace qo::transfers
