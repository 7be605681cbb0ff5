// TelnetCodec: the input decoder of telnet_codec.h, with libtelnet answering option
// requests and escaping output.
#include "platform/telnet_codec.h"

#include <cstddef>
#include <cstdio>

#include <libtelnet.h>

namespace qo::platform {
namespace {

// What the node offers and accepts; every other option is refused by libtelnet.
const telnet_telopt_t kServerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0},
};

constexpr uint8_t kComPortOption = 44;
constexpr uint8_t kNotifyModemState = 7 + 100;  // server-to-client codes are client codes + 100

// A remote serial port's server echoes nothing of its own: data is the port's.
const telnet_telopt_t kComPortClientOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

constexpr uint8_t kIac = 255;
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr size_t kTerminalNameMax = 40;  // RFC 1091's limit for a terminal type

// WILL, WONT, DO and DONT are the consecutive codes 251 to 254, so a range test is enough.
bool IsNegotiation(uint8_t b) { return b >= TELNET_WILL && b <= TELNET_DONT; }

}  // namespace

// libtelnet keeps `this` for its event callback, which is why the codec cannot be copied.
// telnet_init may return null, so the other methods test telnet_ before using it.
TelnetCodec::TelnetCodec(TelnetRole role) : role_(role) {
  telnet_ = telnet_init(role == TelnetRole::kServer ? kServerOptions : kComPortClientOptions,
                        &TelnetCodec::OnEvent, 0, this);
}

TelnetCodec::~TelnetCodec() {
  if (telnet_) telnet_free(telnet_);
}

// libtelnet does not return the bytes it makes: telnet_negotiate raises send events during the
// call, and HandleEvent appends them to wire_. The pointer is therefore set only for the length of
// the call.
void TelnetCodec::Start(std::string* wire) {
  if (!telnet_) return;
  wire_ = wire;
  encoding_ = true;  // the offers are few and must all go out
  if (role_ == TelnetRole::kComPortClient) {
    telnet_negotiate(telnet_, TELNET_WILL, kComPortOption);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    encoding_ = false;
    wire_ = nullptr;
    return;
  }
  // Offering ECHO together with SGA is what puts common telnet clients into character-at-a-time
  // mode without local echo.
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
  encoding_ = false;
  wire_ = nullptr;
}

// The com-port client has already asked for both directions in Start. For a server the flags show
// what the peer has agreed to, so only a missing direction is asked for again.
void TelnetCodec::RequestBinary(std::string* wire) {
  if (!telnet_ || role_ == TelnetRole::kComPortClient) return;
  wire_ = wire;
  encoding_ = true;
  if (!binary_out_) telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  if (!binary_in_) telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  encoding_ = false;
  wire_ = nullptr;
}

void TelnetCodec::Encode(const uint8_t* data, size_t n, std::string* wire) {
  if (n == 0) return;
  // The data bytes 65 255 go out as 65 255 255.
  if (!telnet_) {  // without a tracker the escaping is still ours to do
    for (size_t i = 0; i < n; ++i) {
      wire->push_back(static_cast<char>(data[i]));
      if (data[i] == kIac) wire->push_back(static_cast<char>(kIac));
    }
    return;
  }
  wire_ = wire;
  // Lifts the reply limit in HandleEvent: dropping an answer is tolerable, dropping the caller's
  // data is not.
  encoding_ = true;
  telnet_send(telnet_, reinterpret_cast<const char*>(data), n);
  encoding_ = false;
  wire_ = nullptr;
}

// libtelnet adds the framing and doubles any 255 in the content. Command 5 with the single value
// byte 3 becomes 255 250 44 5 3 255 240.
void TelnetCodec::SendComPort(uint8_t command, const uint8_t* value, size_t n, std::string* wire) {
  if (!telnet_) return;
  std::string content(1, static_cast<char>(command));
  content.append(reinterpret_cast<const char*>(value), n);
  wire_ = wire;
  encoding_ = true;
  telnet_subnegotiation(telnet_, kComPortOption, content.data(), content.size());
  encoding_ = false;
  wire_ = nullptr;
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetCodec*>(self)->HandleEvent(*event);
}

void TelnetCodec::HandleEvent(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_SEND:
      // The limit is tested before the append, so the last answer may run over it: at 16383
      // waiting bytes a 3-byte answer still goes in, at 16384 it is dropped.
      if (wire_ && (encoding_ || wire_->size() < kReplyLimit)) wire_->append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) {
        binary_in_ = true;
        // Emit ignores this mark while input is binary but would act on it after a later WONT, and
        // a CR from before the switch would then swallow an unrelated 0 or LF.
        after_cr_ = false;
      }
      // The peer has only agreed to tell its type; this asks for it, and the answer arrives as a
      // sub-negotiation in FinishSubnegotiation.
      if (event.neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(telnet_);
      break;
    case TELNET_EV_WONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binary_in_ = false;
      break;
    case TELNET_EV_DO:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = true;
      if (event.neg.telopt == kComPortOption) com_port_agreed_ = true;
      break;
    case TELNET_EV_DONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = false;
      if (event.neg.telopt == kComPortOption) com_port_agreed_ = false;
      break;
    default: break;  // warnings and errors of the tracker change nothing for the caller
  }
}

// In NVT input 65 13 10 66 comes out as 65 13 66. After 13 13 both are kept, and the second sets
// the mark anew. The mark is a member, so a pair split between two Decode calls is still joined.
void TelnetCodec::Emit(uint8_t byte) {
  if (!binary_in_ && after_cr_) {
    after_cr_ = false;
    if (byte == 0 || byte == kLf) return;  // the second half of an NVT end of line
  }
  out_[out_count_++] = byte;
  if (!binary_in_ && byte == kCr) after_cr_ = true;
}

