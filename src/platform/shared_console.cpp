// The console socket: listening, the peer check, each client's bounded input and
// output, and the screen sent as whole screens and changes.
#include "platform/shared_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/console_link.h"

namespace qo::platform {
namespace {

// Mirrors the inner console's screen to clients on a Unix socket and feeds the keys of one of them
// back into it. The calls go round as PollFds, NoteReady, Pump: NoteReady depends on the
// descriptor layout PollFds just made and marks who is to be read, then Pump reads, accepts,
// queues frames and writes. A client passes from connected to greeted by its hello, gets one whole
// screen, and from then on changes against the last screen sent, a single copy shared by the
// clients. Output a socket will not take yet waits in the client's own buffer.
int64_t NowMs() {
  static SystemClock clock;  // the socket runs on real time, whatever the test clock
  return clock.NowMs();
}

// The address is zeroed first, so the copied path ends in a NUL; a path that fills sun_path
// completely is refused because no room for that NUL would be left.
bool FillAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// A socket at `path` that refuses connections was left by a node that is gone.
bool StaleSocket(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_un address;
  if (!FillAddress(path, &address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A live listener lets the connect succeed, so its socket is not stale. ENOENT covers a path
  // that vanished after the lstat above.
  const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                       (errno == ECONNREFUSED || errno == ENOENT);
  ::close(fd);
  return refused;
}

// The console whose socket is removed when the program exits without its shutdown.
SharedConsole* listening_console = nullptr;

// Runs from exit(). StopListening clears the pointer, so a console already stopped or destroyed is
// not touched here.
void StopOnExit() {
  if (listening_console) listening_console->StopListening();
}

// The kernel supplies the peer's user id, so the client cannot choose it; this process's effective
// user and root are accepted.
bool PeerAllowed(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

}  // namespace

SharedConsole::SharedConsole(std::unique_ptr<ScreenConsole> inner) : inner_(std::move(inner)) {}

SharedConsole::~SharedConsole() { StopListening(); }

bool SharedConsole::Listen(const std::string& path, std::string* error) {
  StopListening();
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    *error = path + ": name too long for a socket";
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const mode_t old_mask = ::umask(0177);  // the socket is made 0600, never wider for a moment
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (rc != 0 && errno == EADDRINUSE && StaleSocket(path)) {
    ::unlink(path.c_str());
    rc = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  const int bind_errno = errno;
  ::umask(old_mask);
  if (rc != 0) {
    *error = path + ": " +
             (bind_errno == EADDRINUSE ? std::string("in use by a running node") : std::strerror(bind_errno));
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &st) != 0 || ::listen(fd, kMaxClients) != 0) {
    *error = path + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  listen_fd_ = fd;
  path_ = path;
  socket_inode_ = st.st_ino;
  // The static makes atexit run once per process, however often Listen is called; the handler
  // finds the current console through listening_console.
  static const bool exit_handler = std::atexit(StopOnExit) == 0;
  (void)exit_handler;
  listening_console = this;
  return true;
}

void SharedConsole::StopListening() {
  if (listening_console == this) listening_console = nullptr;
  // The last screen (the closing one) goes out as far as the clients take it at once.
  if (ScreenDue()) SendScreen(NowMs());
  for (Client& client : clients_) {
    WriteTo(client);
    ::close(client.fd);
  }
  clients_.clear();
  // A second call ends here: the clients are gone and there is no socket left to remove.
  if (listen_fd_ < 0) return;
  ::close(listen_fd_);
  listen_fd_ = -1;
  struct stat st {};
  // The inode is compared because another node may have put its own socket at this path since;
  // that one must stay.
  if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == socket_inode_) ::unlink(path_.c_str());
  path_.clear();
}

int SharedConsole::AttachedCount() const {
  return static_cast<int>(
      std::count_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.greeted; }));
}

int SharedConsole::PollFds(pollfd* fds, int max) {
  int n = inner_->PollFds(fds, max);
  // NoteReady splits the array at this count, so both calls must see the same layout.
  inner_fd_count_ = n;
  if (listen_fd_ >= 0 && n < max) fds[n++] = {listen_fd_, POLLIN, 0};
  for (const Client& client : clients_) {
    if (n >= max) break;
    // POLLOUT is asked for only with output waiting; an idle socket is nearly always writable and
    // would end every poll at once.
    fds[n++] = {client.fd, static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0};
  }
  return n;
}

void SharedConsole::NoteReady(const pollfd* fds, int count) {
  inner_->NoteReady(fds, std::min(count, inner_fd_count_));
  for (int i = inner_fd_count_; i < count; ++i) {
    if (!fds[i].revents) continue;
    if (fds[i].fd == listen_fd_) accept_due_ = true;
    // Matched by descriptor, not position, and on any revents bit, so a hangup also leads to a
    // read, which then finds the end.
    for (Client& client : clients_)
      if (client.fd == fds[i].fd) client.readable = true;
  }
}

// Due for a client that needs a whole screen and has an empty buffer, or for a changed screen when
// some client is following changes. A client still draining old output does not count, otherwise
// PollIntervalMs would return 0 again and again while it lags.
bool SharedConsole::ScreenDue() const {
  bool changed = false;
  for (const Client& client : clients_) {
    if (!client.greeted) continue;
    if (client.needs_full && client.out.empty()) return true;  // a new or caught-up client
    if (!client.needs_full) changed = true;
  }
  return changed && inner_->screen().Generation() != sent_generation_;
}

int SharedConsole::PollIntervalMs() {
  const int inner = inner_->PollIntervalMs();
  if (!ScreenDue()) return inner;
  // With the last send at 1000 and now 1005 the wait is 15 ms; at 1030 the difference is -10 and
  // is clamped to 0. A negative inner interval sets no limit, so it must not win the min below.
  const int wait = static_cast<int>(
      std::clamp<int64_t>(last_send_ms_ + kUpdateIntervalMs - NowMs(), 0, kUpdateIntervalMs));
  return inner < 0 ? wait : std::min(inner, wait);
}

void SharedConsole::Pump() {
  inner_->Pump();
  if (listen_fd_ < 0) return;
  const int64_t now = NowMs();
  // Only where poll() found something, or once an update interval when the node is
  // so busy that its waits find their condition without polling: a pass of the wait
  // loop costs no system call for the socket when nothing came.
  if (now >= next_look_ms_) {
    next_look_ms_ = now + kUpdateIntervalMs;
    accept_due_ = true;
    for (Client& client : clients_) client.readable = true;
  }
  // Goes backwards because Drop erases element i, which shifts only the clients after it, already
  // handled.
  for (size_t i = clients_.size(); i-- > 0;) {
    if (!clients_[i].readable) continue;
    const ReadResult result = ReadFrom(clients_[i], now);
    if (result == ReadResult::kBad) Drop(i, "dropped: broke the console link's rules or flooded it");
    if (result == ReadResult::kClosed) Drop(i, "detached");
  }
  if (accept_due_) Accept();  // after the clients that left have made room
  // Comes after reading and dropping, since both can change who types. A newly greeted client has
  // this notice queued first, so SendScreen passes it over now and its whole screen follows in a
  // later pass.
  TellTyping();
  if (ScreenDue() && now >= last_send_ms_ + kUpdateIntervalMs) SendScreen(now);
  for (size_t i = clients_.size(); i-- > 0;) {
    if (!WriteTo(clients_[i])) Drop(i, "detached");
  }
}

void SharedConsole::Accept() {
  accept_due_ = false;
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN: none waiting
    // A refused connection is closed and the loop goes on, so it does not hold up those waiting
    // behind it.
    if (!PeerAllowed(fd) || static_cast<int>(clients_.size()) >= kMaxClients) {
      ::close(fd);
      continue;
    }
    Client client;
    client.fd = fd;
    client.readable = true;  // its hello may be there already
    client.window_start_ms = NowMs();
    clients_.push_back(std::move(client));
  }
}

// Takes at most four reads of 1024 bytes in one call, so a busy client cannot hold the loop; the
// rest is found by the next poll or timed look.
SharedConsole::ReadResult SharedConsole::ReadFrom(Client& client, int64_t now_ms) {
  client.readable = false;
  char buffer[1024];
  for (int round = 0; round < 4; ++round) {
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) return ReadResult::kClosed;  // detached (or broken)
    // The count restarts with the first read at least a second after the window began. Within one
    // window 4096 bytes pass and one more drops the client.
    if (now_ms - client.window_start_ms >= 1000) {
      client.window_start_ms = now_ms;
      client.window_bytes = 0;
    }
    client.window_bytes += static_cast<size_t>(n);
    if (client.window_bytes > kMaxInputPerSecond) return ReadResult::kBad;
    client.in.append(buffer, static_cast<size_t>(n));
    size_t at = 0;
    for (;;) {
      const std::string_view rest = std::string_view(client.in).substr(at);
      // The accepted type and size are chosen anew for each frame, so keys that arrive in the same
      // read as the hello are parsed under the rules for a greeted client.
      const TakenFrame frame = TakeFrame(rest, client.greeted ? "K" : "H", client.greeted ? kMaxKeyFrame : 4);
      if (frame.result == TakenFrame::Result::kBad) return ReadResult::kBad;
      if (frame.result == TakenFrame::Result::kNone) break;
      at += frame.length;
      if (frame.type == LinkFrame::kHello) {
        if (frame.payload != kLinkHello) return ReadResult::kBad;
        client.greeted = true;
        // The newest hello has the highest order, so this client becomes the typist at once.
        client.order = next_order_++;
        Event("attached");
      } else if (frame.payload.empty()) {
        return ReadResult::kBad;
      } else if (client.order == TypistOrder()) {
        // Keys from the other clients are parsed and counted against the limit, then discarded.
        inner_->PushKeys(frame.payload);
      }
    }
    // An incomplete frame at the end stays in the buffer for the next read.
    client.in.erase(0, at);
  }
  return ReadResult::kOk;
}

