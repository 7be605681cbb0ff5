// Fuzzes the key decoder: any bytes at any times give well-formed PC keys (every 0
// is followed by a scan code) and a bounded held sequence.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qo::platform::KeyDecoder decoder;
  std::string keys;
  int64_t now = 0;
  size_t i = 0;
  while (i < size) {
    // The first byte of each chunk says how long it is and how much time passed.
    const size_t len = data[i] & 0x0F;
    now += (data[i] >> 4) * 10;
    ++i;
    const size_t take = len < size - i ? len : size - i;
    qo::platform::DecodeKeys(decoder, std::string_view(reinterpret_cast<const char*>(data + i), take), now, keys);
    i += take;
    if (decoder.held.size() > 64) abort();
  }
  qo::platform::ExpireKeys(decoder, now + qo::platform::kEscapeTimeoutMs, keys);
  if (!decoder.held.empty()) abort();
  for (size_t k = 0; k < keys.size(); ++k)
    if (keys[k] == '\0' && ++k >= keys.size()) abort();
  return 0;
}
