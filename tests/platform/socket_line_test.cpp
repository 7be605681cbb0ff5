// The telnet and raw TCP listener lines against real clients on 127.0.0.1, with
// the real wait primitive and clock: 8-bit data both ways, end-of-line handling,
// carrier, hang-up, busy nodes, and callers that break the protocol.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/line.h"
#include "platform/socket_line.h"
#include "telnet_client.h"

namespace qo::platform {
namespace {

using test::TelnetClient;
using test::TelnetClientOptions;

std::string AllBytes(int copies) {
  std::string s;
  for (int c = 0; c < copies; ++c)
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// The node's side: the line installed as the host's line, waited on for real.
class NodeSide {
 public:
  explicit NodeSide(std::unique_ptr<Line> line) : line_(std::move(line)) { CurrentHost().line = line_.get(); }
  ~NodeSide() {
    if (CurrentHost().line == line_.get()) CurrentHost().line = nullptr;
  }
  Line& line() { return *line_; }
  void Install() { CurrentHost().line = line_.get(); }

  // Waits (bounded) for one of `what`; true when it came.
  bool Wait(unsigned what, int ms = 5000) {
    Install();
    return WaitUntil(what, CurrentClock().NowMs() + ms) != 0;
  }
  // Reads until `count` bytes came or `ms` passed.
  std::string ReadBytes(size_t count, int ms = 5000) {
    Install();
    std::string got;
    const int64_t deadline = CurrentClock().NowMs() + ms;
    while (got.size() < count && CurrentClock().NowMs() < deadline) {
      WaitUntil(kWaitLineInput, deadline);
      uint8_t buf[4096];
      const size_t n = line_->Read(buf, sizeof buf);
      got.append(reinterpret_cast<char*>(buf), n);
    }
    return got;
  }
  void Send(const std::string& bytes) {
    size_t done = 0;
    const int64_t deadline = CurrentClock().NowMs() + 5000;
    while (done < bytes.size() && CurrentClock().NowMs() < deadline) {
      done += line_->Write(reinterpret_cast<const uint8_t*>(bytes.data()) + done, bytes.size() - done);
      Wait(kWaitLineRoom | kWaitLineDrained);
    }
    Wait(kWaitLineDrained);
  }

 private:
  std::unique_ptr<Line> line_;
};

std::unique_ptr<Line> Listen(const std::string& scheme, int port, size_t buffers = 4096) {
  std::string error;
  auto line = OpenLine(scheme + "://127.0.0.1:" + std::to_string(port), {}, buffers, buffers, &error);
  EXPECT_NE(line, nullptr) << error;
  return line;
}

// Connects a client and lets the node take the call (it is busy from then on, as a
// node serving a caller is) and the client answer the offers.
void Answer(NodeSide& node, TelnetClient& client, int port) {
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(node.Wait(kWaitCarrier));
  node.line().SetAnswering(Answering::kBusy);
  client.ReadUntil([&] { return client.negotiations_seen() >= 5; }, 2000);
}

// The node's hang-up between calls, and its wait for the next one.
void HangUpAndWait(NodeSide& node) {
  node.line().SetAnswering(Answering::kHold);
  node.line().SetDtr(false);
  node.line().SetDtr(true);
  node.line().SetAnswering(Answering::kTake);
}

const std::string kBusyText = "\r\nTest Board\r\nAll lines are busy.\r\n";

TEST(TelnetLine, AllByteValuesPassBothWaysInBinary) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  TelnetClient client;
  Answer(node, client, port);
  EXPECT_TRUE(client.server_will_binary());
  EXPECT_TRUE(client.server_do_binary());

  const std::string bytes = AllBytes(8) + "\r\n\r" + std::string(1, '\0') + "\xff\xff\r";
  client.SendData(bytes);
  EXPECT_EQ(node.ReadBytes(bytes.size()), bytes);

  node.Send(bytes);
  EXPECT_TRUE(client.ReadUntil([&] { return client.data().size() >= bytes.size(); }));
  EXPECT_EQ(client.data(), bytes);
  EXPECT_TRUE(node.line().Carrier());
}

TEST(TelnetLine, EnterArrivesAsOneCrWithoutBinary) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  TelnetClientOptions options;
  options.accept_binary = false;
  TelnetClient client(options);
  Answer(node, client, port);
  EXPECT_FALSE(client.server_do_binary());