// Orders start at 1, so 0 means nobody is greeted. With orders 1, 2 and 3, when 3 leaves, client 2
// types again.
uint64_t SharedConsole::TypistOrder() const {
  uint64_t latest = 0;
  for (const Client& client : clients_)
    if (client.greeted) latest = std::max(latest, client.order);
  return latest;
}

void SharedConsole::TellTyping() {
  const uint64_t typist = TypistOrder();
  for (Client& client : clients_) {
    if (!client.greeted) continue;
    const int typing = client.order == typist ? 1 : 0;
    if (typing == client.told_typing) continue;
    // The lengths are explicit because a view built from "\x00" alone would be empty.
    AppendFrame(LinkFrame::kInfo, typing ? std::string_view("\x01", 1) : std::string_view("\x00", 1), client.out);
    client.told_typing = typing;
  }
}

void SharedConsole::SendScreen(int64_t now_ms) {
  EmulatedScreen& screen = inner_->screen();
  const ScreenCells cells = screen.Cells();
  const int row = screen.WhereY(), col = screen.WhereX();
  std::string update;
  // One update serves the clients in step: needs_full is false only for those already queued
  // everything up to sent_, so a change against sent_ fits them.
  if (sent_valid_) AppendScreenFrame(&sent_, sent_row_, sent_col_, cells, row, col, update);
  std::string full;
  for (Client& client : clients_) {
    if (!client.greeted) continue;
    if (client.needs_full) {
      if (!client.out.empty()) continue;  // still taking what it was sent
      if (full.empty()) AppendScreenFrame(nullptr, 0, 0, cells, row, col, full);
      client.out += full;
      client.needs_full = false;
    } else if (client.out.size() > kMaxPendingOutput) {
      client.needs_full = true;  // too far behind: a whole screen once it has caught up
    } else {
      // A client past the limit got no update above and has missed a change, which is why it can
      // go on only from a whole screen.
      client.out += update;
    }
  }
  sent_ = cells;
  sent_row_ = row;
  sent_col_ = col;
  sent_valid_ = true;
  sent_generation_ = screen.Generation();
  last_send_ms_ = now_ms;
}

// True also when the socket is full: the rest stays in out and PollFds asks for POLLOUT.
// MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
bool SharedConsole::WriteTo(Client& client) {
  while (!client.out.empty()) {
    const ssize_t n = ::send(client.fd, client.out.data(), client.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      client.out.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

void SharedConsole::Drop(size_t index, const std::string& why) {
  const bool greeted = clients_[index].greeted;
  ::close(clients_[index].fd);
  clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
  // A connection that closes before its hello is not reported; the probe in StaleSocket, for one,
  // connects and closes just like that.
  if (greeted || why != "detached") Event(why);
}

}  // namespace qo::platform
