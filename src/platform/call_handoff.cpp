// The handoff points and offers of call_handoff.h over SOCK_SEQPACKET Unix sockets
// in the abstract namespace. An offer is one packet: "C", the caller's address, and
// the connection's descriptor; the answer is one packet "T" (taken), anything else
// or the end of the connection is "no".
#include "platform/call_handoff.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/clock.h"

namespace qo::platform {
namespace {

constexpr size_t kMaxOffers = 4;         // senders read at once by one receiver
constexpr int64_t kAnswerWaitMs = 2000;  // a receiver that does not answer by then is passed over
constexpr size_t kPeerTextMax = 64;
constexpr int kFdsPerOffer = 4;  // room for a sender that sends more than one: the rest are closed

socklen_t SlotAddress(const std::string& group, int slot, sockaddr_un* a) {
  std::memset(a, 0, sizeof *a);
  a->sun_family = AF_UNIX;
  const std::string name = "quilloak-line/" + group + "/" + std::to_string(slot);
  const size_t length = std::min(name.size(), sizeof a->sun_path - 1);
  std::memcpy(a->sun_path + 1, name.data(), length);  // sun_path[0] = 0: the abstract namespace
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

int UnixSocket() { return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// The other end of a Unix connection runs as this node's user.
bool SameUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == geteuid();
}

bool IsStreamSocket(int fd) {
  struct stat st {};
  int type = 0;
  socklen_t length = sizeof type;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
         type == SOCK_STREAM;
}

std::string PrintablePeer(const char* text, size_t n) {
  std::string peer;
  for (size_t i = 0; i < n && peer.size() < kPeerTextMax; ++i)
    if (text[i] >= 0x20 && text[i] < 0x7F) peer.push_back(text[i]);
  return peer;
}

enum class OfferRead { kNotYet, kGone, kBad, kOffer };

// Reads one offer from a sender; on kOffer *fd is the caller's connection.
OfferRead ReadOffer(int from, int* fd, std::string* peer) {
  char data[1 + kPeerTextMax];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kFdsPerOffer)];
  iovec iov{data, sizeof data};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(from, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return OfferRead::kNotYet;
  if (n <= 0) return OfferRead::kGone;
  std::vector<int> fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      fds.push_back(received);
    }
  }
  const bool good = data[0] == 'C' && fds.size() == 1 && !(msg.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) &&
                    IsStreamSocket(fds[0]);
  if (!good) {
    for (int received : fds) close(received);
    return OfferRead::kBad;
  }
  *fd = fds[0];
  *peer = PrintablePeer(data + 1, static_cast<size_t>(n) - 1);
  return OfferRead::kOffer;
}

}  // namespace

bool HandoffPoint::Open(bool soon) {
  if (listen_fd_ >= 0 && soon_ == soon) return true;
  Close();
  soon_ = soon;
  for (int slot = soon ? kWaitingSlots : 0; slot < (soon ? kHandoffSlots : kWaitingSlots); ++slot) {
    const int fd = UnixSocket();
    if (fd < 0) return false;
    sockaddr_un a;
    const socklen_t length = SlotAddress(group_, slot, &a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), length) == 0 && listen(fd, static_cast<int>(kMaxOffers)) == 0) {
      listen_fd_ = fd;
      return true;
    }
    close(fd);  // the slot is another waiting node's
  }
  return false;
}

void HandoffPoint::Close() {
  for (int fd : offers_) close(fd);
  offers_.clear();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

int HandoffPoint::PollFds(pollfd* fds, int max) const {
  int n = 0;
  if (listen_fd_ < 0) return 0;
  if (n < max && offers_.size() < kMaxOffers) fds[n++] = {listen_fd_, POLLIN, 0};
  for (int fd : offers_)
    if (n < max) fds[n++] = {fd, POLLIN, 0};
  return n;
}

int HandoffPoint::TakeOffered(std::string* peer) {
  if (listen_fd_ < 0) return -1;
  while (offers_.size() < kMaxOffers) {
    const int sender = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sender < 0) break;
    if (SameUser(sender)) {
      offers_.push_back(sender);
    } else {
      close(sender);
    }
  }
  for (size_t i = 0; i < offers_.size();) {
    int fd = -1;
    const OfferRead read = ReadOffer(offers_[i], &fd, peer);
    if (read == OfferRead::kNotYet) {
      ++i;
      continue;
    }
    // The caller is ours only once the sender has our answer; a sender that gave up
    // first keeps the caller, and our copy goes.
    const char taken = 'T';
    const bool ours = read == OfferRead::kOffer && send(offers_[i], &taken, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
    close(offers_[i]);
    offers_.erase(offers_.begin() + static_cast<std::ptrdiff_t>(i));
    if (ours) return fd;
    if (fd >= 0) close(fd);
  }
  return -1;
}

Handoff::State Handoff::Start(int fd, const std::string& peer, int end_slot) {
  Settle();
  fd_ = fd;
  peer_ = peer.substr(0, kPeerTextMax);
  end_slot_ = std::min(end_slot, kHandoffSlots);
  for (int slot = 0; slot < end_slot_; ++slot)
    if (OfferAt(slot)) return state_;
  state_ = State::kIdle;
  return state_;
}

bool Handoff::OfferAt(int slot) {
  const int u = UnixSocket();
  if (u < 0) return false;
  sockaddr_un a;
  const socklen_t length = SlotAddress(group_, slot, &a);
  // Nobody at the slot, or its queue full: the next one.
  if (connect(u, reinterpret_cast<sockaddr*>(&a), length) != 0 || !SameUser(u)) {
    close(u);
    return false;
  }
  const std::string data = "C" + peer_;
  iovec iov{const_cast<char*>(data.data()), data.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &fd_, sizeof(int));
  if (sendmsg(u, &msg, MSG_DONTWAIT | MSG_NOSIGNAL) != static_cast<ssize_t>(data.size())) {
    close(u);
    return false;
  }
  unix_fd_ = u;
  slot_ = slot;
  state_ = State::kWaiting;
  deadline_ms_ = CurrentClock().NowMs() + kAnswerWaitMs;
  return true;
}

Handoff::State Handoff::Step() {
  if (state_ != State::kWaiting) return state_;
  char answer = 0;
  const ssize_t n = recv(unix_fd_, &answer, 1, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    if (CurrentClock().NowMs() < deadline_ms_) return state_;
    if (Settle()) return state_;  // overdue: decided now
  } else {
    close(unix_fd_);
    unix_fd_ = -1;
    if (n == 1 && answer == 'T') {
      state_ = State::kTaken;
      return state_;
    }
  }
  for (int slot = slot_ + 1; slot < end_slot_; ++slot)
    if (OfferAt(slot)) return state_;
  state_ = State::kIdle;
  return state_;
}

bool Handoff::Settle() {
  if (state_ != State::kWaiting) return state_ == State::kTaken;
  // After the shutdown the receiver can no longer answer, so what is queued now is
  // the whole answer, and both ends agree on who has the caller.
  shutdown(unix_fd_, SHUT_RDWR);
  char answer = 0;
  const bool taken = recv(unix_fd_, &answer, 1, MSG_DONTWAIT) == 1 && answer == 'T';
  close(unix_fd_);
  unix_fd_ = -1;
  state_ = taken ? State::kTaken : State::kIdle;
  return taken;
}

}  // namespace qo::platform
