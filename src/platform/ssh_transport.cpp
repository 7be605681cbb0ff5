// SshTransport: libssh driven without blocking from the node's own wait, through
// the server and channel callbacks (keyboard-interactive through the message
// callback), and the host key made once and shared through the data directory.
#include "platform/ssh_transport.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"

namespace qo::platform {
namespace {

// One channel write at most this big, and only once the last has reached the
// socket: libssh keeps what the socket does not take, so this bounds that store.
constexpr size_t kMaxWrite = 65536;
// AcceptPty cuts a longer name at this length; it does not refuse the pty for it.
constexpr size_t kTerminalNameMax = 40;
// User names and passwords alike are cut after 64 kept characters, without an error.
constexpr size_t kCredentialMax = 64;
constexpr int kMaxWindowSide = 65535;  // what telnet's NAWS can say
// ReadWholeFd tests this after each append, so its text can pass the limit by less than one
// 4096-byte read before the file is refused.
constexpr size_t kMaxKeyFile = 16384;

ssh_bind host_bind = nullptr;  // holds the loaded host key for every connection
// This path and the fingerprint below describe the key in host_bind. LoadHostKey sets all three
// together, which lets it answer a repeated call for the same path from memory.
std::string host_key_path;
std::string host_key_fingerprint;

// The header keeps libssh's handles as void* so that its includers need no libssh; these casts
// turn them back.
ssh_session Session(void* p) { return static_cast<ssh_session>(p); }
ssh_channel Channel(void* p) { return static_cast<ssh_channel>(p); }

// Printable ASCII only, as a telnet terminal type is kept: the texts are shown
// and logged.
std::string Printable(const char* text, size_t max, bool blanks) {
  std::string out;
  // A null text counts as empty. `max` limits the characters kept, not those looked at. Bytes from
  // 128 up drop out whether char is signed or not: as negative values they fail the lower bound,
  // otherwise the upper one.
  for (const char* c = text ? text : ""; *c && out.size() < max; ++c)
    if ((*c > 32 || (blanks && *c == ' ')) && *c < 127) out.push_back(*c);
  return out;
}

bool ReadWholeFd(int fd, std::string* text) {
  char buf[4096];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text->append(buf, static_cast<size_t>(got));
    if (text->size() > kMaxKeyFile) return false;
  }
}

// write may take only part of the data, so this goes on from where the last call stopped. A result
// of 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Writes a new key under a name of this process's own and links it to `path`: the
// link either makes the complete file appear at once or fails because another node
// was first, whose key is then the board's.
bool CreateHostKey(const std::string& path, std::string* error) {
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    *error = "cannot open: cannot make an Ed25519 host key";
    return false;
  }
  char* text = nullptr;
  const int rc = ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &text);
  // The exported text is all that is needed from here on, so the key object goes before the
  // outcome is looked at and no return below has to free it.
  ssh_key_free(key);
  if (rc != SSH_OK || !text) {
    *error = "cannot open: cannot write the host key";
    return false;
  }
  // The temporary file lies beside `path` because a hard link cannot cross file systems.
  const std::string temp = path + ".new" + std::to_string(getpid());
  (void)unlink(temp.c_str());  // left by a node of the same number that died here
  // O_EXCL insists on a file made by this very call, and mode 0600 gives the owner-only access
  // that LoadHostKey demands when it reads the key back.
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The data is synced before the link is made, so that `path` does not come to name a file whose
  // contents have yet to reach the disk.
  bool ok = fd >= 0 && WriteAll(fd, text, std::strlen(text)) && fsync(fd) == 0;
  const int write_errno = errno;
  ssh_string_free_char(text);
  if (fd >= 0) close(fd);
  // EEXIST is no failure: another node's key is in place, and LoadHostKey opens `path` afresh and
  // so loads that one.
  if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) ok = false;
  const int link_errno = errno;
  (void)unlink(temp.c_str());
  if (!ok) *error = "cannot open: host key " + path + ": " + std::strerror(fd < 0 ? write_errno : link_errno);
  return ok;
}

}  // namespace

