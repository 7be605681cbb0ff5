// Printer status as the BIOS gives it, missing and non-printer devices, writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "harness/temp_dir.h"
#include "platform/printer.h"

namespace qo::platform {
namespace {

TEST(Printer, StatusRegisterAsTheBiosReportsIt) {
  // In every row the BIOS value is the register exclusive-ored with 0x48, for example 0xD8 ^ 0x48
  // = 0x90. So two of the register's bits are inverted and the others pass through unchanged.
  struct Case {
    int reg;
    uint8_t bios;
    const char* what;
  } cases[] = {
      {0xD8, 0x90, "selected, not busy, no error"},
      {0x58, 0x10, "busy"},
      {0xF8, 0xB0, "out of paper"},
      {0xC8, 0x80, "off line"},
      {0xD0, 0x98, "error"},
      {0x98, 0xD0, "acknowledging"},
  };
  for (const Case& c : cases) EXPECT_EQ(BiosPrinterStatus(c.reg), c.bios) << c.what;
  // 144 is 0x90, the value of the first row above.
  EXPECT_EQ(kPrinterReady, 144);
  EXPECT_NE(kPrinterNotAvailable, kPrinterReady);
}

TEST(Printer, DevicesAndMissingOnes) {
  EXPECT_EQ(PrinterDevicePath(1), "/dev/lp0");
  EXPECT_EQ(PrinterDevicePath(2), "/dev/lp1");
  EXPECT_EQ(PrinterDevicePath(0), "");
  EXPECT_EQ(PrinterDevicePath(3), "");
  EXPECT_EQ(PrinterStatus(3), kPrinterNotAvailable);
  qo::test::TempDir dir;
  EXPECT_EQ(PrinterStatusAt(dir.Join("lp9")), kPrinterNotAvailable);
  EXPECT_EQ(PrinterStatusAt(dir.Write("plain", "")), kPrinterNotAvailable);  // not a printer
  struct stat st;
  // A machine with a real printer port could answer anything here, so the expectation holds only
  // where the device node does not exist.
  if (stat("/dev/lp0", &st) != 0) {
    EXPECT_EQ(PrinterStatus(1), kPrinterNotAvailable);
  }
}

TEST(Printer, WritesTextAndFailsOnNoDevice) {
  qo::test::TempDir dir;
  const std::string path = dir.Write("lp", "first\r\n");
  EXPECT_TRUE(PrinterWriteAt(path, "QUILLOAK NODE 1 Online\r\n"));
  EXPECT_EQ(dir.Read("lp"), "first\r\nQUILLOAK NODE 1 Online\r\n");
  EXPECT_FALSE(PrinterWriteAt(dir.Join("none/lp"), "x"));
  EXPECT_FALSE(PrinterWrite(0, "x"));
  // A plain open of a FIFO for writing waits until somebody opens it for reading, so this also
  // shows that the write returns instead of hanging the caller.
  const std::string fifo = dir.Join("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(PrinterWriteAt(fifo, "x"));  // nobody reading: no device there
}

}  // namespace
}  // namespace qo::platform
