// Downloads and uploads through the real node on the demo board, as a caller makes
// them: a telnet connection on 127.0.0.1 that signs up, takes D or U from the main
// menu, and hands the connection to lrzsz (sx/rx, sb/rb, sz/rz) or gkermit for the
// transfer itself, for every protocol key: ASCII and the Xmodem family built in,
// Ymodem, Zmodem and Kermit through the transfer engine, and the demo's lrzsz
// PROTOCOL definitions; then the counters, log lines and descriptions on disk.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/node_process.h"
#include "harness/temp_dir.h"
#include "harness/transfer_peer.h"

namespace qo::test {
namespace {

// A telnet caller that agrees to binary both ways and can lend its connection to
// a transfer program.
class TelnetCaller {
 public:
  ~TelnetCaller() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Call(int port) {
    for (int i = 0; i < 250; ++i) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char hello[] = {'\xff', '\xfb', '\x00', '\xff', '\xfd', '\x00'};  // WILL, DO BINARY
        return ::send(fd_, hello, sizeof hello, MSG_NOSIGNAL) == sizeof hello;
      }
      ::close(fd_);
      fd_ = -1;
      ::poll(nullptr, 0, 40);
    }
    return false;
  }
  void Send(const std::string& text) {
    std::string wire;
    for (char c : text) {
      wire += c;
      if (c == '\xff') wire += c;
    }
    (void)::send(fd_, wire.data(), wire.size(), MSG_NOSIGNAL);
  }
  bool Await(const std::string& text, int timeout_ms = 20'000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t at = seen_.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }
  // Runs `argv` on the connection in `dir` until it ends; its exit status. What
  // arrived after the last text awaited goes to the program first.
  int Transfer(const std::vector<std::string>& argv, const std::string& dir) {
    const std::string pending = seen_.substr(from_);
    from_ = seen_.size();
    auto peer = TransferPeer::OverSocket(fd_, true, argv, dir, pending);
    if (!peer) return -2;
    const int status = peer->Wait(60'000);
    last_stderr_ = peer->Stderr();
    return status;
  }
  const std::string& seen() const { return seen_; }
  const std::string& last_stderr() const { return last_stderr_; }

 private:
  bool ReadSome(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[16384];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) Take(static_cast<uint8_t>(buf[i]));
    return true;
  }
  void Take(uint8_t b) {
    switch (state_) {
      case 0:
        if (b == 255) state_ = 1;
        else seen_ += static_cast<char>(b);
        return;
      case 1:
        if (b == 255) {
          seen_ += '\xff';
          state_ = 0;
        } else if (b == 250) {
          state_ = 3;
        } else if (b >= 251) {
          verb_ = b;
          state_ = 2;
        } else {
          state_ = 0;
        }
        return;
      case 2: {  // agree to binary and suppress-go-ahead, refuse the rest
        const bool good = b == 0 || b == 3 || (b == 1 && verb_ == 251);
        const char answer = static_cast<char>(verb_ == 251 ? (good ? 253 : 254) : verb_ == 253 ? (good ? 251 : 252) : 0);
        if (answer) {
          const char reply[] = {'\xff', answer, static_cast<char>(b)};
          (void)::send(fd_, reply, sizeof reply, MSG_NOSIGNAL);
        }
        state_ = 0;
        return;
      }
      case 3:
        if (b == 255) state_ = 4;
        return;
      case 4:
        state_ = b == 240 ? 0 : 3;
        return;
    }
  }

  int fd_ = -1;
  int state_ = 0;
  uint8_t verb_ = 0;
  std::string seen_;
  size_t from_ = 0;
  std::string last_stderr_;
};

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return s;
}