// Opens or first creates the file, checks it, imports the key and hands it to a new bind. The
// globals change only after every step has succeeded, so a failed load of another path leaves the
// earlier key in use.
bool LoadHostKey(const std::string& path, std::string* fingerprint, std::string* error) {
  if (host_bind && path == host_key_path) {
    *fingerprint = host_key_fingerprint;
    return true;
  }
  // With O_NOFOLLOW a symbolic link at `path` fails with an error other than ENOENT, so it is
  // reported and does not lead to a new key.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    if (!CreateHostKey(path, error)) return false;
    // The key is read back from the file and not kept from CreateHostKey, because the file may
    // hold the key of another node that was first.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) {
    *error = "cannot open: host key " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string text;
  // fstat looks at the open descriptor, not the path, so the type, mode and owner tested below
  // belong to the very file that was read.
  const bool read_ok = fstat(fd, &st) == 0 && ReadWholeFd(fd, &text);
  close(fd);
  if (!read_ok || !S_ISREG(st.st_mode)) {
    *error = "cannot open: host key " + path + " cannot be read";
    return false;
  }
  // 077 covers every group and other bit: 0600 leaves 0 and passes, 0640 leaves 040 and is
  // refused.
  if ((st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
    *error = "cannot open: host key " + path + " must belong to this user and be readable by nobody else";
    return false;
  }
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    *error = "cannot open: host key " + path + " is not a private key";
    return false;
  }
  unsigned char* hash = nullptr;
  size_t hash_length = 0;
  std::string print;
  // A failure here leaves the fingerprint empty but does not stop the key from being loaded.
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hash_length) == 0) {
    char* hex = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hash_length);
    if (hex) print = hex;
    ssh_string_free_char(hex);
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_bind bind = ssh_bind_new();
  // The bind owns the key from here on.
  if (!bind || ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
    if (bind) ssh_bind_free(bind);
    ssh_key_free(key);
    *error = "cannot open: the SSH library refused the host key";
    return false;
  }
  // The old bind goes only now that its replacement is complete, so host_bind never points at a
  // freed bind.
  if (host_bind) ssh_bind_free(host_bind);
  host_bind = bind;
  host_key_path = path;
  host_key_fingerprint = print;
  *fingerprint = print;
  return true;
}

// libssh keeps pointers to these structs and does not copy them, so they must outlive the session.
// The transport owns them through callbacks_, and its destructor frees the session in Close before
// the members go.
struct SshTransport::Callbacks {
  ssh_server_callbacks_struct server{};
  ssh_channel_callbacks_struct channel{};
};

namespace {

// The userdata is the `this` that Start and OpenChannel registered.
SshTransport* Self(void* userdata) { return static_cast<SshTransport*>(userdata); }

// Clients commonly try "none" first. It is denied only when the account check wants a password,
// which sends the client on to the password or keyboard-interactive method; anyone else is let in
// without a prompt.
int OnAuthNone(ssh_session, const char* user, void* userdata) {
  SshTransport* self = Self(userdata);
  if (self->AskPassword(user)) return SSH_AUTH_DENIED;
  self->AcceptAuth(user, "");
  return SSH_AUTH_SUCCESS;
}

// The password is not compared with anything here: any is accepted and kept until the transport's
// owner fetches it with TakePassword.
int OnAuthPassword(ssh_session, const char* user, const char* password, void* userdata) {
  Self(userdata)->AcceptAuth(user, password);
  return SSH_AUTH_SUCCESS;
}

// A null result tells libssh to refuse the channel.
ssh_channel OnChannelOpen(ssh_session, void* userdata) {
  return static_cast<ssh_channel>(Self(userdata)->OpenChannel());
}

// The two unnamed integers are the size in pixels, which a text terminal has no use for. 0 grants
// the request, -1 refuses it.
int OnPty(ssh_session, ssh_channel, const char* term, int width, int height, int, int, void* userdata) {
  return Self(userdata)->AcceptPty(term, width, height) ? 0 : -1;
}

int OnShell(ssh_session, ssh_channel, void* userdata) { return Self(userdata)->AcceptShell() ? 0 : -1; }

int OnWindowChange(ssh_session, ssh_channel, int width, int height, int, int, void* userdata) {
  Self(userdata)->WindowChange(width, height);
  return 0;
}

int OnMessage(ssh_session, ssh_message message, void* userdata) {
  return Self(userdata)->HandleInteractive(message) ? 0 : 1;  // 1: libssh refuses it
}

}  // namespace

