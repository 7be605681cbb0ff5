// The built-in XMODEM engine against lrzsz on real lines, in real time: lrzsz's sx
// into our receiver and our sender into rx, over a telnet connection on 127.0.0.1
// and over a pseudo-terminal, for the file sizes around the block edges and a
// large file; files arrive byte-identical up to the SUB padding of the last block.
// Also the far side's abort and a caller hanging up mid-block.
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/temp_dir.h"
#include "harness/transfer_line.h"
#include "harness/transfer_peer.h"
#include "transfers/xmodem_transfer.h"

namespace qo::test {
namespace {

using transfers::XmodemMode;

std::string Pattern(size_t size) {
  std::string s;
  s.reserve(size);
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    s.push_back(static_cast<char>(x >> 16));
  }
  return s;
}

std::string Padded(const std::string& data, size_t block) {
  std::string p = data;
  const size_t whole = (data.size() + block - 1) / block * block;
  p.append(whole - data.size(), '\x1a');
  return p;
}

class XmodemAgainstLrzsz : public ::testing::TestWithParam<bool> {
 protected:
  bool telnet() const { return GetParam(); }
  TransferLine line_{GetParam()};

  std::unique_ptr<TransferPeer> Peer(const std::vector<std::string>& argv) {
    return telnet() ? TransferPeer::OverTcp(line_.port(), true, argv, line_.dir().path())
                    : TransferPeer::OverFd(line_.master_fd(), argv, line_.dir().path());
  }
};

const std::vector<size_t> kSizes = {0, 1, 127, 128, 129, 130, 1024, 1025};

TEST_P(XmodemAgainstLrzsz, SxIntoOurReceiver) {
  struct Case {
    std::vector<std::string> args;
    size_t block;
  };
  const Case cases[] = {{{"sx"}, 128}, {{"sx", "-k"}, 1024}};
  for (const Case& c : cases) {
    for (size_t size : kSizes) {
      SCOPED_TRACE(c.args.back() + " size " + std::to_string(size));
      const std::string data = Pattern(size);
      line_.dir().Write("OUT.BIN", data);
      std::vector<std::string> argv = c.args;
      argv.push_back("OUT.BIN");
      auto peer = Peer(argv);
      ASSERT_TRUE(peer);
      ASSERT_TRUE(line_.Connected());
      EXPECT_FALSE(transfers::XmodemReceive("IN.BIN"));
      EXPECT_EQ(peer->Wait(), 0) << peer->Stderr();
      ASSERT_TRUE(line_.dir().Exists("IN.BIN"));
      // sx pads with SUB; a short last block may go as 128 bytes even with -k.
      const std::string got = line_.dir().Read("IN.BIN");
      EXPECT_EQ(got.substr(0, size), data);
      EXPECT_TRUE(got == Padded(data, 128) || got == Padded(data, c.block)) << got.size();
      line_.Reconnect();
    }
  }
}

// rx holds its last ACK for a second after EOT, so each run costs a second: every
// size with CRC over telnet, the edges elsewhere.
TEST_P(XmodemAgainstLrzsz, OurSenderIntoRx) {
  struct Case {
    XmodemMode mode;
    std::vector<std::string> rx;
    size_t block;
    std::vector<size_t> sizes;
  };
  const std::vector<size_t> edges = {0, 129};
  const Case cases[] = {{XmodemMode::kXmodem, {"rx"}, 128, {130}},
                        {XmodemMode::kXmodem, {"rx", "-c"}, 128, telnet() ? kSizes : edges},
                        {XmodemMode::kXmodem1K, {"rx", "-c"}, 1024, {1, 1024, 1025}},
                        {XmodemMode::kXmodem1KG, {"rx", "-c"}, 128, {130}}};
  for (const Case& c : cases) {
    for (size_t size : c.sizes) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + " " + c.rx.back() + " size " +
                   std::to_string(size));
      const std::string data = Pattern(size);
      line_.dir().Write("OUT.BIN", data);
      std::vector<std::string> argv = c.rx;
      argv.push_back("in.bin");
      auto peer = Peer(argv);
      ASSERT_TRUE(peer);
      ASSERT_TRUE(line_.Connected());
      EXPECT_FALSE(transfers::XmodemSend(c.mode, "OUT.BIN"));
      EXPECT_EQ(peer->Wait(), 0) << peer->Stderr();
      ASSERT_TRUE(line_.dir().Exists("in.bin"));
      EXPECT_EQ(line_.dir().Read("in.bin"), Padded(data, c.block));
      line_.Reconnect();
    }
  }
}

