// Fuzz target: any bytes decode without a crash into a record that fits its fields
// (at most 25 lines of 80, names of 25), and that record encodes to bytes that decode
// to the same record with the same key texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "messages/message_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qo::messages;
  MessageRecord first;
  (void)DecodeMessageRecord(std::span<const uint8_t>(data, size), first);  // any length
  // The input laid over a whole record, so every input reaches the field decoders.
  MessageBytes raw{};
  for (size_t i = 0; i < size && i < raw.size(); ++i) raw[i] = data[i];
  first = MessageRecord{};
  if (DecodeMessageRecord(raw, first) == MessageDecode::kWrongSize) std::abort();
  if (first.line_count < 0 || first.line_count > kMessageLines) std::abort();
  if (first.to.size() > kMessageNameCapacity || first.received.size() > kReceivedCapacity) std::abort();
  for (const std::string& line : first.lines)
    if (line.size() > kMessageLineCapacity) std::abort();
  const MessageBytes bytes = EncodeMessageRecord(first);
  MessageRecord second;
  if (DecodeMessageRecord(bytes, second) != MessageDecode::kOk) std::abort();
  if (!(first == second)) std::abort();
  for (int key = 1; key <= kMessageKeyCount; ++key) {
    if (MessageKey(first, key) != MessageKey(second, key)) std::abort();
    if (MessageKeyFromBytes(bytes, key) != MessageKey(first, key)) std::abort();
  }
  return 0;
}