SshTransport::SshTransport() = default;
// A flush time of 0 means that destruction never waits for the client.
SshTransport::~SshTransport() { Close(0); }

// The descriptor belongs to the transport from the call on, so the early failures close it
// themselves. A true result means only that the protocol has begun: the Step at the end may
// already have failed, which state() then shows.
bool SshTransport::Start(int fd, AccountCheck account_check, std::string* error) {
  account_check_ = std::move(account_check);
  if (!host_bind) {
    close(fd);
    *error = "no host key loaded";
    return false;
  }
  ssh_session session = ssh_new();
  if (!session) {
    close(fd);
    *error = "cannot start an SSH session";
    return false;
  }
  // Stored before the accept, so that Close can free the session if the accept fails.
  session_ = session;
  fd_ = fd;
  callbacks_ = std::make_unique<Callbacks>();
  // This records the struct's size, by which libssh tells which members it may use; the handlers
  // are filled in afterwards.
  ssh_callbacks_init(&callbacks_->server);
  callbacks_->server.userdata = this;
  callbacks_->server.auth_none_function = OnAuthNone;
  callbacks_->server.auth_password_function = OnAuthPassword;
  callbacks_->server.channel_open_request_session_function = OnChannelOpen;
  ssh_set_server_callbacks(session, &callbacks_->server);
  ssh_set_message_callback(session, OnMessage, this);
  if (ssh_bind_accept_fd(host_bind, session, fd) != SSH_OK) {
    *error = std::string("SSH start failed: ") + ssh_get_error(host_bind);
    Fail(*error);
    return false;
  }
  // Step relies on this: in non-blocking mode the key exchange returns SSH_AGAIN where it would
  // otherwise wait for the client.
  ssh_set_blocking(session, 0);
  ssh_set_auth_methods(session, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE);
  // Runs the first part of the key exchange at once instead of leaving it for the owner's next
  // wait.
  Step();
  return true;
}

// The first reason is kept, since later errors tend to be its consequences. Nothing is freed here,
// because Fail can run while libssh handles are still in use further up; Close does the freeing.
void SshTransport::Fail(std::string why) {
  if (failure_.empty()) failure_ = std::move(why);
  state_ = State::kClosed;
}

// Has two stages: the key exchange, resumed on each call until it is done, and then one
// zero-timeout poll of the event, during which libssh calls the handlers above. The call that
// finishes the exchange goes straight on to the poll.
void SshTransport::Step() {
  if (state_ == State::kClosed || !session_) return;
  ssh_session session = Session(session_);
  if (!key_exchange_done_) {
    const int rc = ssh_handle_key_exchange(session);
    if (rc == SSH_AGAIN) return;
    if (rc != SSH_OK) {
      Fail(std::string("SSH key exchange failed: ") + ssh_get_error(session));
      return;
    }
    key_exchange_done_ = true;
    ssh_event event = ssh_event_new();
    if (!event || ssh_event_add_session(event, session) != SSH_OK) {
      if (event) ssh_event_free(event);
      Fail("SSH event set-up failed");
      return;
    }
    event_ = event;
  }
  (void)ssh_event_dopoll(static_cast<ssh_event>(event_), 0);
  // Tested after the poll, because it is the poll that notices a lost connection.
  if ((ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) || !ssh_is_connected(session)) {
    Fail("the caller closed the SSH connection");
    return;
  }
  // End of file alone does not end the call: with 5 bytes still unread the channel stays open so
  // that Read can deliver them, and the transport closes once none are left.
  if (channel_ && (ssh_channel_is_closed(Channel(channel_)) ||
                   (ssh_channel_is_eof(Channel(channel_)) && ssh_channel_poll(Channel(channel_), 0) <= 0))) {
    Fail("the caller closed the SSH channel");
  }
}

short SshTransport::PollEvents() const {
  if (state_ == State::kClosed || !session_) return 0;
  // libssh asks for POLLOUT after every send, to learn that the next may go
  // straight out; it is given that even when nothing is left to send.
  const bool wants_out = ssh_get_poll_flags(Session(session_)) & SSH_WRITE_PENDING;
  return static_cast<short>(POLLIN | (wants_out ? POLLOUT : 0));
}

