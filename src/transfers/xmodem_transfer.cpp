// The XMODEM engine on the line: waits counted in clock ticks that a local key (and
// Ctrl-X) ends, bytes read and queued in bulk, the file streamed through buffers,
// the status line at row 25, and the line switching, log line and messages around
// a transfer.
#include "transfers/xmodem_transfer.h"

#include <algorithm>
#include <cerrno>

#include "call/session_state.h"
#include "config/settings.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "platform/console.h"
#include "platform/file_ops.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "support/log.h"
#include "terminal/charset.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/waits.h"

namespace qo::transfers {
namespace {

constexpr uint8_t kCtrlX = 24;
constexpr size_t kFileChunk = 64 * 1024;
// How long a telnet client may take to agree to binary before the transfer starts.
constexpr int64_t kBinaryWaitMs = 3000;

// What ended a wait for a byte.
struct WaitResult {
  bool byte_received = false;
  uint8_t byte = 0;
  bool cancel = false;  // Ctrl-X on the local keyboard, or the node shutting down
};

// The line's input, taken in bulk and handed to the machine a byte at a time.
class LineReader {
 public:
  // WaitByte(units): up to 2*units+1 tick changes for a received byte; a local key
  // ends the wait at once without one.
  WaitResult WaitByte(int units) {
    WaitResult r;
    if (pos_ < len_) return Take();
    const int64_t end_tick = platform::Ticks() + 2 * static_cast<int64_t>(units) + 1;
    const int64_t deadline = platform::TicksToMs(end_tick);
    for (;;) {
      if (platform::ShutdownRequested()) {
        r.cancel = true;
        return r;
      }
      if (platform::PortOpen()) {
        len_ = platform::GetChars(buf_, sizeof buf_);
        pos_ = 0;
        if (len_ > 0) return Take();
      }
      if (TakeLocalKey(&r)) return r;
      if (!platform::CarrierPresent() || platform::Ticks() >= end_tick) return r;
      platform::WaitUntil(platform::kWaitLineInput | platform::kWaitConsoleKey | platform::kWaitCarrierLost,
                          deadline);
    }
  }

  // Drops what has been received so far, also what the line has not yet buffered.
  void Flush() {
    pos_ = len_ = 0;
    if (!platform::PortOpen()) return;
    platform::ReadyNow(platform::kWaitLineInput);
    platform::FlushInput();
  }

 private:
  WaitResult Take() {
    WaitResult r;
    r.byte_received = true;
    r.byte = buf_[pos_++];
    return r;
  }

  static bool TakeLocalKey(WaitResult* r) {
    platform::Console* console = platform::CurrentHost().console;
    if (!console || !(platform::ReadyNow(platform::kWaitConsoleKey) & platform::kWaitConsoleKey)) return false;
    const int key = console->ReadKey();
    if (key == 0 && console->KeyReady()) console->ReadKey();  // an extended key's scan code
    if (key == kCtrlX) r->cancel = true;
    return true;
  }

  uint8_t buf_[4096];
  size_t len_ = 0;
  size_t pos_ = 0;
};

// Queues all of `bytes`, waiting for room while the carrier holds.
void SendAll(const std::string& bytes) {
  size_t at = 0;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  while (at < bytes.size() && platform::PortOpen()) {
    at += platform::PutChars(data + at, bytes.size() - at);
    if (at == bytes.size() || !platform::CarrierPresent()) break;
    const int64_t deadline = platform::CurrentClock().NowMs() + terminal::kTransmitTimeoutMs;
    if (platform::WaitUntil(platform::kWaitLineRoom | platform::kWaitCarrierLost, deadline) == 0) break;
  }
}

void WriteStatus(const StatusWrite& w) {
  platform::Console* console = platform::CurrentHost().console;
  if (!console) return;
  const int x = console->WhereX();
  const int y = console->WhereY();
  console->GotoXY(w.column, 25);
  console->Write(w.text);
  console->GotoXY(x, y);
}

// The local status line. Block counts (column 45) change once a block, thousands of
// times a second on a fast line: they are drawn at most once a clock tick, the
// latest one standing; errors, repeats and clearing are drawn at once.
class StatusLine {
 public:
  void Show(const StatusWrite& w) {
    if (w.column != 45) {
      WriteStatus(w);
      return;
    }
    const int64_t tick = platform::Ticks();
    if (tick != last_tick_) {
      last_tick_ = tick;
      WriteStatus(w);
      held_ = false;
    } else {
      held_text_ = w.text;
      held_ = true;
    }
  }
  // Draws a held block count before the line is cleared or the transfer ends.
  void Settle() {
    if (held_) WriteStatus({45, held_text_});
    held_ = false;
  }