  client.SendData(std::string("a\r\nb\r") + '\0' + "c\r");
  EXPECT_EQ(node.ReadBytes(6), "a\rb\rc\r");
  // The LF of the last Enter comes in a later packet: it still belongs to that CR.
  client.SendData("\nd\r\r\n");
  EXPECT_EQ(node.ReadBytes(3), "d\r\r");
  client.SendData("e");
  EXPECT_EQ(node.ReadBytes(1), "e");
}

TEST(TelnetLine, RecordsWindowSizeAndTerminalType) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  TelnetClientOptions options;
  options.columns = 132;
  options.rows = 255;  // 255 travels doubled inside the sub-negotiation
  options.terminal = "ANSI-BBS";
  TelnetClient client(options);
  Answer(node, client, port);
  for (int i = 0; i < 50 && node.line().CallerTerminal().empty(); ++i) {
    client.ReadUntil([] { return false; }, 20);
    node.Wait(kWaitLineInput, 20);
  }
  EXPECT_EQ(node.line().CallerTerminal(), "ANSI-BBS");
  EXPECT_EQ(node.line().CallerWindow().columns, 132);
  EXPECT_EQ(node.line().CallerWindow().rows, 255);
}

TEST(TelnetLine, CarrierLastsUntilTheCallerClosesAndTheNextCallerWaitsForTheHangUp) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  EXPECT_FALSE(node.line().Carrier());
  {
    TelnetClient client;
    Answer(node, client, port);
    EXPECT_FALSE(node.Wait(kWaitCarrierLost, 200));
    client.SendData("bye");
    EXPECT_EQ(node.ReadBytes(3), "bye");
  }
  EXPECT_TRUE(node.Wait(kWaitCarrierLost));
  EXPECT_FALSE(node.line().Carrier());
  // Until the node has hung up, the next caller is held: never refused, never
  // walking into the end of the last session.
  TelnetClient next;
  ASSERT_TRUE(next.Connect(port));
  EXPECT_FALSE(node.Wait(kWaitCarrier, 200));
  HangUpAndWait(node);
  ASSERT_TRUE(node.Wait(kWaitCarrier));
  next.SendData("next");
  EXPECT_EQ(node.ReadBytes(4), "next");
  EXPECT_FALSE(next.closed());
}

// Port scanners, health checks and clients that only negotiate: each is let go like
// a ring that stopped, and the caller behind them is taken at once.
TEST(TelnetLine, ConnectionsClosedBeforeTheNodeAnsweredDoNotDarkenTheLine) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  for (int i = 0; i < 10; ++i) {
    TelnetClient scan;
    ASSERT_TRUE(scan.Connect(port));
    if (i % 2) scan.ReadUntil([&] { node.line().Pump(); return scan.negotiations_seen() >= 5; }, 2000);
  }
  TelnetClient caller;
  ASSERT_TRUE(caller.Connect(port));
  caller.SendData("hi");
  EXPECT_EQ(node.ReadBytes(2), "hi");
  EXPECT_TRUE(node.line().Carrier());
}

TEST(TelnetLine, ACallerWaitsInTheQueueUntilTheNodeAnswers) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  node.line().SetAnswering(Answering::kHold);
  TelnetClient client;
  ASSERT_TRUE(client.Connect(port));
  EXPECT_FALSE(node.Wait(kWaitCarrier, 300));
  EXPECT_FALSE(node.line().Carrier());
  node.line().SetAnswering(Answering::kTake);
  EXPECT_TRUE(node.Wait(kWaitCarrier));
  client.SendData("hi");
  EXPECT_EQ(node.ReadBytes(2), "hi");
}

TEST(TelnetLine, DtrDropClosesTheCallersConnectionAndACallerMeanwhileWaitsForDtr) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  TelnetClient client;
  Answer(node, client, port);
  node.line().SetAnswering(Answering::kHold);
  node.line().SetDtr(false);
  EXPECT_FALSE(node.line().Carrier());
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_FALSE(client.reset());
  // DTR low: the node does not answer, even while it waits; raised again, it does.
  node.line().SetAnswering(Answering::kTake);
  TelnetClient while_down;
  ASSERT_TRUE(while_down.Connect(port));
  EXPECT_FALSE(node.Wait(kWaitCarrier, 100));
  node.line().SetDtr(true);
  ASSERT_TRUE(node.Wait(kWaitCarrier));
  while_down.SendData("up");
  EXPECT_EQ(node.ReadBytes(2), "up");
}