bool SshTransport::WritePending() const {
  // A closed transport has nothing pending, so waiting for output to drain ends when the
  // connection fails.
  if (!session_ || state_ == State::kClosed) return false;
  // With no time to wait this only looks at libssh's store of unsent bytes (and
  // moves them on when the socket takes them).
  return ssh_blocking_flush(Session(session_), 0) != SSH_OK;
}

size_t SshTransport::Read(uint8_t* buf, size_t max) {
  if (state_ != State::kOpen || max == 0) return 0;
  // The cap of 1048576 bytes keeps the size within libssh's 32-bit count; the caller gets the rest
  // with further calls.
  const uint32_t want = static_cast<uint32_t>(std::min<size_t>(max, 1u << 20));
  const int got = ssh_channel_read_nonblocking(Channel(channel_), buf, want, 0);
  // Other negative results, such as SSH_EOF, only read as 0 bytes here; Step decides when the
  // channel has ended.
  if (got == SSH_ERROR) {
    Fail("SSH read failed");
    return 0;
  }
  return got > 0 ? static_cast<size_t>(got) : 0;
}

// Bytes that libssh has already taken from the socket no longer make the descriptor readable, so
// the owner has to ask this before sleeping on PollFd.
bool SshTransport::HasBufferedInput() const {
  return state_ == State::kOpen && ssh_channel_poll(Channel(channel_), 0) > 0;
}

size_t SshTransport::WriteRoom() const {
  if (state_ != State::kOpen || WritePending()) return 0;
  // A client window of 200000 gives 65536, one of 1000 gives 1000, and a window of 0 stops output
  // until the client opens it again.
  return std::min<size_t>(ssh_channel_window_size(Channel(channel_)), kMaxWrite);
}

// May take fewer than n bytes, and the caller must offer the rest again. 0 means either no room or
// a failure, which state() tells apart.
size_t SshTransport::Write(const uint8_t* buf, size_t n) {
  n = std::min(n, WriteRoom());
  if (n == 0) return 0;
  const int put = ssh_channel_write(Channel(channel_), buf, static_cast<uint32_t>(n));
  if (put == SSH_ERROR) {
    Fail("SSH write failed");
    return 0;
  }
  return put > 0 ? static_cast<size_t>(put) : 0;
}

// Does nothing on a second call, as session_ is null by then. The order is channel, a wait for the
// client to leave, disconnect, event, session; each step needs the handles that the later ones
// free.
void SshTransport::Close(int flush_ms) {
  if (!session_) return;
  ssh_session session = Session(session_);
  if (ssh_is_connected(session)) {
    if (channel_ && ssh_channel_is_open(Channel(channel_))) {
      (void)ssh_channel_request_send_exit_status(Channel(channel_), 0);
      (void)ssh_channel_send_eof(Channel(channel_));
      (void)ssh_channel_close(Channel(channel_));
    }
    // A client leaves on its own once the channel is closed; closing the connection
    // under it first would make it report the connection as broken.
    Clock& clock = CurrentClock();
    // A fake clock does not advance while the poll waits, so the deadline is then now and the loop
    // below is skipped, as it is for a flush time of 0.
    const int64_t until = clock.NowMs() + (clock.IsFake() ? 0 : flush_ms);
    for (int64_t now = clock.NowMs(), rounds = 0;
         now < until && rounds < 64 && event_ && ssh_is_connected(session) &&
         !(ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR));
         now = clock.NowMs(), ++rounds) {
      // Each round gets only the time that remains: with 500 ms allowed and 120 used it waits at
      // most 380. The limit of 64 rounds stops a poll that keeps returning early from spinning
      // until the deadline.
      if (ssh_event_dopoll(static_cast<ssh_event>(event_), static_cast<int>(until - now)) == SSH_ERROR) break;
    }
    ssh_disconnect(session);
  }
  if (event_) {
    // The event refers to the session, so the two are separated before either is freed.
    ssh_event_remove_session(static_cast<ssh_event>(event_), session);
    ssh_event_free(static_cast<ssh_event>(event_));
    event_ = nullptr;
  }
  ssh_free(session);  // the channel and the socket go with it
  session_ = nullptr;
  fd_ = -1;
  channel_ = nullptr;
  // A password nobody fetched does not outlive the connection. The user name, terminal and failure
  // text stay readable.
  password_.clear();
  if (state_ != State::kClosed) state_ = State::kClosed;
}