 private:
  int64_t last_tick_ = -1;
  bool held_ = false;
  std::string held_text_;
};

// The requests both machines share: input dropped, local texts, bytes out.
void Carry(const XmodemRequests& r, LineReader& reader, StatusLine& status) {
  if (r.flush_input) reader.Flush();
  if (r.finished) status.Settle();
  for (const StatusWrite& w : r.status) status.Show(w);
  if (!r.local_text.empty()) terminal::ConsoleOutput(r.local_text);
  if (!r.send.empty() && platform::PortOpen()) SendAll(r.send);
}

bool Carrier() { return platform::PortOpen() && platform::CarrierPresent(); }

// The file being sent, read a chunk at a time.
class BlockSource {
 public:
  bool Open(const std::string& name) { return platform::OpenReadable(name, &file_) == 0; }
  // Up to `want` bytes at the read position; false for a read error.
  bool Next(size_t want, const uint8_t** data, size_t* got) {
    if (pos_ >= chunk_.size()) {
      chunk_.clear();
      pos_ = 0;
      if (offset_ < file_.size && platform::ReadPiece(file_, offset_, kFileChunk, &chunk_) != 0) return false;
      offset_ += chunk_.size();
    }
    *got = std::min(want, chunk_.size() - pos_);
    *data = reinterpret_cast<const uint8_t*>(chunk_.data() + pos_);
    pos_ += *got;
    return true;
  }

 private:
  platform::ReadableFile file_;
  std::string chunk_;
  size_t pos_ = 0;
  uint64_t offset_ = 0;
};

// The file being received, appended a chunk at a time.
class BlockSink {
 public:
  bool Create(const std::string& name) {
    path_ = platform::HostFileName(name);
    return !path_.empty() && platform::WriteWholeFile(path_, {}) == 0;
  }
  bool Append(const uint8_t* data, size_t n) {
    pending_.append(reinterpret_cast<const char*>(data), n);
    return pending_.size() < kFileChunk || Flush();
  }
  bool Flush() {
    if (pending_.empty()) return true;
    const int err = platform::AppendToFile(path_, pending_);
    pending_.clear();
    return err == 0;
  }
  void Delete() {
    pending_.clear();
    if (!path_.empty()) (void)platform::DeleteFile(path_);
  }

