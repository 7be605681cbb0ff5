// XmodemTransfer in a whole node under the fake clock: a silent far end runs the
// receiver and the sender into their 15th time-out, a 7-bit line is switched to 8
// bits and back, XON/XOFF is off during the transfer, and a disk that fills up
// during an upload leaves no partial file; the far end, where one is needed, is the
// engine's own sender machine answering on the in-memory line.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "harness/session_harness.h"
#include "platform/comm.h"
#include "platform/faulty_files.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "terminal/colour.h"
#include "transfers/xmodem_engine.h"
#include "transfers/xmodem_transfer.h"

namespace qo::transfers {
namespace {

// A session harness whose data directory is also the current directory, where
// transfers read and write.
class SessionHarness : public test::SessionHarness {
 public:
  SessionHarness() : cwd_(platform::CurrentFiles().CurrentDirectory()) {
    (void)platform::CurrentFiles().ChangeDirectory(dir().path());
  }
  ~SessionHarness() { (void)platform::CurrentFiles().ChangeDirectory(cwd_); }

 private:
  std::string cwd_;
};


const std::string kAbortBytes = std::string(10, '\x18') + std::string(10, '\x08');

TEST(XmodemSession, SilentSenderAbortsTheUploadAtTheFifteenthTimeOut) {
  SessionHarness h;
  EXPECT_TRUE(XmodemTransfer('R', XmodemMode::kXmodem, "SILENT.BIN"));
  const std::string& got = h.Received();
  // One "C", three more, then NAK for each further failure, then the abort.
  const size_t start = got.find("CCCC");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(got.substr(start, 4 + 11 + 20), "CCCC" + std::string(11, '\x15') + kAbortBytes);
  EXPECT_NE(got.find(terminal::ColourSequence("BOLD", "RED", "BLACK") + "* Multiple Errors - ABORTING *\r\n"),
            std::string::npos);
  EXPECT_FALSE(platform::FileExists(h.dir().Join("SILENT.BIN")));
  EXPECT_NE(h.LogText().find("  Aborted - SILENT.BIN"), std::string::npos);
  bool deleted = false;
  for (int row = 1; row <= 25; ++row) deleted |= h.LocalRow(row).find("Partial File Deleted.") != std::string::npos;
  EXPECT_TRUE(deleted);
  // Fifteen waits of about ten seconds and the drains after them.
  EXPECT_GT(h.ElapsedMs(), 150'000);
  EXPECT_LT(h.ElapsedMs(), 200'000);
}

TEST(XmodemSession, SilentReceiverAbortsTheDownloadAtTheFifteenthTimeOut) {
  SessionHarness h;
  h.dir().Write("FILE.BIN", std::string(300, 'f'));
  EXPECT_TRUE(XmodemTransfer('s', XmodemMode::kXmodem1K, "FILE.BIN"));
  EXPECT_EQ(h.Received().substr(0, 20), kAbortBytes);
  EXPECT_NE(h.Received().find("* Multiple Errors - ABORTING *"), std::string::npos);
  EXPECT_EQ(h.Received().back(), '\a');
  EXPECT_NE(h.LogText().find("  Aborted - FILE.BIN"), std::string::npos);
  EXPECT_GT(h.ElapsedMs(), 15 * 9'900);
}

// The far end: our own sender machine, answering what the node sends.
struct FarSender {
  explicit FarSender(SessionHarness& h, std::string file) : harness(h), data(std::move(file)) {}
  bool Step() {
    const std::string in = harness.TakeReceived();
    bool moved = false;
    if (!started) {
      started = true;
      Do(&sender.Start());
      moved = true;
    }
    for (char c : in) {
      if (sender.finished()) break;
      Do(&sender.OnByte(static_cast<uint8_t>(c)));
      moved = true;
    }
    return moved;
  }
  void Do(const XmodemRequests* r) {
    while (r->read_block) {
      const size_t n = std::min(sender.block_size(), data.size() - at);
      r = &sender.BlockRead(reinterpret_cast<const uint8_t*>(data.data()) + at, n, true);
      at += n;
    }
    if (!r->send.empty()) harness.CallerSends(r->send);
  }
  SessionHarness& harness;
  std::string data;
  size_t at = 0;
  bool started = false;
  XmodemSender sender{XmodemMode::kXmodem1K};
};

TEST(XmodemSession, SevenBitLineIsSwitchedForTheTransferAndBack) {
  SessionHarness h;
  call::Session& s = h.session();
  s.data_bits = 7;
  s.even_parity = true;
  s.port_rate = 2400;
  ASSERT_TRUE(platform::SetLine(2400, platform::Parity::kEven, 7, 1));
  platform::SoftwareFlowOn(100, 50);
  FarSender far(h, std::string(2000, 'd'));
  int data_bits_seen = 0;
  bool xoff_seen = true;
  h.SetFarEnd(
      [&] {
        if (far.started && !far.sender.finished()) {  // mid-transfer
          data_bits_seen = platform::GetLine().data_bits;
          xoff_seen = platform::SoftwareFlowActive();
        }
        return far.Step();
      },
      [] { return -1; });
  EXPECT_FALSE(XmodemTransfer('R', XmodemMode::kXmodem, "SEVEN.BIN"));
  EXPECT_EQ(data_bits_seen, 8);
  EXPECT_FALSE(xoff_seen);
  EXPECT_EQ(platform::GetLine().data_bits, 7);
  EXPECT_EQ(platform::GetLine().parity, platform::Parity::kEven);
  EXPECT_TRUE(platform::SoftwareFlowActive());
  const std::string& got = h.Received();
  EXPECT_NE(got.find(terminal::ColourSequence("RESET", "RED", "BLACK") + "Switching to 8 data bits, N parity\r\n"),
            std::string::npos);
  EXPECT_NE(got.find("Switching back to 7 data bits, E parity\r\n"), std::string::npos);
  EXPECT_EQ(h.dir().Read("SEVEN.BIN"), std::string(2000, 'd') + std::string(48, '\x1a'));
}

TEST(XmodemSession, DiskFullDuringUploadDeletesThePartialFile) {
  SessionHarness h;
  platform::FaultyFiles faulty(platform::CurrentFiles());
  platform::InstallFiles(&faulty);
  faulty.FailNth(3, ENOSPC, platform::kOpWrite, true);  // creating, one chunk, then full
  faulty.OnlyPathsContaining("FULL.BIN");               // the activity log still has room
  FarSender far(h, std::string(300'000, 'u'));
  h.SetFarEnd([&] { return far.Step(); }, [] { return -1; });
  const bool aborted = XmodemTransfer('R', XmodemMode::kXmodem, "FULL.BIN");
  platform::InstallFiles(nullptr);
  EXPECT_TRUE(aborted);
  EXPECT_FALSE(platform::FileExists(h.dir().Join("FULL.BIN")));
  EXPECT_NE(h.Received().find(kAbortBytes), std::string::npos);
  EXPECT_NE(h.LogText().find("  Aborted - FULL.BIN"), std::string::npos);
}

}  // namespace
}  // namespace qo::transfers