TEST(TelnetLine, HangUpDeliversTheLastScreenEvenWithTypeAheadUnread) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  TelnetClientOptions options;
  options.receive_buffer = 4096;  // a slow caller: the screen waits in the node's kernel
  TelnetClient client(options);
  Answer(node, client, port);
  const std::string screen = std::string(40000, 'G') + "oodbye";
  node.Send(screen);
  ASSERT_EQ(node.line().OutputPending(), 0u);
  client.SendData("keys typed ahead");  // arrives after the node's last look at the line
  node.line().SetDtr(false);
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(client.data().size(), screen.size());
  EXPECT_TRUE(client.data() == screen);
}

// Lets every node run until `done` holds, for at most `ms`.
bool RunUntil(std::initializer_list<NodeSide*> nodes, const std::function<bool()>& done, int ms = 5000) {
  const int64_t deadline = CurrentClock().NowMs() + ms;
  while (!done()) {
    if (CurrentClock().NowMs() >= deadline) return false;
    for (NodeSide* node : nodes) node->Wait(0, 5);
  }
  return true;
}

// True once the client has read everything up to the node's orderly close.
bool ReadToClose(TelnetClient& client) {
  client.ReadUntil([&] { return client.closed(); }, 1);
  return client.closed();
}

TEST(TelnetLine, ASecondCallerWhileASessionRunsReadsTheBusyTextAndIsClosedInOrder) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  node.line().SetBusyText(kBusyText);
  TelnetClient first;
  Answer(node, first, port);
  TelnetClientOptions raw;
  raw.telnet = false;
  TelnetClient second(raw);
  ASSERT_TRUE(second.Connect(port));
  second.SendRaw("typed ahead");  // unread input must not turn the close into a reset
  EXPECT_TRUE(RunUntil({&node}, [&] { return ReadToClose(second); }));
  EXPECT_EQ(second.data(), kBusyText);
  EXPECT_FALSE(second.reset());
  first.SendData("still here");
  EXPECT_EQ(node.ReadBytes(10), "still here");
}

TEST(TelnetLine, AdmissionCheckRefusesWithOneLineAndTheNodeGoesOnListening) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  std::string asked;
  bool refuse = true;
  node.line().SetAdmissionCheck([&](const std::string& address) {
    asked = address;
    return refuse ? std::string("Too many calls from your address.") : std::string();
  });
  TelnetClient refused;
  ASSERT_TRUE(refused.Connect(port));
  node.Wait(kWaitCarrier, 300);
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_EQ(refused.data(), "Too many calls from your address.\r\n");
  EXPECT_EQ(asked, "127.0.0.1");
  EXPECT_FALSE(node.line().Carrier());
  EXPECT_EQ(node.line().CallerAddress(), "");

  refuse = false;
  TelnetClient taken;
  Answer(node, taken, port);
  EXPECT_TRUE(node.line().Carrier());
  EXPECT_EQ(node.line().CallerAddress().rfind("127.0.0.1:", 0), 0u) << node.line().CallerAddress();
}

TEST(LineAddress, AddressWithoutPort) {
  EXPECT_EQ(AddressWithoutPort("10.0.0.5:4711"), "10.0.0.5");
  EXPECT_EQ(AddressWithoutPort("[::1]:23"), "::1");
  EXPECT_EQ(AddressWithoutPort("stdin"), "stdin");
  EXPECT_EQ(AddressWithoutPort(""), "");
}