 private:
  std::string path_;
  std::string pending_;
};

void ReportAbort(const std::string& file_name, bool switched) {
  if (!call::CurrentSession().local) support::LogLine("  Aborted - " + file_name);
  if (switched) terminal::WaitSeconds(5);
  terminal::SetColour("BOLD", "RED", "BLACK");
  terminal::CallerOutputLine("* Multiple Errors - ABORTING *");
}

bool Send(XmodemMode mode, const std::string& file_name, bool switched) {
  XmodemSender sender(mode);
  BlockSource source;
  LineReader reader;
  StatusLine status;
  std::string block;
  const bool opened = source.Open(file_name);
  sender.SetCarrier(Carrier());
  const XmodemRequests* r = &sender.Start();
  for (;;) {
    Carry(*r, reader, status);
    if (r->finished) break;
    sender.SetCarrier(Carrier());
    if (r->read_block) {
      const uint8_t* data = nullptr;
      size_t got = 0;
      bool ok = opened;
      block.clear();
      // A block may span two chunks of the file.
      while (ok && block.size() < sender.block_size()) {
        ok = source.Next(sender.block_size() - block.size(), &data, &got);
        if (!ok || got == 0) break;
        block.append(reinterpret_cast<const char*>(data), got);
      }
      r = &sender.BlockRead(reinterpret_cast<const uint8_t*>(block.data()), block.size(), ok);
      continue;
    }
    const WaitResult w = reader.WaitByte(r->wait_units);
    sender.SetCarrier(Carrier());
    r = w.byte_received ? &sender.OnByte(w.byte) : &sender.OnNoByte(w.cancel);
  }
  if (sender.aborted())
    ReportAbort(file_name, switched);
  else if (switched)
    terminal::WaitSeconds(5);
  if (Carrier()) terminal::SendByte(kBel);
  terminal::FlushCaller();
  return sender.aborted();
}

bool Receive(const std::string& file_name, bool switched) {
  XmodemReceiver receiver;
  BlockSink sink;
  LineReader reader;
  StatusLine status;
  const bool created = sink.Create(file_name);
  terminal::CallerOutputLine();
  receiver.SetCarrier(Carrier());
  // A file that cannot be created abandons the transfer before it starts.
  const XmodemRequests* r = created ? &receiver.Start() : &receiver.OnNoByte(true);
  for (;;) {
    Carry(*r, reader, status);
    if (r->finished) break;
    receiver.SetCarrier(Carrier());
    if (r->write_data) {
      r = &receiver.BlockWritten(sink.Append(r->write_data, r->write_size));
      continue;
    }
    const WaitResult w = reader.WaitByte(r->wait_units);
    receiver.SetCarrier(Carrier());
    r = w.byte_received ? &receiver.OnByte(w.byte) : &receiver.OnNoByte(w.cancel);
  }
  const bool written = receiver.aborted() || sink.Flush();
  if (receiver.aborted() || !written) {
    sink.Delete();
    if (!written) terminal::ConsoleOutput("\r\n\r\nPartial File Deleted.\r\n");
    ReportAbort(file_name, switched);
  } else if (switched) {
    terminal::WaitSeconds(5);
  }
  terminal::FlushCaller();
  return receiver.aborted() || !written;
}

// A telnet line is made binary both ways before the first byte of a transfer.
void MakeLineBinary() {
  if (!platform::PortOpen()) return;
  const int64_t deadline = platform::CurrentClock().NowMs() + kBinaryWaitMs;
  while (!platform::RequestBinaryLine() && platform::CarrierPresent() &&
         platform::CurrentClock().NowMs() < deadline && !platform::ShutdownRequested()) {
    platform::WaitUntil(platform::kWaitLineInput | platform::kWaitCarrierLost,
                        std::min(deadline, platform::CurrentClock().NowMs() + 50));
  }
}

platform::LineSettings SessionLine(const call::Session& session, bool eight_bits) {
  platform::LineSettings s = platform::PortOpen() ? platform::GetLine() : platform::LineSettings{};
  if (session.port_rate > 0) s.rate = session.port_rate;
  s.parity = eight_bits || !session.even_parity ? platform::Parity::kNone : platform::Parity::kEven;
  s.data_bits = eight_bits ? 8 : session.data_bits;
  return s;
}

void ApplyLine(const platform::LineSettings& s) {
  if (platform::PortOpen()) (void)platform::SetLine(s.rate, s.parity, s.data_bits, s.stop_bits);
}

}  // namespace

bool XmodemSend(XmodemMode mode, const std::string& file_name) {
  MakeLineBinary();
  return Send(mode, file_name, false);
}

bool XmodemReceive(const std::string& file_name) {
  MakeLineBinary();
  return Receive(file_name, false);
}

bool XmodemTransfer(char direction, XmodemMode mode, const std::string& file_name) {
  const terminal::RawLine raw_line;  // blocks are bytes, whatever the caller's character set
  const config::Settings& settings = config::CurrentSettings();
  const call::Session& session = call::CurrentSession();

  // XON/XOFF would eat block bytes: off for the transfer, on again after.
  const bool xon_xoff = platform::PortOpen() && platform::SoftwareFlowActive();
  if (xon_xoff) platform::SoftwareFlowOff();

  // A 7-bit caller's line goes to 8 bits for the transfer.
  const bool switched = session.data_bits == 7;
  if (switched) {
    terminal::SetColour("RESET", "RED", "BLACK");
    terminal::CallerOutputLine("Switching to 8 data bits, N parity");
    ApplyLine(SessionLine(session, true));
    terminal::WaitSeconds(5);
  }

  MakeLineBinary();
  const bool sending = direction == 'S' || direction == 's';
  const bool aborted = sending ? Send(mode, file_name, switched) : Receive(file_name, switched);

  if (switched) {
    terminal::SetColour("RESET", "RED", "BLACK");
    terminal::CallerOutputLine("Switching back to " + std::to_string(session.data_bits) + " data bits, " +
                               (session.even_parity ? "E" : "N") + " parity");
    ApplyLine(SessionLine(session, false));
    terminal::WaitSeconds(5);
  }

  if (xon_xoff) {
    platform::SoftwareFlowOn(static_cast<size_t>(settings.input_buffer) * 3 / 4,
                             static_cast<size_t>(settings.output_buffer) / 4);
  }
  return aborted;
}

}  // namespace qo::transfers
