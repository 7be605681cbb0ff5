// Fuzz target: any bytes decode without a crash, and a decoded record encodes to
// bytes that decode to the same record with the same key texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "call/caller_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qo::call;
  CallerRecord first;
  (void)DecodeCallerRecord(std::span<const uint8_t>(data, size), first);  // any length
  // The input laid over a whole record, so every input reaches the field decoders.
  CallerBytes raw{};
  for (size_t i = 0; i < size && i < raw.size(); ++i) raw[i] = data[i];
  first = CallerRecord{};
  if (DecodeCallerRecord(raw, first) == DecodeCode::kWrongSize) std::abort();
  const CallerBytes bytes = EncodeCallerRecord(first);
  CallerRecord second;
  if (DecodeCallerRecord(bytes, second) != DecodeCode::kOk) std::abort();
  if (!(first == second)) std::abort();
  for (int key = 1; key <= kCallerKeyCount; ++key)
    if (CallerKeyText(first, key) != CallerKeyText(second, key)) std::abort();
  (void)NameKeyFromTyped(first.name);
  return 0;
}
