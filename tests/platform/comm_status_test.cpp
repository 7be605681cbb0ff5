// The port status after every serial-port operation: 0 once an operation went
// well, whatever failed before it, and "not open" for every operation on a port
// that is closed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/comm.h"
#include "platform/memory_line.h"

namespace qo::platform {
namespace {

struct Operation {
  const char* name;
  std::function<void()> call;
};

const Operation kOperations[] = {
    {"CarrierPresent", [] { (void)CarrierPresent(); }},
    {"RingEnded", [] { (void)RingEnded(); }},
    {"GetLine", [] { (void)GetLine(); }},
    {"SoftwareFlowOn", [] { SoftwareFlowOn(3072, 1024); }},
    {"SoftwareFlowOff", [] { SoftwareFlowOff(); }},
    {"HardwareFlowOn", [] { HardwareFlowOn(3686, 409); }},
    {"SavePortState", [] { (void)SavePortState(); }},
    {"SetDtr", [] { SetDtr(true); }},
    {"FlushInput", [] { FlushInput(); }},
    {"FlushOutput", [] { FlushOutput(); }},
    {"CharReady", [] { (void)CharReady(); }},
};

TEST(PortStatus, EachOperationThatWorksClearsAnEarlierFailure) {
  auto line = std::make_unique<MemoryLine>();
  line->RaiseCarrier();
  AttachLine(std::move(line));
  for (const Operation& op : kOperations) {
    (void)GetChar();  // nothing received
    ASSERT_EQ(PortStatus(), kPortNoCharacter);
    op.call();
    EXPECT_EQ(PortStatus(), kPortOk) << op.name;
  }
  // Around a child program.
  (void)GetChar();
  const PortSaveState saved = SavePortState();
  (void)GetChar();
  DeactivatePort();
  EXPECT_EQ(PortStatus(), kPortOk) << "DeactivatePort";
  RestorePortState(saved);
  EXPECT_EQ(PortStatus(), kPortOk) << "RestorePortState";
  (void)GetChar();
  EXPECT_TRUE(ActivatePort());
  EXPECT_EQ(PortStatus(), kPortOk) << "ActivatePort";
  ClosePort();
}

TEST(PortStatus, EveryOperationOnAClosedPortSaysNotOpen) {
  ClosePort();
  for (const Operation& op : kOperations) {
    op.call();
    EXPECT_EQ(PortStatus(), kPortNotOpen) << op.name;
  }
  RestorePortState(PortSaveState{});
  EXPECT_EQ(PortStatus(), kPortNotOpen) << "RestorePortState";
}

}  // namespace
}  // namespace qo::platform