// The kernel hands each connection to one of the listeners on the address, busy or
// not: a busy node passes its callers on to the node that waits.
TEST(TelnetLine, CallersReachTheFreeNodeWhicheverListenerTheKernelPicks) {
  const int port = test::FreePort();
  NodeSide busy(Listen("telnet", port));
  NodeSide free_node(Listen("telnet", port));
  busy.line().SetBusyText(kBusyText);
  free_node.line().SetBusyText(kBusyText);
  busy.line().SetAnswering(Answering::kBusy);  // the SysOp is on at its console
  for (int call = 0; call < 6; ++call) {
    SCOPED_TRACE(call);
    TelnetClient client;
    ASSERT_TRUE(client.Connect(port));
    ASSERT_TRUE(RunUntil({&free_node, &busy}, [&] { return free_node.line().Carrier(); }));
    free_node.line().SetAnswering(Answering::kBusy);
    const std::string text = "call " + std::to_string(call);
    client.SendData(text);
    EXPECT_EQ(free_node.ReadBytes(text.size()), text);
    client.Close();
    ASSERT_TRUE(free_node.Wait(kWaitCarrierLost));
    HangUpAndWait(free_node);
  }
  EXPECT_FALSE(busy.line().Carrier());

  // Both busy: whichever node the kernel picks answers with the busy text.
  TelnetClient last_free;
  ASSERT_TRUE(last_free.Connect(port));
  ASSERT_TRUE(RunUntil({&free_node, &busy}, [&] { return free_node.line().Carrier(); }));
  free_node.line().SetAnswering(Answering::kBusy);
  for (int call = 0; call < 3; ++call) {
    TelnetClient late;
    ASSERT_TRUE(late.Connect(port));
    EXPECT_TRUE(RunUntil({&free_node, &busy}, [&] { return ReadToClose(late); }));
    EXPECT_EQ(late.data(), kBusyText);
  }
}

TEST(TelnetLine, AClosingLineAnswersTheCallersInItsQueue) {
  const int port = test::FreePort();
  auto node = std::make_unique<NodeSide>(Listen("telnet", port));
  node->line().SetBusyText(kBusyText);
  TelnetClient first;
  Answer(*node, first, port);
  TelnetClientOptions raw;
  raw.telnet = false;
  TelnetClient queued(raw);
  ASSERT_TRUE(queued.Connect(port));  // in the kernel's queue, not accepted yet
  std::thread reader([&] {
    queued.WaitClosed();
    queued.Close();  // lets the closing node's wait for it end
  });
  node.reset();
  reader.join();
  EXPECT_EQ(queued.data(), kBusyText);
  EXPECT_FALSE(queued.reset());
}

TEST(TelnetLine, ClientThatNeverAnswersStillGetsAndSendsData) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port));
  TelnetClientOptions options;
  options.answer = false;
  TelnetClient client(options);
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(node.Wait(kWaitCarrier));
  node.Send("Welcome\r\n");
  EXPECT_TRUE(client.ReadUntil([&] { return client.data() == "Welcome\r\n"; }));
  client.SendData("name\r\n");
  EXPECT_EQ(node.ReadBytes(5), "name\r");
}

TEST(TelnetLine, HostileClientCannotStopTheLine) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port, 512));
  TelnetClientOptions options;
  options.answer = false;
  TelnetClient client(options);
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(node.Wait(kWaitCarrier));
  std::string flood;
  for (int i = 0; i < 10000; ++i) flood += "\xff\xfd\xc8\xff\xfb\xc9\xff\xf1";  // DO 200, WILL 201, NOP
  client.SendRaw("A" + flood + "\xff\xfa\x56\xff\xf0" + "B" + "\xff\xfa\xc8" + "C");  // COMPRESS2, cut SB
  client.SendRaw("\xff\xf0" "D");
  // The flood's answers are far more than the node will queue; the client reads none.
  EXPECT_EQ(node.ReadBytes(3), "ABD");
  EXPECT_TRUE(node.line().Carrier());
  node.Send("ok");
  EXPECT_TRUE(client.ReadUntil([&] { return client.data().find("ok") != std::string::npos; }));
}

TEST(TcpLine, PassesBytesUnchangedWithoutTelnet) {
  const int port = test::FreePort();
  NodeSide node(Listen("tcp", port));
  TelnetClientOptions options;
  options.telnet = false;
  TelnetClient client(options);
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(node.Wait(kWaitCarrier));
  const std::string bytes = AllBytes(4) + "\r\n\r" + std::string(1, '\0');
  client.SendRaw(bytes);
  EXPECT_EQ(node.ReadBytes(bytes.size()), bytes);
  node.Send(bytes);
  EXPECT_TRUE(client.ReadUntil([&] { return client.data().size() >= bytes.size(); }));
  EXPECT_EQ(client.data(), bytes);
  EXPECT_EQ(node.line().CallerTerminal(), "");
}

