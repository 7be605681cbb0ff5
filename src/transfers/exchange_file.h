// The exchange file QOXFRn.DAT in DATAPATH: the one 327-byte record the node and
// the external transfer engine hand each other (what to transfer, how the line is
// set, and the engine's result text), with the 6-byte floating-point file sizes.
// Shared by the node and the engine program (tools/qoxfr), so both read one layout.
//
// Record (all integers little-endian):
//   OFFSET SIZE DESCRIPTION
//        0    2 reserved, 0
//        2    2 serial port number 1..4 (PORT)
//        4    1 protocol code: 1 Xmodem, 2 Xmodem-1K, 3 Xmodem-1KG, 4 Ymodem batch,
//               5 Ymodem-G batch, 6 Zmodem, 7 Kermit, 8 ASCII
//        5    1 1 when hardware flow control is on
//        6    1 1 when the 16550A FIFO is used
//        7    4 connection rate of the call, bits per second (signed)
//       11    1 direction: 'S' the node sends (download), 'R' the node receives
//       12    2 the caller's DOWNLOADS (S) or UPLOADS (R) count before the transfer
//       14    2 number of files (an upload always writes 1)
//       16  230 ten file entries of 23 bytes; unused ones all zero
//      246   81 result text: length byte and up to 80 characters (the engine's)
//
// File entry:
//        0   13 name: length byte and up to 12 characters, upper case
//       13    1 unused, 0
//       14    2 directory: -1 the directory current when the download began,
//               1..50 a directory-table entry, 0 for upload entries
//       16    6 size in bytes, 6-byte real: byte 0 the exponent biased by 129 (0 is
//               the value 0), bytes 1..5 a 39-bit fraction, least significant byte
//               first, sign in the top bit of byte 5;
//               value = 2^(exponent - 129) * (1 + fraction / 2^39)
//       22    1 1 when the entry was found on disk, 0 for a typed name
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qo::transfers {

inline constexpr size_t kExchangeRecordSize = 327;
inline constexpr size_t kTransferEntrySize = 23;
inline constexpr int kMaxTransferFiles = 10;
inline constexpr size_t kResultCapacity = 80;

// Protocol codes of the exchange record.
enum EngineProtocol : uint8_t {
  kEngineXmodem = 1,
  kEngineXmodem1K = 2,
  kEngineXmodem1KG = 3,
  kEngineYmodem = 4,
  kEngineYmodemG = 5,
  kEngineZmodem = 6,
  kEngineKermit = 7,
  kEngineAscii = 8,
};

struct TransferFileEntry {
  std::string name;       // at most 12 characters, upper case
  int16_t directory = 0;  // -1, 1..50, or 0 for an upload entry
  double size = 0;        // bytes
  bool found = false;     // found on disk (download)
};

struct ExchangeRecord {
  int16_t port = 1;
  uint8_t protocol = 0;
  bool hardware_flow = false;
  bool fifo = false;
  int32_t rate = 0;
  char direction = 'S';
  int16_t count_before = 0;
  int16_t file_count = 0;
  std::vector<TransferFileEntry> entries;  // at most 10 are stored
  std::string result;                      // at most 80 characters are stored
};

// The 6-byte real of `value` (0 for 0; values beyond its range are clamped).
std::array<uint8_t, 6> EncodeReal48(double value);
double DecodeReal48(const uint8_t* bytes);

std::string EncodeExchangeRecord(const ExchangeRecord& record);
// False unless `bytes` holds exactly one record; length bytes beyond their field's
// capacity are cut to it.
[[nodiscard]] bool DecodeExchangeRecord(std::string_view bytes, ExchangeRecord* record);

// DATAPATH + "QOXFR" + node character + ".DAT".
std::string ExchangeFilePath();
// The same as the caller is told it: DATAPATH as configured, "\", QOXFRn.DAT.
std::string ExchangeFileShownName();

// Fills the record from the settings and the session (port, flow control, FIFO,
// the call's rate), with the given direction, protocol, count before, file count
// and entries, and writes it in one piece. True when the whole record was written.
[[nodiscard]] bool WriteExchangeFile(char direction, uint8_t protocol, int16_t count_before, int16_t file_count,
                                     const std::vector<TransferFileEntry>& entries);
// The result text of the record in the exchange file; nothing when a whole record
// cannot be read.
std::optional<std::string> ReadExchangeResult();

}  // namespace qo::transfers
