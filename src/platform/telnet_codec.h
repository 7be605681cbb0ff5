// The telnet protocol of one caller connection as a pure state machine: received
// bytes in, the caller's data bytes and the answers to send out; data to send in,
// its escaped form out. No I/O of its own. libtelnet keeps the option negotiation
// (RFC 1143 rules, so no answer loops) and escapes output; the byte-level decoding
// of input (IAC, sub-negotiations, CR NUL and CR LF) is done here, so that a broken
// or hostile client can never swallow the caller's data or switch on compression.
//
// Input states (Decode):
//   kData    --IAC-->  kIac      other byte: data (CR rule below)
//   kIac     --IAC-->  kData     data byte 255
//            --WILL/WONT/DO/DONT--> kOption   (next byte is the option)
//            --SB-->   kSbOption
//            --239..254 (NOP, GA, AYT, ...)--> kData, ignored
//            --0..238-->  kData, "IAC x" taken as the data bytes 255 and x (a client
//                          that forgot to double IAC loses nothing)
//   kOption  --any-->  kData     the three bytes go to libtelnet's negotiation
//   kSbOption --any--> kSbData   option noted
//   kSbData  --IAC-->  kSbIac    other byte: content, until the option's length
//                                limit; past it the sub-negotiation counts as cut off
//                                and the byte is data again
//   kSbIac   --SE-->   kData     content handled (NAWS, TTYPE IS, a com-port
//                                modem-state notice), others dropped
//            --IAC-->  kSbData   content byte 255
//            --other-> kIac      the sub-negotiation was cut off; the byte is
//                                handled as a command
// CR rule: while the client does not send in binary, CR NUL and CR LF arrive as one
// CR (also when the pair is split across reads); in binary every byte passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line.h"

struct telnet_t;
union telnet_event_t;

namespace qo::platform {

// The side of the connection: the node as a telnet server to its caller, or the
// node as a client of a remote serial port that speaks the com-port option
// (RFC 2217: ser2net, modem emulators).
enum class TelnetRole : uint8_t { kServer, kComPortClient };

// The com-port option's modem-state byte.
inline constexpr uint8_t kModemDcd = 0x80;
inline constexpr uint8_t kModemRi = 0x40;
inline constexpr uint8_t kModemRiTrailingEdge = 0x04;

class TelnetCodec {
 public:
  explicit TelnetCodec(TelnetRole role = TelnetRole::kServer);
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // Appends the opening offers to *wire. Server: WILL ECHO, WILL SGA, WILL BINARY,
  // DO BINARY, DO SGA, DO NAWS, DO TTYPE. Com-port client: WILL COM-PORT-OPTION,
  // WILL BINARY, DO BINARY, WILL SGA, DO SGA.
  void Start(std::string* wire);

  // Com-port client: appends IAC SB COM-PORT-OPTION command value... IAC SE.
  void SendComPort(uint8_t command, const uint8_t* value, size_t n, std::string* wire);
  bool com_port_agreed() const { return com_port_agreed_; }  // the server said DO
  bool has_modem_state() const { return has_modem_state_; }
  uint8_t modem_state() const { return modem_state_; }
  // Trailing edges of RI the server notified since the last call.
  int TakeRingEdges() {
    const int n = ring_edges_;
    ring_edges_ = 0;
    return n;
  }

  // Decodes n received bytes. Data bytes go to out, which must have room for n + 1
  // (a lone IAC held from the previous call may come out with the byte after it),
  // and their count is returned; answers are appended to *wire while it holds
  // fewer than kReplyLimit bytes and dropped past that, so a flood of requests
  // cannot grow the send queue without bound.
  size_t Decode(const uint8_t* in, size_t n, uint8_t* out, std::string* wire);

  // Appends n data bytes to *wire with every IAC doubled.
  void Encode(const uint8_t* data, size_t n, std::string* wire);

  // Appends WILL BINARY and DO BINARY to *wire for the directions not yet binary
  // (a transfer needs the line 8-bit clean both ways); nothing when both are.
  void RequestBinary(std::string* wire);

  bool binary_in() const { return binary_in_; }    // the client sends in binary
  bool binary_out() const { return binary_out_; }  // the client takes binary
  WindowSize window() const { return window_; }
  const std::string& terminal() const { return terminal_; }

  // Answers beyond this many bytes waiting in *wire are dropped.
  static constexpr size_t kReplyLimit = 16384;

 private:
  enum class State : uint8_t { kData, kIac, kOption, kSbOption, kSbData, kSbIac };

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void HandleEvent(const telnet_event_t& event);
  void Emit(uint8_t byte);
  void HandleIacCommand(uint8_t byte);
  void FinishSubnegotiation();
  size_t SubnegotiationLimit() const;

  TelnetRole role_;
  telnet_t* telnet_ = nullptr;
  State state_ = State::kData;
  uint8_t command_ = 0;     // WILL/WONT/DO/DONT awaiting its option
  uint8_t sb_option_ = 0;   // option of the sub-negotiation being read
  std::string sb_content_;  // its content, IAC IAC already undone
  bool after_cr_ = false;   // the last data byte was a CR (NVT input)
  bool binary_in_ = false;
  bool binary_out_ = false;
  bool encoding_ = false;  // libtelnet's output is data, never dropped
  WindowSize window_;
  std::string terminal_;
  bool com_port_agreed_ = false;
  bool has_modem_state_ = false;
  uint8_t modem_state_ = 0;
  int ring_edges_ = 0;

  // Sinks of the call in progress.
  uint8_t* out_ = nullptr;
  size_t out_count_ = 0;
  std::string* wire_ = nullptr;
};

}  // namespace qo::platform
