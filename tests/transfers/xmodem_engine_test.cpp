// The XMODEM machines without a line: the block checks, a sender and a receiver
// wired to each other for every size that matters, and each side against a
// scripted far end for start requests, time-outs, repeats, bad blocks and aborts.
#include "transfers/xmodem_engine.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qo::transfers {
namespace {

// Drives the protocol machines purely through calls, with no clock and no port: silence is a call
// to OnNoByte and a dropped line is SetCarrier(false). Each call returns a request saying what to
// send, whether a block is to be read or written, and whether the transfer is finished; the test
// acts as the caller that carries it out. A read request is answered with BlockRead and a write
// request with BlockWritten. BackToBack joins both machines through two byte queues, while Block
// and Feed play a far sender for the receiver tests.
std::string Bytes(const uint8_t* d, size_t n) { return std::string(reinterpret_cast<const char*>(d), n); }
// Only a view into the string, so the string has to outlive every use of the pointer.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(BlockChecks, CrcAndChecksum) {
  const std::string digits = "123456789";
  // 0x31C3 is the published check value of this CRC (polynomial 0x1021, initial value 0) for these
  // nine digits.
  EXPECT_EQ(Crc16Xmodem(U(digits), digits.size()), 0x31C3);
  EXPECT_EQ(Crc16Xmodem(U(digits), 0), 0);
  // Computed in two pieces it is the same.
  EXPECT_EQ(Crc16Xmodem(U(digits) + 4, 5, Crc16Xmodem(U(digits), 4)), 0x31C3);
  const std::string sub(128, '\x1a');
  // 128 * 26 is 3328, or 0xD00, so the expected low byte is 0: the sum wraps rather than
  // saturates.
  EXPECT_EQ(Checksum8(U(sub), sub.size()), static_cast<uint8_t>(128 * 26));
  EXPECT_EQ(Checksum8(U(digits), digits.size()), static_cast<uint8_t>(0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39));
}

// Runs a sender and a receiver against each other; returns the received file.
std::string BackToBack(XmodemMode mode, const std::string& file, bool* aborted) {
  XmodemSender s(mode);
  XmodemReceiver r;
  std::string to_receiver, to_sender, received;
  size_t file_pos = 0;
  const XmodemRequests* rs = &s.Start();
  const XmodemRequests* rr = &r.Start();
  // The receiver speaks first: without its start request in the queue the sender would hold its
  // first block and neither side could move.
  to_sender += rr->send;
  // One pass performs one action and starts over, the sender going first. The guard ends an
  // exchange that keeps moving without finishing.
  for (int guard = 0; guard < 10'000'000 && !(s.finished() && r.finished()); ++guard) {
    if (!s.finished()) {
      if (rs->read_block) {
        // At the end of the file n becomes 0, which tells the sender to send EOT. With 130 bytes
        // and 128-byte blocks the reads are 128, 2 and 0.
        const size_t n = std::min(s.block_size(), file.size() - file_pos);
        rs = &s.BlockRead(U(file) + file_pos, n, true);
        file_pos += n;
        to_receiver += rs->send;
        continue;
      }
      if (!to_sender.empty()) {
        const uint8_t b = static_cast<uint8_t>(to_sender[0]);
        to_sender.erase(0, 1);
        rs = &s.OnByte(b);
        to_receiver += rs->send;
        continue;
      }
    }
    if (!r.finished()) {
      if (rr->write_data) {
        received += Bytes(rr->write_data, rr->write_size);
        rr = &r.BlockWritten(true);
        to_sender += rr->send;
        continue;
      }
      if (!to_receiver.empty()) {
        const uint8_t b = static_cast<uint8_t>(to_receiver[0]);
        to_receiver.erase(0, 1);
        rr = &r.OnByte(b);
        to_sender += rr->send;
        continue;
      }
    }
    // Reached when neither side has a request to serve or a byte to take. No time-outs are
    // simulated here, so nothing could ever wake them.
    ADD_FAILURE() << "both sides wait";
    break;
  }
  *aborted = s.aborted() || r.aborted();
  return received;
}

