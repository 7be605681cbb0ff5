// The serial tty line against a pseudo-terminal (the pty's slave is the device, the
// test holds the master as the far end), and the port errors comm reports for paths
// that are no serial port.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "harness/temp_dir.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/serial_line.h"

namespace qo::platform {
namespace {

class PtyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    device_ = ptsname(master_);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);  // the far end sees bytes as the node sent them
    tcsetattr(master_, TCSANOW, &t);
  }
  void TearDown() override {
    ClosePort();
    if (master_ >= 0) close(master_);
  }

  // The device's settings as another program on the tty sees them.
  termios DeviceSettings() {
    termios t{};
    const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    tcgetattr(fd, &t);
    close(fd);
    return t;
  }

  std::string FarEndReads(size_t count) {
    std::string got;
    while (got.size() < count) {
      WaitUntil(kWaitLineDrained, CurrentClock().NowMs() + 1000);
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buf[512];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  std::string NodeReads(size_t count) {
    std::string got;
    const int64_t deadline = CurrentClock().NowMs() + 5000;
    while (got.size() < count && CurrentClock().NowMs() < deadline) {
      WaitUntil(kWaitLineInput, deadline);
      while (CharReady()) got.push_back(static_cast<char>(GetChar()));
    }
    return got;
  }

  bool OpenDefault() {
    SetPortDevice(0, device_);
    return OpenPort(0, 2400, Parity::kNone, 8, 1, 4096, 4096);
  }

  int master_ = -1;
  std::string device_;
};

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

TEST_F(PtyFixture, SetsTheLineRawAtTheRateAndFraming) {
  ASSERT_TRUE(OpenDefault()) << StatusText(PortStatus());
  termios t = DeviceSettings();
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & PARENB);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_cflag & HUPCL);  // releasing the port for a door keeps the caller

  // A pty keeps the rate but always frames 8N (the kernel clears size and parity),
  // so the framing is seen in what the line reports.
  ASSERT_TRUE(SetLine(57600, Parity::kEven, 7, 1));
  EXPECT_EQ(cfgetospeed(&(t = DeviceSettings())), B57600);
  EXPECT_EQ(GetLine().data_bits, 7);
  EXPECT_EQ(GetLine().parity, Parity::kEven);
  EXPECT_TRUE(LineHasParity());
  ASSERT_TRUE(SetLine(300, Parity::kOdd, 8, 2));
  EXPECT_EQ(cfgetospeed(&(t = DeviceSettings())), B300);
  EXPECT_EQ(GetLine().stop_bits, 2);
  EXPECT_FALSE(LineHasParity() && GetLine().parity != Parity::kOdd);
  EXPECT_FALSE(SetLine(2400, Parity::kNone, 9, 1));
  EXPECT_FALSE(SetLine(2400, Parity::kNone, 8, 3));
  EXPECT_EQ(PortStatus(), kPortBadSetting);

  EXPECT_FALSE(SetLine(1234, Parity::kNone, 8, 1));
  EXPECT_EQ(PortStatus(), kPortBadSetting);
  EXPECT_EQ(StatusText(PortStatus()), "Line setting refused: 1234 bps is not a rate of " + device_);
  EXPECT_EQ(GetLine().rate, 300);  // a refused setting leaves the line as it was

  HardwareFlowOn(4096 * 9 / 10, 4096 / 10);
  EXPECT_TRUE(DeviceSettings().c_cflag & CRTSCTS);
  SoftwareFlowOn(4096 * 3 / 4, 4096 / 4);
  t = DeviceSettings();
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IXOFF);
  EXPECT_TRUE(SoftwareFlowActive());
  SoftwareFlowOff();
  EXPECT_FALSE(DeviceSettings().c_iflag & IXON);
  EXPECT_EQ(ClassifyUart(PortBase()), 4);  // a pty reports no UART type: the nearest class
}

TEST_F(PtyFixture, MovesEveryByteBothWaysAndCarriesWhileTheOtherSideIsOpen) {
  ASSERT_TRUE(OpenDefault()) << StatusText(PortStatus());
  EXPECT_TRUE(CarrierPresent());
  EXPECT_EQ(PortLine()->PollIntervalMs(), -1);  // nothing to watch: a hang-up wakes poll
  const std::string bytes = AllBytes() + AllBytes();
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(NodeReads(bytes.size()), bytes);
  for (char c : bytes) {
    while (!TransmitReady()) WaitUntil(kWaitLineRoom, CurrentClock().NowMs() + 1000);
    PutChar(static_cast<uint8_t>(c));
  }
  EXPECT_EQ(FarEndReads(bytes.size()), bytes);
  SetDtr(false);  // no DTR on a pty: the call goes on
  EXPECT_TRUE(CarrierPresent());
  SetDtr(true);

  close(master_);
  master_ = -1;
  EXPECT_NE(WaitUntil(kWaitCarrierLost, CurrentClock().NowMs() + 5000) & kWaitCarrierLost, 0u);
  EXPECT_FALSE(CarrierPresent());
  // A dead line does not wake the wait over and over: it sleeps to the deadline.
  const int64_t start = CurrentClock().NowMs();
  EXPECT_EQ(WaitUntil(kWaitLineInput, start + 100), 0u);
  EXPECT_GE(CurrentClock().NowMs() - start, 100);
}