void SignUp(TelnetCaller& c) {
  ASSERT_TRUE(c.Await("Your choice?  "));
  c.Send("2");
  ASSERT_TRUE(c.Await("name:  "));
  c.Send("Tess Transfer\r");
  ASSERT_TRUE(c.Await("Is this name correct? "));
  c.Send("Y");
  ASSERT_TRUE(c.Await("Press ENTER to continue"));  // the new-caller screen stays until read
  c.Send("\r");
  const char* fields[][2] = {{"Business (opt.):", "\r"},          {"Address:", "1 MAIN ST\r"},
                             {"City  (not State):", "SALEM\r"},   {"State  [UK County]:", "OREGON\r"},
                             {"Zip [UK Postal] Code:", "97301\r"}, {"Country (opt.):", "\r"},
                             {"Show STREET address info (Y/N)", "N"}, {"Password:", "FILES\r"},
                             {"Home Phone:", "555-0101\r"},       {"Show this number? (Y/N)", "N"},
                             {"Work Phone:", "\r"},               {"Show this number? (Y/N)", "N"},
                             {"Data Phone:", "\r"},               {"Show this number? (Y/N)", "N"},
                             {"Save Record? (Y/N/HangUp):", "Y"}};
  for (auto& f : fields) {
    ASSERT_TRUE(c.Await(f[0])) << f[0] << "\n" << c.seen();
    c.Send(f[1]);
  }
  ASSERT_TRUE(c.Await("Bulletin number or ENTER to continue: ")) << c.seen();
  c.Send("\r");
  ASSERT_TRUE(c.Await("Checking your mail...")) << c.seen();
  ASSERT_TRUE(c.Await("Press ENTER to continue")) << c.seen();
  c.Send("\r");
}

struct Key {
  std::string key;        // menu key
  std::vector<std::string> far_download;  // the far end's receiver (file name appended for Xmodem)
  std::vector<std::string> far_upload;    // the far end's sender (file appended)
  bool batch;
  bool engine;            // needs the transfer engine
  std::size_t pad_block;  // Xmodem pads downloads and uploads to whole blocks
};