TEST(XmodemMachines, EverySizeArrivesPaddedToWholeBlocks) {
  for (XmodemMode mode : {XmodemMode::kXmodem, XmodemMode::kXmodem1K, XmodemMode::kXmodem1KG}) {
    // 70,000 bytes make 547 blocks of 128, so the one-byte block number also wraps in the modes
    // with short blocks.
    for (size_t size : {0, 1, 127, 128, 129, 130, 1024, 1025, 70'000}) {
      std::string file;
      // i * 7 alone repeats every 256 bytes and would make all 1024-byte blocks alike; i / 251
      // shifts the pattern, so a block in the wrong place shows.
      for (size_t i = 0; i < size; ++i) file.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
      bool aborted = true;
      const std::string got = BackToBack(mode, file, &aborted);
      const size_t block = mode == XmodemMode::kXmodem1K ? 1024 : 128;
      // Rounds up to whole blocks: 129 becomes 256 with 128-byte blocks, and 0 stays 0, as an
      // empty file sends no block.
      const size_t padded = (size + block - 1) / block * block;
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + " size " + std::to_string(size));
      EXPECT_FALSE(aborted);
      // Must stop the test on a mismatch, since substr(size) throws when got is shorter than size.
      ASSERT_EQ(got.size(), padded);
      EXPECT_EQ(got.substr(0, size), file);
      EXPECT_EQ(got.substr(size), std::string(padded - size, '\x1a'));
    }
  }
}

TEST(XmodemSender, StartRequestChoosesTrailerAndOtherBytesAreIgnored) {
  const std::string data(130, 'x');
  for (uint8_t start : {kNak, kCrcRequest}) {
    XmodemSender s(XmodemMode::kXmodem);
    s.Start();
    EXPECT_EQ(s.BlockRead(U(data), 128, true).wait_units, kLongWait);
    const XmodemRequests& ignored = s.OnByte('G');
    EXPECT_TRUE(ignored.send.empty());
    EXPECT_EQ(ignored.wait_units, kLongWait);
    const XmodemRequests& first = s.OnByte(start);
    EXPECT_TRUE(first.flush_input);
    // Three header bytes and 128 data bytes, then one checksum byte or two CRC bytes, high byte
    // first.
    ASSERT_EQ(first.send.size(), start == kNak ? 132u : 133u);
    EXPECT_EQ(first.send.substr(0, 3), std::string("\x01\x01\xfe", 3));
    // Both texts are filled to 50 columns before the line end: 18 + 32 and 13 + 37.
    EXPECT_EQ(first.local_text, std::string(start == kNak ? "CheckSum Requested" : "CRC Requested").append(start == kNak ? 32 : 37, ' ') + "\r\n");
    if (start == kCrcRequest) {
      const uint16_t crc = Crc16Xmodem(U(data), 128);
      EXPECT_EQ(static_cast<uint8_t>(first.send[131]), crc >> 8);
      EXPECT_EQ(static_cast<uint8_t>(first.send[132]), crc & 0xFF);
    } else {
      EXPECT_EQ(static_cast<uint8_t>(first.send[131]), Checksum8(U(data), 128));
    }
    // The last block: 2 data bytes and 126 SUB.
    EXPECT_TRUE(s.OnByte(kAck).read_block);
    const XmodemRequests& second = s.BlockRead(U(data) + 128, 2, true);
    EXPECT_EQ(second.send.substr(3, 128), "xx" + std::string(126, '\x1a'));
    EXPECT_TRUE(s.OnByte(kAck).read_block);
    EXPECT_EQ(s.BlockRead(nullptr, 0, true).send, "\x04");
    // Sending EOT does not end the transfer; only its ACK does.
    EXPECT_TRUE(s.OnByte(kAck).finished);
    EXPECT_FALSE(s.aborted());
  }
}

TEST(XmodemSender, EmptyFileSendsEotAtOnce) {
  XmodemSender s(XmodemMode::kXmodem1K);
  s.Start();
  s.BlockRead(nullptr, 0, true);
  EXPECT_EQ(s.OnByte(kCrcRequest).send, "\x04");
  EXPECT_EQ(s.OnNoByte().send, "\x04");  // no answer: EOT again
  EXPECT_TRUE(s.OnByte(kAck).finished);
  EXPECT_FALSE(s.aborted());
}

TEST(XmodemSender, FourteenTimeOutsAreToleratedTheFifteenthAborts) {
  XmodemSender s(XmodemMode::kXmodem);
  s.Start();
  s.BlockRead(U(std::string("abc")), 3, true);
  for (int i = 1; i <= 14; ++i) {
    const XmodemRequests& r = s.OnNoByte();
    ASSERT_FALSE(r.finished) << i;
    // Both arguments are i because no acknowledged block comes between the failures.
    EXPECT_EQ(r.status.at(0).text, ErrorCountText(i, i));
  }
  const XmodemRequests& last = s.OnNoByte();
  EXPECT_TRUE(last.finished);
  EXPECT_TRUE(s.aborted());
  EXPECT_EQ(last.send, std::string(10, '\x18') + std::string(10, '\x08'));
}