TEST_P(XmodemAgainstLrzsz, FourMegabytesBothWays) {
  const std::string data = Pattern(4 << 20);
  line_.dir().Write("BIG.BIN", data);
  {
    auto peer = Peer({"sx", "-k", "BIG.BIN"});
    ASSERT_TRUE(peer && line_.Connected());
    EXPECT_FALSE(transfers::XmodemReceive("BIGIN.BIN"));
    EXPECT_EQ(peer->Wait(), 0) << peer->Stderr();
    EXPECT_EQ(line_.dir().Read("BIGIN.BIN"), data);
  }
  line_.Reconnect();
  {
    auto peer = Peer({"rx", "-c", "bigout.bin"});
    ASSERT_TRUE(peer && line_.Connected());
    EXPECT_FALSE(transfers::XmodemSend(XmodemMode::kXmodem1K, "BIG.BIN"));
    EXPECT_EQ(peer->Wait(), 0) << peer->Stderr();
    EXPECT_EQ(line_.dir().Read("bigout.bin"), data);
  }
}

// The far side gives up: rx or sx killed mid-transfer, as a caller pressing Ctrl-X
// in a terminal program, sends CANs; each side of ours abandons the transfer and a
// partly received file is deleted.
TEST_P(XmodemAgainstLrzsz, FarSideCancelAbortsAndPartialFileIsDeleted) {
  line_.dir().Write("BIG.BIN", Pattern(4 << 20));
  {
    // A shell that cancels after the first blocks: ten CAN as terminal programs send.
    auto peer = Peer({"sh", "-c", "sleep 0.3; printf '\\030\\030\\030\\030\\030\\030\\030\\030\\030\\030'; sleep 1"});
    ASSERT_TRUE(peer && line_.Connected());
    EXPECT_TRUE(transfers::XmodemReceive("PART.BIN"));
    EXPECT_FALSE(line_.dir().Exists("PART.BIN"));
    EXPECT_NE(line_.LocalText().find("Partial File Deleted."), std::string::npos);
    peer->Wait();
  }
  line_.Reconnect();
  {
    auto peer = Peer({"sh", "-c", "printf C; sleep 0.3; printf '\\030\\030\\030\\030\\030\\030\\030\\030\\030\\030'; sleep 1"});
    ASSERT_TRUE(peer && line_.Connected());
    EXPECT_TRUE(transfers::XmodemSend(XmodemMode::kXmodem1K, "BIG.BIN"));
    peer->Wait();
  }
}

TEST_P(XmodemAgainstLrzsz, CallerHangingUpMidBlockEndsTheReceive) {
  if (!telnet()) GTEST_SKIP() << "a pseudo-terminal's far side stays open";
  line_.dir().Write("BIG.BIN", Pattern(4 << 20));
  auto peer = Peer({"sx", "-k", "BIG.BIN"});
  ASSERT_TRUE(peer && line_.Connected());
  std::thread hang([&] {
    ::usleep(200'000);
    peer->HangUp();
  });
  EXPECT_TRUE(transfers::XmodemReceive("CUT.BIN"));
  hang.join();
  EXPECT_FALSE(line_.dir().Exists("CUT.BIN"));
}

INSTANTIATE_TEST_SUITE_P(Lines, XmodemAgainstLrzsz, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Telnet" : "Pty"; });

}  // namespace
}  // namespace qo::test