// One call on the demo board (with the transfer engine linked in when asked):
// each key downloads FILES/GAMES/SAMPLE.BIN and uploads a file of the caller's.
void DownloadAndUploadEach(const std::vector<Key>& keys, bool with_engine, const std::string& log_must_have) {
  TempDir dir;
  const int port = CopyDemoBoard(QO_SOURCE_DIR, dir.path());
  ASSERT_NE(port, 0);
  if (with_engine) {
    const std::string engine = std::filesystem::path(QO_BINARY).parent_path() / "qoxfr";
    std::filesystem::create_symlink(engine, dir.Join("QOXFR.EXE"));
  }
  const std::string sample = Pattern(5000);
  dir.Write("FILES/GAMES/SAMPLE.BIN", sample);
  TempDir far;  // the caller's own disk
  NodeProcess node(dir.path());
  TelnetCaller c;
  ASSERT_TRUE(c.Call(port)) << node.Stderr();
  SignUp(c);

  for (const Key& k : keys) {
    SCOPED_TRACE("key " + k.key);
    const std::string got_name = "GOT" + k.key + ".BIN";
    // Download SAMPLE.BIN from the sample area.
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("D");
    ASSERT_TRUE(c.Await("Press a key or ENTER for ")) << c.seen();
    c.Send(k.key);
    ASSERT_TRUE(c.Await(k.batch ? "[1] Enter Filename to Download: " : "Enter Filename to Download")) << c.seen();
    c.Send(k.key == "1" ? "README.TXT\r" : "SAMPLE.BIN\r");
    if (k.batch) {
      ASSERT_TRUE(c.Await("[2] Enter Filename to Download: "));
      c.Send("\r");
    }
    ASSERT_TRUE(c.Await("Log Off after transfer? ")) << c.seen();
    c.Send("N");
    if (k.key == "1") {
      ASSERT_TRUE(c.Await("Press any key when done")) << c.seen();
      // The whole text and the line end after it: the node then waits for the key
      // (a key typed while the text is still going out is taken by the typing).
      ASSERT_TRUE(c.Await(dir.Read("FILES/TEXTS/README.TXT") + "\r\n")) << c.seen();
      c.Send("x");
    } else {
      ASSERT_TRUE(c.Await("Start your transfer now")) << c.seen();
      std::vector<std::string> receiver = k.far_download;
      if (!k.batch && k.key != "8") receiver.push_back(got_name);
      std::filesystem::remove(far.Join("SAMPLE.BIN"));
      EXPECT_EQ(c.Transfer(receiver, far.path()), 0) << c.last_stderr();
    }
    ASSERT_TRUE(c.Await("File Transfer Completed", 60'000)) << c.seen().substr(c.seen().size() > 600 ? c.seen().size() - 600 : 0);
    c.Send("\r");
    if (k.key != "1") {
      const std::string received_as = (!k.batch && k.key != "8") ? got_name : "SAMPLE.BIN";
      const std::string received = far.Exists(received_as) ? far.Read(received_as)
                                   : far.Exists("sample.bin") ? far.Read("sample.bin") : std::string();
      std::string expected = sample;
      if (k.pad_block) expected.append((k.pad_block - sample.size() % k.pad_block) % k.pad_block, '\x1a');
      EXPECT_EQ(received.size(), expected.size());
      EXPECT_TRUE(received == expected);
    }

    // Upload a file of the caller's as UP<key>.BIN.
    const std::string up_name = "UP" + k.key + ".BIN";
    const std::string up_data = k.key == "1" ? std::string("typed by hand\r\n") : Pattern(3000 + k.key[0]);
    far.Write(up_name, up_data);
    ASSERT_TRUE(c.Await("Command: ")) << c.seen();
    c.Send("U");
    ASSERT_TRUE(c.Await("Press a key or ENTER for ")) << c.seen();
    c.Send(k.key);
    ASSERT_TRUE(c.Await(k.batch ? "Enter Filename(1) to Upload: " : "Enter Filename to Upload: ")) << c.seen();
    c.Send(up_name + "\r");
    if (k.batch) {
      ASSERT_TRUE(c.Await("Enter Filename(2) to Upload: "));
      c.Send("\r");
    }
    if (k.key == "1") {
      ASSERT_TRUE(c.Await("Type *END* when done.")) << c.seen();
      c.Send("typed by hand\r*END*");
    } else {
      ASSERT_TRUE(c.Await("Start your transfer now")) << c.seen();
      std::vector<std::string> sender = k.far_upload;
      sender.push_back(up_name);
      EXPECT_EQ(c.Transfer(sender, far.path()), 0) << c.last_stderr();
    }
    ASSERT_TRUE(c.Await("File Transfer Completed", 60'000)) << c.seen().substr(c.seen().size() > 600 ? c.seen().size() - 600 : 0);
    ASSERT_TRUE(c.Await("(begin with / if for SysOp only)")) << c.seen();
    c.Send("Uploaded with key " + k.key + "\r\r");
    ASSERT_TRUE(c.Await("Resuming Time Limits")) << c.seen();
    c.Send("\r");
    const std::string stored = dir.Exists("UPLOADS/" + up_name) ? dir.Read("UPLOADS/" + up_name) : std::string();
    std::string up_expected = k.key == "1" ? std::string("typed by hand\r\n") : up_data;
    if (k.pad_block) up_expected.append((k.pad_block - up_expected.size() % k.pad_block) % k.pad_block, '\x1a');
    EXPECT_TRUE(stored == up_expected) << stored.size();
  }
  ASSERT_TRUE(c.Await("Command: "));
  c.Send("G");
  ASSERT_TRUE(c.Await("EXIT"));
  c.Send("Y");
  ASSERT_TRUE(c.Await("GoodBye!"));
  node.Signal(SIGTERM);
  EXPECT_EQ(node.WaitExit(), 0);

  const std::string log = dir.Read("QUILOAK1.LOG");
  EXPECT_NE(log.find(log_must_have), std::string::npos) << log;
  const std::string descriptions = dir.Read("UPLOADS/UPLOADS.BBS");
  EXPECT_NE(descriptions.find("Uploaded with key " + keys.back().key), std::string::npos);
}

TEST(TransfersEndToEnd, BuiltInProtocolsOverTelnet) {
  DownloadAndUploadEach({{"1", {}, {}, false, false, 0},
                         {"2", {"rx", "-c"}, {"sx"}, false, false, 128},
                         {"3", {"rx", "-c"}, {"sx", "-k"}, false, false, 1024},
                         {"4", {"rx", "-c"}, {"sx"}, false, false, 128}},
                        false, "  XMODEM-1K Download - SAMPLE.BIN");
}

TEST(TransfersEndToEnd, TheEngineAndProtocolDefinitionsOverTelnet) {
  DownloadAndUploadEach({{"2", {"rx", "-c"}, {"sx"}, false, true, 128},
                         {"5", {"rb"}, {"sb"}, true, true, 0},
                         {"6", {"rb"}, {"sb"}, true, true, 0},
                         {"7", {"rz"}, {"sz"}, true, true, 0},
                         {"8", {"gkermit", "-r"}, {"gkermit", "-s"}, false, true, 0},
                         {"A", {"rz", "-b"}, {"sz", "-b"}, true, false, 0},        // LRZSZ ZMODEM
                         {"B", {"rx", "-c"}, {"sx", "-k"}, false, false, 1024}},  // XMODEM
                        true, "  LRZSZ ZMODEM Batch Protocol Upload - UPA.BIN");
}

}  // namespace
}  // namespace qo::test