TEST(TelnetLine, OutputWaitsInTheBufferWhileTheCallerDoesNotRead) {
  const int port = test::FreePort();
  NodeSide node(Listen("telnet", port, 1024));
  TelnetClient client;
  Answer(node, client, port);
  const std::string block(1024, '\xff');
  size_t queued = 0;
  // Fill the socket and then the line's own buffer; nothing is thrown away.
  for (int i = 0; i < 20000 && node.line().OutputRoom() > 0; ++i) {
    queued += node.line().Write(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    node.line().Pump();
  }
  EXPECT_EQ(node.line().OutputRoom(), 0u);
  EXPECT_GT(node.line().OutputPending(), 0u);
  EXPECT_TRUE(client.ReadUntil([&] {
    node.line().Pump();
    return client.data().size() == queued;
  }, 10000));
  EXPECT_EQ(client.data(), std::string(queued, '\xff'));
}

// Connects a client of the scheme's kind and lets the node take the call.
void Connect(NodeSide& node, TelnetClient& client, int port, bool telnet) {
  if (telnet) {
    Answer(node, client, port);
    return;
  }
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(node.Wait(kWaitCarrier));
}

// XON/XOFF on a line without a UART, as the library keeps it on a serial port: the
// caller's Ctrl-S holds the node's output until Ctrl-Q, and neither reaches the
// session as a key.
TEST(SocketLineFlow, CallersXoffHoldsOutputUntilXonOrFlowOff) {
  for (const bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "tcp");
    const int port = test::FreePort();
    NodeSide node(Listen(telnet ? "telnet" : "tcp", port));
    TelnetClientOptions options;
    options.telnet = telnet;
    TelnetClient client(options);
    Connect(node, client, port, telnet);
    node.line().SetSoftwareFlow(true, 3072, 1024);

    client.SendRaw("a\x13" "b");
    EXPECT_EQ(node.ReadBytes(2), "ab");
    const std::string screen = "first screen";
    ASSERT_EQ(node.line().Write(reinterpret_cast<const uint8_t*>(screen.data()), screen.size()),
              screen.size());
    for (int i = 0; i < 3; ++i) node.line().Pump();
    EXPECT_EQ(node.line().OutputPending(), screen.size());

    client.SendRaw("\x11" "c");
    EXPECT_EQ(node.ReadBytes(1), "c");
    EXPECT_TRUE(node.Wait(kWaitLineDrained));
    EXPECT_TRUE(client.ReadUntil([&] { return client.data().find(screen) != std::string::npos; }));

    // Held again, then flow control is switched off (a transfer): the output goes.
    client.SendRaw("\x13" "d");
    EXPECT_EQ(node.ReadBytes(1), "d");
    node.Send("");
    const std::string second = "second screen";
    node.line().Write(reinterpret_cast<const uint8_t*>(second.data()), second.size());
    node.line().Pump();
    EXPECT_EQ(node.line().OutputPending(), second.size());
    node.line().SetSoftwareFlow(false, 0, 0);
    EXPECT_TRUE(node.Wait(kWaitLineDrained));
    EXPECT_TRUE(client.ReadUntil([&] { return client.data().find(second) != std::string::npos; }));

    // Without flow control the two bytes are data like any other.
    client.SendRaw("\x13\x11");
    EXPECT_EQ(node.ReadBytes(2), "\x13\x11");
  }
}