TEST(XmodemSender, NakResendsTimeOutResynchronisesCanAborts) {
  const std::string data(128, 'q');
  XmodemSender s(XmodemMode::kXmodem);
  s.Start();
  s.BlockRead(U(data), 128, true);
  // The first NAK is the start request that picks the checksum; the next one refuses the block and
  // has it repeated.
  const std::string block = s.OnByte(kNak).send;
  EXPECT_EQ(s.OnByte(kNak).send, block);
  // A time-out waits for a new start request, then sends the block again.
  EXPECT_TRUE(s.OnNoByte().send.empty());
  EXPECT_TRUE(s.OnByte('x').send.empty());
  const XmodemRequests& again = s.OnByte(kNak);
  EXPECT_EQ(again.send, block);
  EXPECT_EQ(again.status.at(0).text, "Block = 1 Re-Sent");
  // Errors are counted until a block is acknowledged.
  EXPECT_EQ(s.counts().consecutive_errors, 1);
  // For the sender a single CAN is enough.
  EXPECT_TRUE(s.OnByte(kCan).finished);
  EXPECT_TRUE(s.aborted());
}

TEST(XmodemSender, LostCarrierAndReadErrorAbort) {
  XmodemSender s(XmodemMode::kXmodem);
  s.Start();
  s.BlockRead(U(std::string("a")), 1, true);
  s.OnByte(kNak);
  s.SetCarrier(false);
  const XmodemRequests& r = s.OnNoByte();
  EXPECT_TRUE(r.finished);
  EXPECT_TRUE(r.send.empty());  // nobody to send the CANs to
  EXPECT_TRUE(s.aborted());

  XmodemSender t(XmodemMode::kXmodem);
  t.Start();
  // The false marks a failed read. Zero bytes with true would mean end of file and lead to EOT
  // instead.
  EXPECT_TRUE(t.BlockRead(nullptr, 0, false).finished);
  EXPECT_TRUE(t.aborted());
}

// A block as a sender puts it on the line, optionally spoiled.
std::string Block(uint8_t number, const std::string& data, bool bad_crc = false) {
  std::string b;
  // Data must be exactly 128 or 1024 bytes, because nothing is padded here and any other size
  // would go out under SOH.
  b.push_back(static_cast<char>(data.size() == 1024 ? kStx : kSoh));
  b.push_back(static_cast<char>(number));
  b.push_back(static_cast<char>(255 - number));
  b += data;
  uint16_t crc = Crc16Xmodem(U(data), data.size());
  // Flipping one bit guarantees a mismatch while header and length stay right, so only the CRC
  // check can refuse the block.
  if (bad_crc) crc ^= 1;
  b.push_back(static_cast<char>(crc >> 8));
  b.push_back(static_cast<char>(crc & 0xFF));
  return b;
}

struct Fed {
  std::string sent;
  std::string written;
};

// Feeds `bytes` to the receiver, writing blocks as asked; what it sent and wrote.
Fed Feed(XmodemReceiver& r, const std::string& bytes) {
  Fed f;
  for (char c : bytes) {
    const XmodemRequests* q = &r.OnByte(static_cast<uint8_t>(c));
    f.sent += q->send;
    if (q->write_data) {
      f.written += Bytes(q->write_data, q->write_size);
      // Always reports a successful write, so a test of a failing disk has to feed its bytes
      // itself.
      f.sent += r.BlockWritten(true).send;
    }
  }
  return f;
}

TEST(XmodemReceiver, StartRequestsThenNakAndFifteenTimeOutsAbort) {
  XmodemReceiver r;
  EXPECT_EQ(r.Start().send, "C");
  std::string asked;
  for (int i = 1; i <= 14; ++i) {
    r.OnNoByte();                  // no header: counted, then the line is drained
    asked += r.OnNoByte().send;    // the drain's own time-out
  }
  // The first three failures repeat the CRC request, and the other eleven send NAK, which asks a
  // sender for checksums.
  EXPECT_EQ(asked, "CCC" + std::string(11, '\x15'));
  EXPECT_FALSE(r.finished());
  r.OnNoByte();
  const XmodemRequests& end = r.OnNoByte();  // the abort's drain
  EXPECT_TRUE(end.finished);
  EXPECT_TRUE(r.aborted());
  EXPECT_EQ(end.send, std::string(10, '\x18') + std::string(10, '\x08'));
  EXPECT_EQ(end.local_text, "\r\n\r\nPartial File Deleted.\r\n");
}

