// Fuzzes the telnet decoder with whatever a caller could send, cut into pieces as
// the network might cut it: no crash, never more than one data byte more out than in, answers
// bounded; and data escaped by the encoder always comes back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qo::platform::TelnetCodec;
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  ++data;
  --size;

  TelnetCodec codec;
  std::string wire;
  codec.Start(&wire);
  std::vector<uint8_t> out(piece + 1);
  for (size_t at = 0; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    const size_t got = codec.Decode(data + at, n, out.data(), &wire);
    if (got > n + 1) abort();
    if (wire.size() > TelnetCodec::kReplyLimit + 64) abort();
    if (wire.size() > TelnetCodec::kReplyLimit / 2) wire.clear();  // the line sends them
  }
  if (codec.terminal().size() > 40) abort();

  TelnetCodec sender, receiver;
  std::string ignored;
  const uint8_t will_binary[3] = {255, 251, 0};
  uint8_t scratch[3];
  receiver.Decode(will_binary, sizeof will_binary, scratch, &ignored);
  std::string encoded;
  sender.Encode(data, size, &encoded);
  std::vector<uint8_t> decoded(encoded.size() + 1);
  const size_t got = receiver.Decode(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(),
                                     decoded.data(), &ignored);
  if (got != size || !std::equal(data, data + size, decoded.begin())) abort();
  return 0;
}
