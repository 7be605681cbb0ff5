// The telnet decoder on its own: a table of broken, cut-off and hostile inputs,
// each fed in pieces as the network might cut it, and what reaches the node.
#include <gtest/gtest.h>

#include <libtelnet.h>

#include <string>
#include <vector>

#include "platform/telnet_codec.h"

namespace qo::platform {
namespace {

using namespace std::string_literals;

// Feeds the decoder one network read at a time and joins what comes out, so a test can cut its
// input anywhere and compare only the final data. The codec carries its state from piece to piece
// and from call to call, which lets a test switch on binary first and send the real input later.
// Replies go to the caller's wire string when one is given and are otherwise set aside. The tests
// cover malformed input, the reported window and terminal, the limit on replies, and a round trip
// through the encoder.
std::string Decode(TelnetCodec& codec, const std::vector<std::string>& pieces, std::string* wire = nullptr) {
  std::string data, ignored;
  for (const std::string& piece : pieces) {
    // One byte of room beyond the input: an IAC held back from the previous piece can come out
    // with the next byte, so "A" alone may yield FF 41.
    std::vector<uint8_t> out(piece.size() + 1);
    const size_t n = codec.Decode(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), out.data(),
                                  wire ? wire : &ignored);
    EXPECT_LE(n, piece.size() + 1);
    data.append(reinterpret_cast<char*>(out.data()), n);
  }
  return data;
}

// The client agreeing to send in binary, as the first thing it says.
const std::string kWillBinary = "\xff\xfb\x00"s;

// The binary field decides whether the client agrees to BINARY before the pieces are fed, which
// changes how CR is treated.
struct Case {
  const char* name;
  bool binary;
  std::vector<std::string> pieces;
  std::string expected;
};

TEST(TelnetCodec, DecodesBrokenAndHostileInputWithoutLosingData) {
  // Literals are split after some hex escapes because the escape would swallow a following hex
  // digit, and the s suffix keeps embedded zero bytes.
  const std::vector<Case> cases = {
      {"doubled IAC split across reads", true, {"ab\xff", "\xff" "cd"}, "ab\xff" "cd"},
      {"negotiation split byte by byte", false, {"\xff", "\xfb", "\x03", "x"}, "x"},
      {"unknown options are refused, data kept", false, {"a\xff\xfd\xc8" "b\xff\xfb\xc9" "c"}, "abc"},
      {"commands without data are ignored", false, {"a\xff\xf1\xff\xf9\xff\xf6\xff\xf0" "b"}, "ab"},
      {"lone IAC before a plain byte is data", true, {"\xff" "A"}, "\xff" "A"},
      {"lone IAC at a read's end, plain byte in the next", true, {"\xff", "A"}, "\xff" "A"},
      {"NAWS without IAC SE ends after its four bytes", false, {"\xff\xfa\x1f\x00\x64\x00\x28"s, "hello"}, "hello"},
      {"sub-negotiation cut off by a command", false, {"\xff\xfa\x18\x00"s "AN", "\xff\xfb\x01" "hi"}, "hi"},
      {"compression request is not obeyed", false, {"\xff\xfa\x56\xff\xf0" "data\xff\xff"}, "data\xff"},
      {"unknown long sub-negotiation gives up", false,
       {"\xff\xfa\xc8" + std::string(256, 'z') + "tail"}, "tail"},
      {"IAC at the very end waits for its partner", true, {"x\xff"}, "x"},
      {"Enter as CR LF and CR NUL", false, {"a\r\nb\r"s + '\0' + "c\r", "\n", "d"}, "a\rb\rc\rd"},
      {"CR CR LF is two CRs", false, {"\r\r\n"}, "\r\r"},
      {"IAC IAC after CR is data", false, {"\r\xff\xff"}, "\r\xff"},
      {"binary keeps CR NUL and CR LF", true, {"\r"s + '\0' + "\r\n"}, "\r"s + '\0' + "\r\n"},
      {"IAC SE inside content ends the NAWS", false, {"\xff\xfa\x1f\x00\xff\xff\x00\x18\xff\xf0"s "ok"}, "ok"},
  };
  for (const Case& c : cases) {
    TelnetCodec codec;
    std::string wire;
    codec.Start(&wire);
    if (c.binary) Decode(codec, {kWillBinary});
    // Checked for the text cases too: Start by itself must not turn on binary input.
    EXPECT_EQ(codec.binary_in(), c.binary) << c.name;
    EXPECT_EQ(Decode(codec, c.pieces), c.expected) << c.name;
  }
}

TEST(TelnetCodec, ReadsWindowSizeAndTerminalType) {
  TelnetCodec codec;
  std::string wire;
  codec.Start(&wire);
  // Drops what Start wrote, so the next comparison sees only the reply to WILL TTYPE.
  wire.clear();
  Decode(codec, {"\xff\xfb\x18"}, &wire);  // WILL TTYPE: the node asks for the name
  EXPECT_EQ(wire, "\xff\xfa\x18\x01\xff\xf0");
  // The name has an escape byte in its middle, which must vanish. The window bytes 00 84 and 00 32
  // are 132 and 50.
  Decode(codec, {"\xff\xfa\x18\x00"s "xterm-\x1b" "256color\xff\xf0", "\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0"s});
  EXPECT_EQ(codec.terminal(), "xterm-256color");  // control bytes never reach a screen or log
  EXPECT_EQ(codec.window().columns, 132);
  EXPECT_EQ(codec.window().rows, 50);
  Decode(codec, {"\xff\xfa\x1f\x00\x00\x00\x00\xff\xf0"s});  // 0 x 0: size not known, keep the last
  EXPECT_EQ(codec.window().columns, 132);
}

TEST(TelnetCodec, AnswersToAFloodAreBounded) {
  TelnetCodec codec;
  std::string wire;
  std::string flood;
  // Nine bytes a round, 450000 in all, passed as a single piece so that the limit is tested within
  // one Decode call.
  for (int i = 0; i < 50000; ++i) flood += "\xff\xfd\xc8\xff\xfb\x18\xff\xfc\x18";  // DO 200, WILL/WONT TTYPE
  EXPECT_EQ(Decode(codec, {flood + "end"}, &wire), "end");
  EXPECT_LE(wire.size(), TelnetCodec::kReplyLimit + 16);
  // Some replies must still go out; staying under the limit by never answering would not pass.
  EXPECT_GT(wire.size(), 0u);
}

TEST(TelnetCodec, EncodeDoublesIacAndDecodeUndoesIt) {
  TelnetCodec node, client;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string wire;
  node.Encode(reinterpret_cast<const uint8_t*>(all.data()), all.size(), &wire);
  // 256 values plus one extra byte for the doubled 255; the CR in the sequence gains no padding.
  EXPECT_EQ(wire.size(), 257u);
  EXPECT_EQ(wire.substr(254), "\xfe\xff\xff");
  Decode(client, {kWillBinary});
  EXPECT_EQ(Decode(client, {wire}), all);
}

}  // namespace
}  // namespace qo::platform
