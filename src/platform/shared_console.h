// The node's console shared with attached terminals: a tee in front of the local
// console (terminal or headless) that serves its screen on a Unix socket. A client
// that has said hello gets the whole screen, then the changes, at most one update
// per kUpdateIntervalMs; the keys of the latest client are typed as local keys. A
// client that breaks the link's rules, floods it or is another user is dropped.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_console.h"
#include "platform/terminal_render.h"

namespace qo::platform {

class SharedConsole final : public Console {
 public:
  static constexpr int kMaxClients = 8;
  static constexpr int64_t kUpdateIntervalMs = 20;
  static constexpr size_t kMaxInputPerSecond = 4096;      // bytes a client may send in a second
  static constexpr size_t kMaxPendingOutput = 64 * 1024;  // a slower client gets a whole screen later

  explicit SharedConsole(std::unique_ptr<ScreenConsole> inner);
  ~SharedConsole() override;  // stops listening
  SharedConsole(const SharedConsole&) = delete;
  SharedConsole& operator=(const SharedConsole&) = delete;

  // Serves the console on a Unix socket at `path`, mode 0600. A socket left there
  // by a node that was killed is replaced; one that answers belongs to a running
  // node and is left alone (false, with the reason in `error`).
  bool Listen(const std::string& path, std::string* error);
  // Drops every client and removes the socket (when it is still this node's).
  void StopListening();
  const std::string& SocketPath() const { return path_; }
  int AttachedCount() const;  // clients that said hello

  // Told of each attach and detach ("attached", "detached", "dropped: ..."), for the log.
  void SetEventHandler(std::function<void(const std::string&)> on_event) { on_event_ = std::move(on_event); }

  ScreenConsole& inner() { return *inner_; }

  // --- the console, served by the inner one ---
  int PollFds(pollfd* fds, int max) override;
  void Pump() override;
  void NoteReady(const pollfd* fds, int count) override;
  int PollIntervalMs() override;
  bool KeyReady() override { return inner_->KeyReady(); }
  int ReadKey() override { return inner_->ReadKey(); }
  void PushKeys(std::string_view keys) override { inner_->PushKeys(keys); }
  void Write(std::string_view bytes) override { inner_->Write(bytes); }
  void SetAttr(uint8_t attr) override { inner_->SetAttr(attr); }
  uint8_t Attr() override { return inner_->Attr(); }
  void PutCell(int row, int col, Cell cell) override { inner_->PutCell(row, col, cell); }
  Cell GetCell(int row, int col) override { return inner_->GetCell(row, col); }
  void GotoXY(int col, int row) override { inner_->GotoXY(col, row); }
  int WhereX() override { return inner_->WhereX(); }
  int WhereY() override { return inner_->WhereY(); }
  ScreenArea SaveArea(int top, int left, int bottom, int right) override {
    return inner_->SaveArea(top, left, bottom, right);
  }
  void RestoreArea(const ScreenArea& area) override { inner_->RestoreArea(area); }
  void Clear() override { inner_->Clear(); }
  void Beep() override { inner_->Beep(); }
  std::string RowText(int row) override { return inner_->RowText(row); }
  void Notice(std::string_view text) override { inner_->Notice(text); }
  void NoticeCopy(std::string_view text) override { inner_->NoticeCopy(text); }
  bool IsHeadless() const override { return inner_->IsHeadless(); }
  void Restore() override { inner_->Restore(); }
  void Resume() override { inner_->Resume(); }

 private:
  struct Client {
    int fd = -1;
    std::string in, out;
    bool greeted = false;
    bool needs_full = true;
    bool readable = false;  // poll() found input (or the end) since the last read
    int told_typing = -1;   // what the client was last told: 1 its keys count, 0 not, -1 nothing yet
    uint64_t order = 0;
    int64_t window_start_ms = 0;
    size_t window_bytes = 0;
  };

  void Accept();
  enum class ReadResult : uint8_t { kOk, kClosed, kBad };
  ReadResult ReadFrom(Client& client, int64_t now_ms);
  bool WriteTo(Client& client);  // false: drop it
  void SendScreen(int64_t now_ms);
  void TellTyping();
  void Drop(size_t index, const std::string& why);
  bool ScreenDue() const;
  uint64_t TypistOrder() const;
  void Event(const std::string& text) {
    if (on_event_) on_event_(text);
  }

  std::unique_ptr<ScreenConsole> inner_;
  std::string path_;
  int listen_fd_ = -1;
  int inner_fd_count_ = 0;    // the inner console's descriptors come first in PollFds
  bool accept_due_ = false;   // poll() found a connection waiting
  int64_t next_look_ms_ = 0;  // when Pump looks at the socket whatever poll() found
  ino_t socket_inode_ = 0;
  std::vector<Client> clients_;
  uint64_t next_order_ = 1;
  ScreenCells sent_{};
  int sent_row_ = 0, sent_col_ = 0;
  bool sent_valid_ = false;
  uint64_t sent_generation_ = 0;
  int64_t last_send_ms_ = 0;
  std::function<void(const std::string&)> on_event_;
};

// The local console (OpenConsole's choice) behind a shared console.
std::unique_ptr<SharedConsole> OpenSharedConsole(bool stdin_is_line);

}  // namespace qo::platform
