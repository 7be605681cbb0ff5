// Fuzzes the telnet decoder with whatever a caller could send, cut into pieces as
// the network might cut it: no crash, never more than one data byte more out than in, answers
// bounded; data escaped by the encoder always comes back unchanged; and data mixed
// with well-formed commands of any option (negotiations, sub-negotiations, NOP and
// the like) comes out whole, without a byte lost or added.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/telnet_codec.h"

namespace {

// The longest sub-negotiation content the decoder takes for an option before it
// counts the sub-negotiation as cut off (NAWS, TTYPE, COM-PORT-OPTION, others).
size_t ContentLimit(uint8_t option) {
  if (option == 31) return 4;
  if (option == 24) return 41;
  if (option == 44) return 64;
  return 256;
}

// Builds from the input a stream of data bytes and whole commands, and the data
// bytes alone; then decodes the stream in pieces and wants exactly that data.
void CheckDataAmongCommands(const uint8_t* in, size_t size) {
  using qo::platform::TelnetCodec;
  std::string stream("\xff\xfb\x00", 3);  // WILL BINARY: every data byte passes as it is
  std::string expected;
  size_t i = 1;
  auto next = [&]() -> uint8_t { return i < size ? in[i++] : 0; };
  while (i < size) {
    const uint8_t op = next();
    switch (op % 4) {
      case 0: {
        const uint8_t b = next();
        stream.push_back(static_cast<char>(b));
        if (b == 255) stream.push_back(static_cast<char>(b));
        expected.push_back(static_cast<char>(b));
        break;
      }
      case 1: {
        const uint8_t command = static_cast<uint8_t>(251 + next() % 4);
        uint8_t option = next();
        if (command == 252 && option == 0) option = 1;  // WONT BINARY would change the data
        stream += {'\xff', static_cast<char>(command), static_cast<char>(option)};
        break;
      }
      case 2:
        stream += {'\xff', static_cast<char>(239 + next() % 11)};  // EOR, SE, NOP ... GA
        break;
      default: {
        const uint8_t option = next();
        const size_t length = next() % (ContentLimit(option) + 1);
        stream += {'\xff', '\xfa', static_cast<char>(option)};
        for (size_t k = 0; k < length; ++k) {
          const uint8_t b = next();
          stream.push_back(static_cast<char>(b));
          if (b == 255) stream.push_back(static_cast<char>(b));
        }
        stream += "\xff\xf0";
        break;
      }
    }
  }
  const size_t piece = 1 + (size > 0 ? in[0] % 23 : 0);
  TelnetCodec codec;
  std::string wire, decoded;
  std::vector<uint8_t> out(piece + 1);
  for (size_t at = 0; at < stream.size(); at += piece) {
    const size_t n = std::min(piece, stream.size() - at);
    const size_t got = codec.Decode(reinterpret_cast<const uint8_t*>(stream.data()) + at, n, out.data(), &wire);
    decoded.append(reinterpret_cast<const char*>(out.data()), got);
    wire.clear();
  }
  if (decoded != expected) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using qo::platform::TelnetCodec;
  CheckDataAmongCommands(data, size);
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 17;
  // The top bit picks the side: the node's telnet server, or the client of a remote
  // serial port reading com-port notifications.
  const auto role = data[0] & 0x80 ? qo::platform::TelnetRole::kComPortClient : qo::platform::TelnetRole::kServer;
  ++data;
  --size;

  TelnetCodec codec(role);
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
  if (role == qo::platform::TelnetRole::kServer && (codec.has_modem_state() || codec.TakeRingEdges() != 0)) abort();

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
