// Connections a listening node accepted but does not serve itself: each is offered
// to a node waiting on the same address (call_handoff.h); when none takes it, it is
// held for this node's next wait while the node is only hanging up, or, while the
// node serves a caller, offered to a node that hangs up, else answered with the
// busy text and closed cleanly (on an SSH address through a short SSH session of
// its own, since an SSH client shows nothing else). No connection the kernel
// accepted is dropped without a word.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/call_handoff.h"
#include "platform/ssh_transport.h"

struct pollfd;

namespace qo::platform {

// What the node is doing, for the callers it does not take itself.
enum class OverflowMode : uint8_t {
  kHold,  // between calls: the caller waits for this node unless another is free
  kBusy,  // serving a caller: another free node, else the busy text
};

class OverflowCalls {
 public:
  explicit OverflowCalls(std::string group) : group_(std::move(group)), ssh_(group_.rfind("ssh/", 0) == 0) {}
  ~OverflowCalls();  // closes whatever is left at once (Finish first to answer it)
  OverflowCalls(const OverflowCalls&) = delete;
  OverflowCalls& operator=(const OverflowCalls&) = delete;

  // The text a caller reads when every node is busy (CR LF line ends).
  void SetBusyText(std::string text) { busy_text_ = std::move(text); }
  // Room is kept small: a flood waits in the kernel's queue, not in ours.
  bool Full() const { return calls_.size() >= kMaxCalls; }
  bool Empty() const { return calls_.empty(); }
  // Takes over `fd`, a connection just accepted, from the caller at `peer`.
  void Add(int fd, std::string peer);
  // Takes over `fd` to be held for this node's next wait (another node passed it).
  void AddHeld(int fd, std::string peer);
  // Moves every connection on a step without blocking.
  void Pump(OverflowMode mode);
  // A held connection for this node to serve, now the caller's to own; -1 when none.
  int TakeHeld(std::string* peer);
  int PollFds(pollfd* fds, int max) const;
  // When the next time-out falls (CurrentClock ms), -1 when none is pending.
  int64_t NextDeadlineMs() const;
  // At close: passes on or answers everything, blocking up to `timeout_ms` for the
  // receivers' answers and for the busy callers to read their text and close.
  void Finish(int timeout_ms);

 private:
  static constexpr size_t kMaxCalls = 8;
  // kGrace: nobody took the caller, but the busy text waits a moment in case this
  // node's own caller is just leaving (their close may arrive after the new call).
  // kSshBusy: the busy text goes through an SSH session (handshake, shell, text).
  enum class Stage : uint8_t { kNew, kOffered, kHeld, kGrace, kLingering, kSshBusy };
  struct Call {
    Call(int f, std::string p, const std::string& group, int64_t now)
        : fd(f), peer(std::move(p)), handoff(group), due_ms(now) {}
    int fd;
    std::string peer;
    Stage stage = Stage::kNew;
    Handoff handoff;
    int64_t due_ms;  // kGrace: the busy text; kLingering, kSshBusy: the close (CurrentClock ms)
    bool graced = false;
    std::unique_ptr<SshTransport> ssh;  // kSshBusy: owns the connection (fd is -1 then)
    bool text_sent = false;
  };
  void Offer(Call& call, OverflowMode mode);
  // Advances one call; false when it is done with (and its connection closed).
  bool Step(Call& call, OverflowMode mode);
  void NoTaker(Call& call, OverflowMode mode);
  void StartSshBusy(Call& call);
  // Advances a kSshBusy call; false once it is over.
  bool StepSshBusy(Call& call);

  std::string group_;
  bool ssh_;
  std::string busy_text_ = "\r\nAll lines are busy, please call again in a few minutes.\r\n";
  std::vector<std::unique_ptr<Call>> calls_;
};

}  // namespace qo::platform