// The swap empties the stored copy, so the password is handed out once and a second call gets an
// empty string.
std::string SshTransport::TakePassword() {
  std::string out;
  out.swap(password_);
  return out;
}

// Every way of authenticating ends here, and authenticated_ is what lets OpenChannel grant a
// channel. Blanks are kept, unlike in a terminal name.
void SshTransport::AcceptAuth(const char* user, const char* password) {
  user_ = Printable(user, kCredentialMax, true);
  password_ = Printable(password, kCredentialMax, true);
  authenticated_ = true;
}

// The name is cleaned exactly as AcceptAuth cleans it, so the account looked up is the one user()
// later reports. Without an account check nobody is asked.
bool SshTransport::AskPassword(const char* user) const {
  return account_check_ && account_check_(Printable(user, kCredentialMax, true));
}

void* SshTransport::OpenChannel() {
  // One session channel per connection; every further one is refused.
  if (!authenticated_ || channel_ || state_ != State::kHandshake) return nullptr;
  ssh_channel channel = ssh_channel_new(Session(session_));
  if (!channel) return nullptr;
  ssh_callbacks_init(&callbacks_->channel);
  callbacks_->channel.userdata = this;
  // Only the pty, shell and window-change requests get a handler.
  callbacks_->channel.channel_pty_request_function = OnPty;
  callbacks_->channel.channel_shell_request_function = OnShell;
  callbacks_->channel.channel_pty_window_change_function = OnWindowChange;
  ssh_set_channel_callbacks(channel, &callbacks_->channel);
  // Marks the connection's one channel as taken; Step and Close work on it from now on.
  channel_ = channel;
  return channel;
}

// Granted once and only before the shell. A size that is out of range does not refuse the pty;
// WindowChange just leaves that side as it was.
bool SshTransport::AcceptPty(const char* term, int width, int height) {
  if (pty_ || state_ != State::kHandshake) return false;
  pty_ = true;
  terminal_ = Printable(term, kTerminalNameMax, false);
  WindowChange(width, height);
  return true;
}

bool SshTransport::AcceptShell() {
  // The board is a terminal program: without a pty there is nothing to serve.
  if (!pty_ || state_ != State::kHandshake) return false;
  // This lets Read and Write through, and also ends the set-up: further channel, pty and shell
  // requests are refused because they need kHandshake.
  state_ = State::kOpen;
  return true;
}

// Each side is judged alone: 132 by 0 sets 132 columns and keeps the rows. Both the pty request
// and later resizes come through here.
void SshTransport::WindowChange(int width, int height) {
  if (width > 0 && width <= kMaxWindowSide) window_.columns = width;  // 0: not known
  if (height > 0 && height <= kMaxWindowSide) window_.rows = height;
}

// Takes two rounds: the first message names the user and is answered with a prompt, the second
// brings the typed answer. False leaves any other message to libssh.
bool SshTransport::HandleInteractive(void* message) {
  ssh_message msg = static_cast<ssh_message>(message);
  if (ssh_message_type(msg) != SSH_REQUEST_AUTH || ssh_message_subtype(msg) != SSH_AUTH_METHOD_INTERACTIVE)
    return false;
  ssh_session session = Session(session_);
  if (ssh_message_auth_kbdint_is_response(msg)) {
    // A client may send a response without any answers, which counts as an empty password.
    const char* answer = ssh_userauth_kbdint_getnanswers(session) >= 1 ? ssh_userauth_kbdint_getanswer(session, 0)
                                                                       : "";
    // Passing user_ to the method that overwrites it works because Printable builds a new string
    // before the assignment.
    AcceptAuth(user_.c_str(), answer);
    ssh_message_auth_reply_success(msg, 0);
    return true;
  }
  const char* user = ssh_message_auth_user(msg);
  if (!AskPassword(user)) {
    AcceptAuth(user, "");
    ssh_message_auth_reply_success(msg, 0);
    return true;
  }
  // Must be kept before the prompt goes out, because the response round takes the name from user_.
  user_ = Printable(user, kCredentialMax, true);
  const char* prompts[] = {"Password: "};
  // A zero tells the client not to show what is typed at this prompt.
  char echo[] = {0};
  ssh_message_auth_interactive_request(msg, "", "", 1, prompts, echo);
  return true;
}

}  // namespace qo::platform