TEST(SocketLineFlow, NodeSendsXoffWhenItsInputFillsAndXonWhenDrained) {
  const int port = test::FreePort();
  NodeSide node(Listen("tcp", port));
  TelnetClientOptions options;
  options.telnet = false;
  TelnetClient client(options);
  Connect(node, client, port, false);
  node.line().SetSoftwareFlow(true, 8, 2);

  client.SendRaw("0123456789");
  EXPECT_TRUE(client.ReadUntil([&] {
    node.line().Pump();
    return client.data() == "\x13";
  }));
  EXPECT_EQ(node.line().InputAvailable(), 10u);
  uint8_t buf[16];
  EXPECT_EQ(node.line().Read(buf, 7), 7u);  // 3 left: above the resume mark
  node.Send("m");
  EXPECT_TRUE(client.ReadUntil([&] { return client.data().size() >= 2; }));
  EXPECT_EQ(client.data(), "\x13m");
  node.line().FlushInput();
  EXPECT_TRUE(client.ReadUntil([&] { return client.data().size() >= 3; }));
  EXPECT_EQ(client.data(), "\x13m\x11");

  // Stopped once more, then flow control goes off: the caller is let go.
  client.SendRaw("abcdefgh");
  EXPECT_TRUE(client.ReadUntil([&] {
    node.line().Pump();
    return client.data().size() >= 4;
  }));
  EXPECT_EQ(client.data().substr(3), "\x13");
  node.line().SetSoftwareFlow(false, 0, 0);
  EXPECT_TRUE(client.ReadUntil([&] { return client.data().size() >= 5; }));
  EXPECT_EQ(client.data().substr(3), "\x13\x11");
}

TEST(SocketLineFlow, ChildProgramGetsFlowBytesAndThePortTakesFlowBackAfter) {
  const int port = test::FreePort();
  SetPortDevice(0, "tcp://127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(OpenPort(0, 2400, Parity::kNone, 8, 1, 4096, 4096));
  TelnetClientOptions options;
  options.telnet = false;
  TelnetClient client(options);
  ASSERT_TRUE(client.Connect(port));
  ASSERT_TRUE(WaitUntil(kWaitCarrier, CurrentClock().NowMs() + 5000) != 0);
  SoftwareFlowOn(3072, 1024);
  auto read_all = [](size_t count) {
    std::string got;
    const int64_t deadline = CurrentClock().NowMs() + 5000;
    while (got.size() < count && CurrentClock().NowMs() < deadline) {
      WaitUntil(kWaitLineInput, deadline);
      while (CharReady()) got.push_back(static_cast<char>(GetChar()));
    }
    return got;
  };

  DeactivatePort();
  client.SendRaw("\x13\x11" "1");
  uint8_t buf[8];
  std::string child;
  const int64_t deadline = CurrentClock().NowMs() + 5000;
  while (child.size() < 3 && CurrentClock().NowMs() < deadline) {
    WaitUntil(kWaitLineInput, deadline);
    const size_t n = PortLine()->Read(buf, sizeof buf);
    child.append(reinterpret_cast<char*>(buf), n);
  }
  EXPECT_EQ(child, "\x13\x11" "1");

  ASSERT_TRUE(ActivatePort());
  EXPECT_TRUE(SoftwareFlowActive());
  client.SendRaw("\x13" "2" "\x11" "3");
  EXPECT_EQ(read_all(2), "23");
  ClosePort();
  SetPortDevice(0, "/dev/ttyS0");
}

TEST(TelnetPort, OpenPortReportsABusyAddress) {
  const int port = test::FreePort();
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  const std::string device = "telnet://127.0.0.1:" + std::to_string(port);
  SetPortDevice(0, device);
  EXPECT_FALSE(OpenPort(0, 2400, Parity::kNone, 8, 1, 4096, 4096));
  EXPECT_EQ(PortStatus(), kPortBusy);
  EXPECT_EQ(StatusText(PortStatus()), "Device busy: address in use: 127.0.0.1:" + std::to_string(port));
  close(holder);

  EXPECT_TRUE(OpenPort(0, 2400, Parity::kNone, 8, 1, 4096, 4096));
  EXPECT_EQ(PortStatus(), kPortOk);
  EXPECT_EQ(GetLine().rate, 2400);
  ClosePort();

  for (const char* bad : {"telnet://127.0.0.1", "telnet://127.0.0.1:99999", "tcp://no.such.host.invalid:23",
                          "gopher://127.0.0.1:70"}) {
    SetPortDevice(0, bad);
    EXPECT_FALSE(OpenPort(0, 2400, Parity::kNone, 8, 1, 4096, 4096)) << bad;
    EXPECT_EQ(PortStatus(), kPortOpenFailed) << bad;
    EXPECT_EQ(StatusText(PortStatus()).rfind("Cannot open device: ", 0), 0u) << StatusText(PortStatus());
  }
  SetPortDevice(0, "/dev/ttyS0");
}

}  // namespace
}  // namespace qo::platform
