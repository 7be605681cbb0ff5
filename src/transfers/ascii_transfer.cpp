// SendAscii and ReceiveAscii: the file-structure test, the ten-second lead-in, the
// typing loop with Ctrl-X, and the capture loop over the end window.
#include "transfers/ascii_transfer.h"

#include <algorithm>
#include <cctype>

#include "platform/comm.h"
#include "platform/console.h"
#include "platform/file_ops.h"
#include "platform/host.h"
#include "terminal/charset.h"
#include "terminal/colour.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/prompts.h"
#include "terminal/waits.h"

namespace qo::transfers {
namespace {

constexpr char kSubChar = 26;
constexpr uint8_t kCtrlXKey = 24;
constexpr size_t kTestLength = 500;
constexpr size_t kChunk = 16 * 1024;

// The file's text up to its first SUB, a chunk at a time.
class TextReader {
 public:
  bool Open(const std::string& name) { return platform::OpenReadable(name, &file_) == 0; }
  // The next piece of text; empty at the end of the text.
  std::string Next() {
    if (ended_ || offset_ >= file_.size) return {};
    std::string piece;
    if (platform::ReadPiece(file_, offset_, kChunk, &piece) != 0 || piece.empty()) {
      ended_ = true;
      return {};
    }
    offset_ += piece.size();
    const size_t sub = piece.find(kSubChar);
    if (sub != std::string::npos) {
      piece.resize(sub);
      ended_ = true;
    }
    return piece;
  }

 private:
  platform::ReadableFile file_;
  uint64_t offset_ = 0;
  bool ended_ = false;
};

// A key from the caller's port, else from the local keyboard (an extended key's
// scan code is taken with it); -1 when none is waiting.
int TakeAnyKey() {
  if (platform::PortOpen() && platform::CharReady()) return platform::GetChar();
  platform::Console* console = platform::CurrentHost().console;
  if (console && (platform::ReadyNow(platform::kWaitConsoleKey) & platform::kWaitConsoleKey)) {
    const int key = console->ReadKey();
    if (key == 0 && console->KeyReady()) {
      console->ReadKey();
      return -1;
    }
    return key;
  }
  return -1;
}

// Waits without a time-out for a key from either side; -1 once the caller is gone.
int WaitAnyKey() {
  while (terminal::Online()) {
    const int key = TakeAnyKey();
    if (key >= 0) return key;
    platform::WaitUntil(platform::kWaitLineInput | platform::kWaitConsoleKey | platform::kWaitCarrierLost,
                        platform::CurrentClock().NowMs() + 60'000);
  }
  return -1;
}

}  // namespace

bool LooksLikeText(std::string_view text) {
  const size_t end = std::min({text.size(), kTestLength, text.find(kSubChar)});
  if (end == 0) return false;
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c <= 6 || (c >= 14 && c <= 31)) return false;
  }
  return true;
}

void SendAscii(const std::string& file_name) {
  // A file that cannot be read sends nothing.
  TextReader test;
  if (!test.Open(file_name)) {
    terminal::FlushCaller();
    return;
  }
  // Its first bytes are read for the text test.
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput("Testing file structure...");
  std::string head;
  while (head.size() < kTestLength) {
    const std::string piece = test.Next();
    if (piece.empty()) break;
    head += piece;
  }
  terminal::CallerOutput("\r\n\r\n");
  if (!LooksLikeText(head)) {
    terminal::SetColour("BOLD", "RED", "BLACK");
    terminal::CallerOutput("Non-ASCII file.  Continue? ");
    terminal::SetColour("RESET", "WHITE", "BLACK");
    if (terminal::AskYesNo() != 'Y') return;
  }
  terminal::ClearScreen();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutputLine("Transfer will begin in 10 seconds");
  terminal::CallerOutputLine("    (Ctrl X) cancels transfer");
  terminal::CallerOutputLine("     Press any key when done");
  terminal::CallerOutputLine();
  terminal::SetColour("RESET", "YELLOW", "BLACK");
  terminal::WaitSeconds(10);
  terminal::FlushCaller();
  // The file's bytes as they are: an ASCII transfer is a transfer.
  const terminal::RawLine raw_line;
  TextReader text;
  bool cancelled = false;
  if (text.Open(file_name)) {
    for (std::string piece = text.Next(); !piece.empty() && !cancelled; piece = text.Next()) {
      for (size_t i = 0; i < piece.size() && !cancelled && terminal::Online(); ++i) {
        terminal::CallerOutput(piece[i]);
        const int key = TakeAnyKey();
        if (key == kCtrlXKey) cancelled = true;
      }
      if (!terminal::Online()) break;
    }
  }
  // The caller's key ends it, unless Ctrl X already did.
  terminal::CallerOutputLine();
  if (!cancelled) terminal::WaitKey();
  terminal::CallerOutput("\r\n\r\n");
  terminal::FlushCaller();
}

std::string AsciiCapture::Feed(char ch, bool* ended) {
  std::string out;
  Shift(ch, &out);
  if (ch == '\r') Shift('\n', &out);
  *ended = WindowIsEnd();
  return out;
}

void AsciiCapture::Shift(char ch, std::string* out) {
  std::copy(window_ + 1, window_ + 5, window_);
  std::copy(filled_ + 1, filled_ + 5, filled_);
  window_[4] = ch;
  filled_[4] = true;
  if (!WindowIsEnd() && filled_[0]) out->push_back(window_[0]);
}

bool AsciiCapture::WindowIsEnd() const {
  static constexpr char kEnd[] = "*END*";
  for (int i = 0; i < 5; ++i) {
    if (!filled_[i] || std::toupper(static_cast<unsigned char>(window_[i])) != kEnd[i]) return false;
  }
  return true;
}

void ReceiveAscii(const std::string& file_name) {
  // The file is made empty first; one that cannot be made receives nothing.
  const std::string path = platform::HostFileName(file_name);
  if (path.empty() || platform::WriteWholeFile(path, {}) != 0) return;
  terminal::ClearScreen();
  terminal::SetColour("RESET", "GREEN", "BLACK");
  terminal::CallerOutput("Ready to Receive. Type *END* when done.\r\n\r\n");
  terminal::SetColour("RESET", "WHITE", "BLACK");
  terminal::FlushCaller();
  // The caller's bytes as they come, echoed as they came.
  const terminal::RawLine raw_line;
  AsciiCapture capture;
  std::string pending;
  bool ended = false;
  while (!ended && terminal::Online()) {
    terminal::CallerOutput(">");
    for (;;) {
      const int key = WaitAnyKey();
      if (key < 0) break;
      const char ch = static_cast<char>(key);
      terminal::CallerOutput(ch);
      if (ch == '\r') terminal::CallerOutput('\n');
      pending += capture.Feed(ch, &ended);
      if (ended || ch == '\r') break;
    }
    if (pending.size() >= kChunk || ended || !terminal::Online()) {
      (void)platform::AppendToFile(path, pending);
      pending.clear();
    }
  }
  // What is left when the caller is gone is kept too.
  if (!pending.empty()) (void)platform::AppendToFile(path, pending);
  terminal::CallerOutputLine();
}

}  // namespace qo::transfers