// The most content a sub-negotiation may hold before Decode takes it as cut off. NAWS is two
// 16-bit numbers; a terminal type is the IS byte and the name.
size_t TelnetCodec::SubnegotiationLimit() const {
  if (sb_option_ == TELNET_TELOPT_NAWS) return 4;
  if (sb_option_ == TELNET_TELOPT_TTYPE) return 1 + kTerminalNameMax;
  if (sb_option_ == kComPortOption) return 64;  // a command and its value, or a signature
  return 256;
}

void TelnetCodec::FinishSubnegotiation() {
  const std::string& c = sb_content_;
  if (sb_option_ == TELNET_TELOPT_NAWS && c.size() == 4) {
    // High byte first: 0 80 gives 80 and 1 44 gives 300. The casts to uint8_t keep bytes from 128
    // up from turning negative where char is signed.
    const int columns = (static_cast<uint8_t>(c[0]) << 8) | static_cast<uint8_t>(c[1]);
    const int rows = (static_cast<uint8_t>(c[2]) << 8) | static_cast<uint8_t>(c[3]);
    if (columns > 0) window_.columns = columns;  // 0 means "not known"
    if (rows > 0) window_.rows = rows;
  } else if (sb_option_ == TELNET_TELOPT_TTYPE && !c.empty() && c[0] == TELNET_TTYPE_IS) {
    std::string name;
    for (size_t i = 1; i < c.size() && name.size() < kTerminalNameMax; ++i)
      if (c[i] > 32 && c[i] < 127) name.push_back(c[i]);  // printable only: it is shown and logged
    terminal_ = name;
  } else if (sb_option_ == kComPortOption && role_ == TelnetRole::kComPortClient && c.size() >= 2 &&
             static_cast<uint8_t>(c[0]) == kNotifyModemState) {
    const uint8_t state = static_cast<uint8_t>(c[1]);
    // A ring ends either by the server's trailing-edge bit or by RI being set in the last notice
    // and clear in this one. Joined by "or", they count once per notice: 0x40 followed by 0x04 is
    // one edge. The first notice has nothing to compare with, so only the bit counts there.
    const bool ri_fell = has_modem_state_ && (modem_state_ & kModemRi) && !(state & kModemRi);
    if ((state & kModemRiTrailingEdge) || ri_fell) ++ring_edges_;
    modem_state_ = state;
    has_modem_state_ = true;
  }
  sb_content_.clear();
}

// Decode calls this for the byte after an IAC in data and for one that interrupts a
// sub-negotiation. Every branch sets state_, so the caller need not.
void TelnetCodec::HandleIacCommand(uint8_t b) {
  if (b == kIac) {
    Emit(kIac);
    state_ = State::kData;
  } else if (IsNegotiation(b)) {
    command_ = b;
    state_ = State::kOption;
  } else if (b == TELNET_SB) {
    state_ = State::kSbOption;
  } else if (b >= TELNET_EOR) {
    state_ = State::kData;  // NOP, GA, AYT, BREAK, a stray SE ...: nothing for the caller
  } else {
    // Two data bytes can come out for one byte read in this call, when the 255 ended the previous
    // one; hence the n + 1 room that Decode requires.
    Emit(kIac);  // not a command: the client sent a lone 255 in its data
    Emit(b);
    state_ = State::kData;
  }
}

// All progress is kept in members, so a command or sub-negotiation may be split between calls at
// any byte.
size_t TelnetCodec::Decode(const uint8_t* in, size_t n, uint8_t* out, std::string* wire) {
  out_ = out;
  out_count_ = 0;
  wire_ = wire;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kIac)
          state_ = State::kIac;
        else
          Emit(b);
        break;
      case State::kIac: HandleIacCommand(b); break;
      case State::kOption: {
        state_ = State::kData;
        // libtelnet is fed nothing but whole three-byte negotiations, so its own parser never
        // holds a partial sequence. Its answers reach wire_ during the call, under the reply
        // limit.
        const char sequence[3] = {static_cast<char>(kIac), static_cast<char>(command_), static_cast<char>(b)};
        if (telnet_) telnet_recv(telnet_, sequence, sizeof sequence);
        break;
      }
      case State::kSbOption:
        sb_option_ = b;
        sb_content_.clear();
        state_ = State::kSbData;
        break;
      case State::kSbData:
        if (b == kIac) {
          state_ = State::kSbIac;
        } else if (sb_content_.size() >= SubnegotiationLimit()) {
          // For NAWS a fifth content byte that is not 255 lands here: the size from the first four
          // is used and the fifth is passed on as data.
          FinishSubnegotiation();  // no IAC SE came: the content is complete, the rest is data
          state_ = State::kData;
          Emit(b);
        } else {
          sb_content_.push_back(static_cast<char>(b));
        }
        break;
      case State::kSbIac:
        if (b == TELNET_SE) {
          FinishSubnegotiation();
          state_ = State::kData;
        } else if (b == kIac && sb_content_.size() < SubnegotiationLimit()) {
          sb_content_.push_back(static_cast<char>(kIac));
          state_ = State::kSbData;
        } else if (b == kIac) {
          // A doubled 255 after full content is treated like any other surplus byte: the content
          // is used and one 255 goes to the caller.
          FinishSubnegotiation();
          state_ = State::kData;
          Emit(kIac);
        } else {
          sb_content_.clear();  // cut off by another command
          HandleIacCommand(b);
        }
        break;
    }
  }
  // The sinks belong to the caller and are valid only during this call.
  wire_ = nullptr;
  out_ = nullptr;
  return out_count_;
}

}  // namespace qo::platform