TEST_F(PtyFixture, ReleaseHandsTheDeviceToAChildAndRetakeKeepsTheSettings) {
  ASSERT_TRUE(OpenDefault()) << StatusText(PortStatus());
  ASSERT_TRUE(SetLine(19200, Parity::kNone, 8, 1));
  HardwareFlowOn(100, 10);
  EXPECT_EQ(PortLine()->ChildDevice(), device_);
  const PortSaveState saved = SavePortState();
  DeactivatePort();
  // The child opens and locks the device as a program of its own would.
  const int child = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(child, 0);
  EXPECT_EQ(flock(child, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(write(child, "door", 4), 4);
  EXPECT_EQ(FarEndReads(4), "door");
  close(child);

  RestorePortState(saved);
  ASSERT_TRUE(ActivatePort()) << StatusText(PortStatus());
  const termios t = DeviceSettings();
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  ASSERT_EQ(write(master_, "back", 4), 4);
  EXPECT_EQ(NodeReads(4), "back");
  EXPECT_TRUE(CarrierPresent());
}

TEST_F(PtyFixture, KeepModeTakesTheSettingsAsFound) {
  const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY);
  termios t{};
  tcgetattr(fd, &t);
  cfsetspeed(&t, B9600);
  t.c_cflag |= CSTOPB;
  tcsetattr(fd, TCSANOW, &t);
  close(fd);
  SetPortDevice(0, device_);
  ASSERT_TRUE(OpenPortKeep(0, 4096, 4096)) << StatusText(PortStatus());
  const LineSettings s = GetLine();
  EXPECT_EQ(s.rate, 9600);
  EXPECT_EQ(s.data_bits, 8);
  EXPECT_EQ(s.stop_bits, 2);
  EXPECT_EQ(cfgetospeed(&(t = DeviceSettings())), B9600);
  EXPECT_FALSE(DeviceSettings().c_lflag & ICANON);  // raw all the same
}

TEST_F(PtyFixture, ClosePortGivesTheDeviceBackAsFound) {
  {  // the device as a login would have left it: cooked, echoing, 9600
    const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_oflag |= OPOST;
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
    close(fd);
  }
  const termios found = DeviceSettings();
  ASSERT_TRUE(OpenDefault());
  SoftwareFlowOn(3072, 1024);
  ASSERT_FALSE(DeviceSettings().c_lflag & ICANON);
  ClosePort();
  const termios after = DeviceSettings();
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_oflag, found.c_oflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found));
  // Closed means closed: another program may take the device at once.
  const int other = open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  close(other);
}

TEST_F(PtyFixture, ASecondOpenOfTheSameDeviceIsBusy) {
  ASSERT_TRUE(OpenDefault());
  std::string error;
  EXPECT_EQ(OpenLine(device_, {}, 4096, 4096, &error), nullptr);
  EXPECT_EQ(error, "busy: " + device_ + " is in use by another program");
}

TEST(SerialPort, PathsThatAreNoSerialPortGiveClearStatus) {
  test::TempDir dir;
  const std::string file = dir.Write("not-a-port", "x");
  const struct {
    std::string device;
    int status;
    std::string text;
  } cases[] = {
      {"/dev/ttyQO-missing", kPortNoDevice, "Device does not exist: /dev/ttyQO-missing"},
      {dir.Join("none/ttyS0"), kPortNoDevice, "Device does not exist: " + dir.Join("none/ttyS0")},
      {file, kPortNotTty, "Device is not a serial port: " + file},
      {"/dev/null", kPortNotTty, "Device is not a serial port: /dev/null"},
      {dir.path(), kPortNotTty, "Device is not a serial port: " + dir.path()},
      {"", kPortNoDevice, "Device does not exist: no device named for the port"},
  };
  for (const auto& c : cases) {
    SetPortDevice(1, c.device);
    EXPECT_FALSE(OpenPort(1, 2400, Parity::kNone, 8, 1, 4096, 4096)) << c.device;
    EXPECT_EQ(PortStatus(), c.status) << c.device;
    EXPECT_EQ(StatusText(PortStatus()), c.text);
    EXPECT_FALSE(OpenPortKeep(1, 4096, 4096));
    EXPECT_EQ(PortStatus(), c.status) << c.device;
    EXPECT_FALSE(PortOpen());
  }
  SetPortDevice(1, "/dev/ttyS1");
}

}  // namespace
}  // namespace qo::platform
