// The exchange record byte for byte: the 6-byte reals, the field offsets, a round
// trip, and a record cut short or with length bytes beyond their fields.
#include "transfers/exchange_file.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "harness/session_harness.h"

namespace qo::transfers {
namespace {

TEST(Real48, KnownBytesAndRoundTrip) {
  const auto one = EncodeReal48(1);
  // The first byte is the exponent with a bias of 129, so 1 = 1.0 * 2^0 gives 129 and 1536 gives
  // 139. The last byte holds the sign in its top bit and the fraction below it: the half in 1.5 is
  // 0x40.
  EXPECT_EQ(one, (std::array<uint8_t, 6>{129, 0, 0, 0, 0, 0}));
  const auto size = EncodeReal48(1536);  // 1.5 * 2^10
  EXPECT_EQ(size, (std::array<uint8_t, 6>{139, 0, 0, 0, 0, 0x40}));
  EXPECT_EQ(EncodeReal48(0), (std::array<uint8_t, 6>{}));
  EXPECT_EQ(EncodeReal48(-2)[5] & 0x80, 0x80);
  // Exact equality is right here, because each value fits the 39 stored fraction bits; the
  // largest, 123456789012, needs 37 bits.
  for (double v : {1.0, 127.0, 128.0, 1025.0, 4194304.0, 4294967295.0, 123456789012.0, -3.5, 0.0}) {
    const auto bytes = EncodeReal48(v);
    EXPECT_EQ(DecodeReal48(bytes.data()), v) << v;
  }
}

TEST(ExchangeRecord, LayoutAndRoundTrip) {
  ExchangeRecord r;
  r.port = 2;
  r.protocol = kEngineZmodem;
  r.hardware_flow = true;
  r.fifo = false;
  r.rate = 115200;
  r.direction = 'S';
  r.count_before = 513;
  r.file_count = 2;
  r.entries = {{"GAME.ZIP", -1, 1536, true}, {"DOCS.TXT", 7, 1, true}};
  const std::string bytes = EncodeExchangeRecord(r);
  // The record is 16 header bytes, ten entries of 23, and a result of one length byte and 80
  // characters: 16 + 230 + 81 = 327. Counting from 0, entry n starts at 16 + 23 * n, hence the
  // offsets 39 and 62 below.
  ASSERT_EQ(bytes.size(), 327u);
  auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  EXPECT_EQ(at(0) | at(1), 0);
  EXPECT_EQ(at(2), 2);
  EXPECT_EQ(at(4), 6);
  EXPECT_EQ(at(5), 1);
  EXPECT_EQ(at(6), 0);
  EXPECT_EQ(at(7) | at(8) << 8 | at(9) << 16, 115200);
  EXPECT_EQ(at(11), 'S');
  // 513 is stored as the bytes 1 and 2; swapped they would read 258, so a wrong byte order shows.
  EXPECT_EQ(at(12) | at(13) << 8, 513);
  EXPECT_EQ(at(14), 2);
  EXPECT_EQ(bytes.substr(16, 9), std::string("\x08GAME.ZIP"));
  EXPECT_EQ(at(16 + 14), 0xFF);  // directory -1
  EXPECT_EQ(at(16 + 15), 0xFF);
  EXPECT_EQ(at(16 + 16), 139);
  EXPECT_EQ(at(16 + 22), 1);
  EXPECT_EQ(at(39 + 14), 7);
  EXPECT_EQ(bytes.substr(62, 246 - 62), std::string(246 - 62, '\0'));  // unused entries
  EXPECT_EQ(at(246), 0);                                              // empty result

  ExchangeRecord back;
  ASSERT_TRUE(DecodeExchangeRecord(bytes, &back));
  EXPECT_EQ(back.rate, 115200);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].name, "GAME.ZIP");
  EXPECT_EQ(back.entries[0].directory, -1);
  EXPECT_EQ(back.entries[0].size, 1536);
  EXPECT_EQ(back.entries[1].directory, 7);

  // A record one byte short is refused whole, while the overlong result length below is only cut
  // to its field.
  EXPECT_FALSE(DecodeExchangeRecord(bytes.substr(0, 326), &back));
  std::string spoiled = bytes;
  spoiled[246] = static_cast<char>(200);  // a result length beyond its 80 characters
  ASSERT_TRUE(DecodeExchangeRecord(spoiled, &back));
  EXPECT_EQ(back.result.size(), 80u);
}

TEST(ExchangeRecord, WrittenAndReadBackInDataPath) {
  test::SessionHarness h;
  h.session().connect_rate = 9600;
  ASSERT_TRUE(WriteExchangeFile('R', kEngineKermit, 4, 1, {{"UP.TXT", 0, 0, false}, {"TWO.TXT", 0, 0, false}}));
  const std::string bytes = h.dir().Read("QOXFR1.DAT");
  ASSERT_EQ(bytes.size(), 327u);
  EXPECT_EQ(bytes[11], 'R');
  EXPECT_EQ(bytes[14], 1);  // an upload always says one file
  EXPECT_EQ(bytes.substr(39, 8), std::string("\x07TWO.TXT"));
  // An empty string means a complete record whose result was not filled in; no value, as for the
  // short file below, means there was no readable record.
  EXPECT_EQ(ReadExchangeResult(), std::string());
  ExchangeRecord r;
  ASSERT_TRUE(DecodeExchangeRecord(bytes, &r));
  r.result = "Carrier lost";
  h.dir().Write("QOXFR1.DAT", EncodeExchangeRecord(r));
  EXPECT_EQ(ReadExchangeResult(), std::string("Carrier lost"));
  h.dir().Write("QOXFR1.DAT", "short");
  EXPECT_FALSE(ReadExchangeResult().has_value());
}

}  // namespace
}  // namespace qo::transfers
