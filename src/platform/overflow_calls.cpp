// OverflowCalls: each connection steps from new to offered (waiting for a receiver's
// answer) and on to taken, held, or busy (the text sent, our side shut, lingering
// until the caller closes, so the text is not lost to a reset).
#include "platform/overflow_calls.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

namespace qo::platform {
namespace {

// How long a busy caller has to read the text and close before we close.
constexpr int64_t kLingerMs = 3000;
// How long the busy text waits for this node's own caller's close to come in.
constexpr int64_t kGraceMs = 300;
// How long an SSH client has to reach its shell and read the busy text.
constexpr int64_t kSshBusyMs = 5000;

// True while the caller keeps the connection open (their bytes are thrown away).
bool StillOpen(int fd) {
  char sink[1024];
  for (int i = 0; i < 64; ++i) {
    const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n > 0) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
  return true;
}

}  // namespace

OverflowCalls::~OverflowCalls() {
  for (auto& call : calls_) {
    call->handoff.Settle();
    if (call->fd >= 0) close(call->fd);
  }
}

void OverflowCalls::Add(int fd, std::string peer) {
  calls_.push_back(std::make_unique<Call>(fd, std::move(peer), group_, CurrentClock().NowMs()));
}

void OverflowCalls::AddHeld(int fd, std::string peer) {
  Add(fd, std::move(peer));
  calls_.back()->stage = Stage::kHeld;
}

void OverflowCalls::NoTaker(Call& call, OverflowMode mode) {
  if (mode == OverflowMode::kHold) {
    call.stage = Stage::kHeld;
    return;
  }
  if (!call.graced) {
    call.graced = true;
    call.stage = Stage::kGrace;
    call.due_ms = CurrentClock().NowMs() + kGraceMs;
    return;
  }
  if (ssh_) {
    StartSshBusy(call);
    return;
  }
  (void)send(call.fd, busy_text_.data(), busy_text_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  shutdown(call.fd, SHUT_WR);
  call.stage = Stage::kLingering;
  call.due_ms = CurrentClock().NowMs() + kLingerMs;
}

void OverflowCalls::StartSshBusy(Call& call) {
  call.stage = Stage::kSshBusy;
  call.due_ms = CurrentClock().NowMs() + kSshBusyMs;
  call.ssh = std::make_unique<SshTransport>();
  const int fd = call.fd;
  call.fd = -1;  // the transport's from here on
  std::string why;
  if (call.ssh->Start(fd, nullptr, &why)) call.ssh->Step();
}

bool OverflowCalls::StepSshBusy(Call& call) {
  SshTransport& ssh = *call.ssh;
  ssh.Step();
  if (ssh.state() == SshTransport::State::kOpen && !call.text_sent) {
    call.text_sent = ssh.Write(reinterpret_cast<const uint8_t*>(busy_text_.data()), busy_text_.size()) > 0;
    ssh.Step();
  }
  const bool done = ssh.state() == SshTransport::State::kClosed || (call.text_sent && !ssh.WritePending());
  if (!done && CurrentClock().NowMs() < call.due_ms) return true;
  ssh.Close(0);
  call.ssh.reset();
  return false;
}

void OverflowCalls::Offer(Call& call, OverflowMode mode) {
  // Held here, a caller is as well off as at another node that only hangs up.
  const int end_slot = mode == OverflowMode::kHold ? kWaitingSlots : kHandoffSlots;
  if (call.handoff.Start(call.fd, call.peer, end_slot) == Handoff::State::kWaiting) {
    call.stage = Stage::kOffered;
  } else {
    NoTaker(call, mode);
  }
}

bool OverflowCalls::Step(Call& call, OverflowMode mode) {
  switch (call.stage) {
    case Stage::kHeld:
      if (mode == OverflowMode::kHold) return true;
      [[fallthrough]];  // busy now: another node, or the busy text
    case Stage::kNew: Offer(call, mode); return true;
    case Stage::kGrace:
      if (mode == OverflowMode::kHold) {
        call.stage = Stage::kHeld;
      } else if (CurrentClock().NowMs() >= call.due_ms) {
        Offer(call, mode);  // a node may have come free meanwhile
      }
      return true;
    case Stage::kOffered:
      switch (call.handoff.Step()) {
        case Handoff::State::kWaiting: return true;
        case Handoff::State::kTaken: close(call.fd); return false;
        case Handoff::State::kIdle: NoTaker(call, mode); return true;
      }
      return true;
    case Stage::kLingering:
      if (StillOpen(call.fd) && CurrentClock().NowMs() < call.due_ms) return true;
      close(call.fd);
      return false;
    case Stage::kSshBusy: return StepSshBusy(call);
  }
  return true;
}

void OverflowCalls::Pump(OverflowMode mode) {
  for (size_t i = 0; i < calls_.size();) {
    if (Step(*calls_[i], mode)) {
      ++i;
    } else {
      calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

int OverflowCalls::TakeHeld(std::string* peer) {
  for (size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i]->stage != Stage::kHeld) continue;
    const int fd = calls_[i]->fd;
    *peer = calls_[i]->peer;
    calls_.erase(calls_.begin() + static_cast<std::ptrdiff_t>(i));
    return fd;
  }
  return -1;
}

int OverflowCalls::PollFds(pollfd* fds, int max) const {
  int n = 0;
  for (const auto& call : calls_) {
    if (n >= max) break;
    if (call->stage == Stage::kOffered) fds[n++] = {call->handoff.PollFd(), POLLIN, 0};
    if (call->stage == Stage::kLingering) fds[n++] = {call->fd, POLLIN, 0};
    if (call->stage == Stage::kSshBusy && call->ssh && call->ssh->PollFd() >= 0)
      fds[n++] = {call->ssh->PollFd(), call->ssh->PollEvents(), 0};
  }
  return n;
}

int64_t OverflowCalls::NextDeadlineMs() const {
  int64_t next = -1;
  for (const auto& call : calls_) {
    int64_t at = -1;
    if (call->stage == Stage::kOffered) at = call->handoff.deadline_ms();
    if (call->stage == Stage::kLingering || call->stage == Stage::kGrace || call->stage == Stage::kSshBusy)
      at = call->due_ms;
    if (call->stage == Stage::kNew) at = 0;  // due at once
    if (at >= 0 && (next < 0 || at < next)) next = at;
  }
  return next;
}

void OverflowCalls::Finish(int timeout_ms) {
  Clock& clock = CurrentClock();
  const int64_t deadline = clock.NowMs() + timeout_ms;
  for (auto& call : calls_) {
    call->graced = true;  // this node serves nobody any more
    if (call->stage == Stage::kGrace) call->stage = Stage::kNew;
  }
  Pump(OverflowMode::kBusy);
  // Under the fake clock time stands still: what is not done in one step is closed.
  while (!calls_.empty() && !clock.IsFake() && clock.NowMs() < deadline) {
    pollfd fds[kMaxCalls];
    const int n = PollFds(fds, static_cast<int>(kMaxCalls));
    int64_t wait = deadline - clock.NowMs();
    const int64_t next = NextDeadlineMs();
    if (next >= 0) wait = std::min(wait, std::max<int64_t>(next - clock.NowMs(), 0));
    (void)poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::max<int64_t>(wait, 1)));
    Pump(OverflowMode::kBusy);
  }
}

}  // namespace qo::platform