TEST(XmodemReceiver, MixedBlockSizesRepeatsAndEot) {
  XmodemReceiver r;
  r.Start();
  const std::string a(128, 'a'), b(1024, 'b');
  Fed f = Feed(r, Block(1, a) + Block(2, b) + Block(2, b) + "\x04");
  // One ACK for each of the three blocks and one for EOT; the "C" from Start is not collected by
  // Feed.
  EXPECT_EQ(f.sent, "\x06\x06\x06\x06");
  EXPECT_EQ(f.written, a + b);  // the repeat is acknowledged, not written again
  EXPECT_TRUE(r.finished());
  EXPECT_FALSE(r.aborted());
}

TEST(XmodemReceiver, BlockNumbersWrapAfter255) {
  XmodemReceiver r;
  r.Start();
  std::string line;
  // Block 256 travels as number 0 and block 257 as 1, with the same contents as the first block.
  // It must still count as new, because only the block just before can be a repeat.
  for (int n = 1; n <= 257; ++n) line += Block(static_cast<uint8_t>(n), std::string(128, static_cast<char>(n)));
  const Fed f = Feed(r, line + "\x04");
  EXPECT_EQ(f.written.size(), 257u * 128);
  EXPECT_EQ(r.counts().block_number, 257);
  EXPECT_FALSE(r.aborted());
}

TEST(XmodemReceiver, BadCrcIsRefusedAndTheBlockTakenAgain) {
  XmodemReceiver r;
  r.Start();
  const std::string a(128, 'z');
  Fed f = Feed(r, Block(1, a, true));
  EXPECT_EQ(f.sent, "\x15");  // read through its trailer: no drain, NAK at once
  EXPECT_EQ(r.counts().consecutive_errors, 1);
  f = Feed(r, Block(1, a) + "\x04");
  EXPECT_EQ(f.written, a);
  EXPECT_TRUE(r.finished());
}

TEST(XmodemReceiver, OutOfSequenceAndDoubleCanAbort) {
  // After block 1, number 3 is neither the expected 2 nor a repeat of 1, so a block is missing and
  // cannot be recovered.
  for (const std::string& bad : {Block(1, std::string(128, 'a')) + Block(3, std::string(128, 'c')),
                                 std::string("\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18")}) {
    XmodemReceiver r;
    r.Start();
    Feed(r, bad);
    // An abort first drains the line; this silence ends the drain and lets the machine finish.
    const XmodemRequests& end = r.OnNoByte();
    EXPECT_TRUE(end.finished);
    EXPECT_TRUE(r.aborted());
  }
}

TEST(XmodemReceiver, WriteErrorAndLostCarrierAbort) {
  XmodemReceiver r;
  r.Start();
  const std::string block = Block(1, std::string(128, 'w'));
  const XmodemRequests* q = nullptr;
  for (char c : block) q = &r.OnByte(static_cast<uint8_t>(c));
  ASSERT_NE(q->write_data, nullptr);
  r.BlockWritten(false);
  EXPECT_TRUE(r.OnNoByte().finished);
  EXPECT_TRUE(r.aborted());

  XmodemReceiver c;
  c.Start();
  c.OnByte(kSoh);
  c.SetCarrier(false);
  // Either the next byte or the silence after it may end the transfer; OnNoByte runs only if the
  // byte did not.
  EXPECT_TRUE(c.OnByte(1).finished || c.OnNoByte().finished);
  EXPECT_TRUE(c.aborted());
}

TEST(XmodemReceiver, EndlessNoiseStillRunsIntoTheErrorCount) {
  XmodemReceiver r;
  r.Start();
  // The line never falls silent, so a drain that waited only for silence would never end. The
  // abort has to come from bytes alone, within 200,000 of them.
  for (int i = 0; i < 200'000 && !r.finished(); ++i) r.OnByte(static_cast<uint8_t>('n'));
  EXPECT_TRUE(r.finished());
  EXPECT_TRUE(r.aborted());
}

}  // namespace
}  // namespace qo::transfers
