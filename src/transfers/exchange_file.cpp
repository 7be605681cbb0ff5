// Encoding and decoding the exchange record and its 6-byte reals, and the file
// itself in DATAPATH.
#include "transfers/exchange_file.h"

#include <algorithm>
#include <cmath>

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/file_ops.h"
#include "store/byte_fields.h"
#include "support/path_names.h"

namespace qo::transfers {
namespace {

// The five fraction bytes hold 40 bits; the top one is the sign, which leaves 39.
constexpr double kFractionScale = 549755813888.0;  // 2^39

using store::GetI16;
using store::GetI32;
using store::GetText;
using store::PutI16;
using store::PutI32;
using store::PutText;

}  // namespace

// Splits the value with frexp and doubles the mantissa, so that the leading 1 is implied and only
// the part after it is stored. 1000 gives mantissa 0.9765625 and exponent 10, so the biased
// exponent is 138 and the fraction 0.953125 * 2^39: bytes 8A 00 00 00 00 7A. NaN is stored as 0.
std::array<uint8_t, 6> EncodeReal48(double value) {
  std::array<uint8_t, 6> out{};
  if (value == 0 || std::isnan(value)) return out;
  const bool negative = value < 0;
  int exponent2 = 0;
  const double mantissa = std::frexp(std::fabs(value), &exponent2);  // [0.5, 1)
  int biased = exponent2 + 128;                                      // value = 2^(exponent2 - 1) * (2 * mantissa)
  auto fraction = static_cast<uint64_t>(std::llround((2 * mantissa - 1) * kFractionScale));
  // A full 2^39 would spill into the sign bit, so the carry goes to the exponent. This must come
  // before the range checks, since it can move the exponent across either limit.
  if (fraction >= static_cast<uint64_t>(kFractionScale)) {  // rounded up to the next power of two
    fraction = 0;
    ++biased;
  }
  if (biased < 1) return out;  // too small: 0
  // Clamps to the largest magnitude; the sign is still applied below.
  if (biased > 255) {
    biased = 255;
    fraction = static_cast<uint64_t>(kFractionScale) - 1;
  }
  out[0] = static_cast<uint8_t>(biased);
  for (int i = 0; i < 5; ++i) out[static_cast<size_t>(1 + i)] = static_cast<uint8_t>((fraction >> (8 * i)) & 0xFF);
  if (negative) out[5] |= 0x80;
  return out;
}

double DecodeReal48(const uint8_t* bytes) {
  if (bytes[0] == 0) return 0;
  uint64_t fraction = 0;
  // Runs from byte 5 down to byte 1, so the sign bit lands at bit 39, where the mask below removes
  // it.
  for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | bytes[1 + i];
  fraction &= static_cast<uint64_t>(kFractionScale) - 1;
  const double value = std::ldexp(1.0 + static_cast<double>(fraction) / kFractionScale, bytes[0] - 129);
  return (bytes[5] & 0x80) ? -value : value;
}

// The zero-filled buffer supplies the reserved bytes and the unused entries, which the decoder
// recognises by their zero length byte.
std::string EncodeExchangeRecord(const ExchangeRecord& r) {
  std::string out(kExchangeRecordSize, '\0');
  auto* b = reinterpret_cast<uint8_t*>(out.data());
  PutI16(b + 2, r.port);
  out[4] = static_cast<char>(r.protocol);
  out[5] = r.hardware_flow ? 1 : 0;
  out[6] = r.fifo ? 1 : 0;
  PutI32(b + 7, r.rate);
  out[11] = r.direction;
  PutI16(b + 12, r.count_before);
  PutI16(b + 14, r.file_count);
  // Entries past the tenth are dropped, but file_count is stored as given. The tenth starts at 16
  // + 9 * 23 = 223 and ends at 246, where the result text begins.
  const size_t n = std::min<size_t>(r.entries.size(), kMaxTransferFiles);
  for (size_t i = 0; i < n; ++i) {
    const TransferFileEntry& e = r.entries[i];
    const size_t at = 16 + i * kTransferEntrySize;
    PutText(b + at, 12, e.name);
    PutI16(b + at + 14, e.directory);
    const std::array<uint8_t, 6> size = EncodeReal48(e.size);
    for (size_t k = 0; k < 6; ++k) b[at + 16 + k] = size[k];
    out[at + 22] = e.found ? 1 : 0;
  }
  PutText(b + 246, kResultCapacity, r.result);
  return out;
}

bool DecodeExchangeRecord(std::string_view bytes, ExchangeRecord* r) {
  if (bytes.size() != kExchangeRecordSize) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  *r = ExchangeRecord{};
  r->port = GetI16(p + 2);
  r->protocol = p[4];
  r->hardware_flow = p[5] != 0;
  r->fifo = p[6] != 0;
  r->rate = GetI32(p + 7);
  r->direction = static_cast<char>(p[11]);
  r->count_before = GetI16(p + 12);
  r->file_count = GetI16(p + 14);
  for (int i = 0; i < kMaxTransferFiles; ++i) {
    const uint8_t* e = p + 16 + static_cast<size_t>(i) * kTransferEntrySize;
    // Skipped slots leave no gap, so an index in entries need not equal the slot number;
    // file_count plays no part here.
    if (e[0] == 0) continue;  // an unused entry
    TransferFileEntry entry;
    (void)GetText(e, 12, entry.name);
    entry.directory = GetI16(e + 14);
    entry.size = DecodeReal48(e + 16);
    entry.found = e[22] != 0;
    r->entries.push_back(std::move(entry));
  }
  (void)GetText(p + 246, kResultCapacity, r->result);
  return true;
}

std::string ExchangeFilePath() {
  return support::DataPathName(std::string("QOXFR") + config::NodeChar(config::CurrentSettings()) + ".DAT");
}

std::string ExchangeFileShownName() {
  return config::CurrentSettings().data_path + "\\QOXFR" + config::NodeChar(config::CurrentSettings()) + ".DAT";
}

// The result stays empty, so writing the record also clears the text left by an earlier transfer.
bool WriteExchangeFile(char direction, uint8_t protocol, int16_t count_before, int16_t file_count,
                       const std::vector<TransferFileEntry>& entries) {
  const config::Settings& settings = config::CurrentSettings();
  ExchangeRecord r;
  r.port = settings.port;
  r.protocol = protocol;
  r.hardware_flow = settings.hw_flow_ctl;
  r.fifo = settings.enable_fifo;
  r.rate = call::CurrentSession().connect_rate;
  r.direction = direction;
  r.count_before = count_before;
  r.file_count = file_count;
  r.entries = entries;
  return platform::WriteWholeFile(ExchangeFilePath(), EncodeExchangeRecord(r)) == 0;
}

std::optional<std::string> ReadExchangeResult() {
  std::string bytes;
  // A longer file is accepted and cut to its first 327 bytes, because the decoder insists on the
  // exact size. A whole record without result text returns an empty string, not nullopt.
  if (platform::ReadWholeFile(ExchangeFilePath(), &bytes) != 0 || bytes.size() < kExchangeRecordSize) return {};
  ExchangeRecord r;
  if (!DecodeExchangeRecord(std::string_view(bytes).substr(0, kExchangeRecordSize), &r)) return {};
  return r.result;
}

}  // namespace qo::transfers
