// Callers passed between nodes that listen on one address. A node waiting for a
// call opens a handoff point: an abstract Unix socket named for the address and one
// of the waiting slots; a node hanging up between calls opens one of the soon-free
// slots, and holds what it is given until it waits. A node that accepted a caller
// it will not serve offers the connection to the waiting slots first, then to the
// soon-free ones (the descriptor travels with SCM_RIGHTS), and keeps its own copy
// until a receiver answers that it took the caller, so an offer that meets a node
// which has just become busy loses nobody. Both ends check that the other runs as
// the same user: nobody else can take or plant a caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct pollfd;

namespace qo::platform {

constexpr int kWaitingSlots = 16;  // slots 0..15: nodes waiting for a call
constexpr int kHandoffSlots = 32;  // slots 16..31: nodes that wait again soon

// The receiving end, open while the node waits for a call.
class HandoffPoint {
 public:
  // `group` names the listening address ("telnet/127.0.0.1:2323"): only nodes of
  // one group pass callers to each other.
  explicit HandoffPoint(std::string group) : group_(std::move(group)) {}
  ~HandoffPoint() { Close(); }
  HandoffPoint(const HandoffPoint&) = delete;
  HandoffPoint& operator=(const HandoffPoint&) = delete;

  // Binds the first free slot of the waiting slots, or with `soon` of the soon-free
  // ones (a point open in the other kind is closed first); false when every slot of
  // the kind is taken (or sockets fail).
  bool Open(bool soon);
  // Stops taking offers; a sender still waiting hears "no" and tries elsewhere.
  void Close();
  bool IsOpen() const { return listen_fd_ >= 0; }

  int PollFds(pollfd* fds, int max) const;
  // Takes the next offer that has arrived: the connection's descriptor, which this
  // node now owns (the sender was told so), and the caller's address in *peer; -1
  // when no offer is waiting.
  int TakeOffered(std::string* peer);

 private:
  std::string group_;
  int listen_fd_ = -1;
  bool soon_ = false;
  std::vector<int> offers_;  // senders accepted, their offer not read yet
};

// The sending end of one offer, driven without blocking.
class Handoff {
 public:
  explicit Handoff(std::string group) : group_(std::move(group)) {}
  ~Handoff() { Settle(); }
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  enum class State : uint8_t {
    kIdle,     // not started, or every slot was tried without a taker
    kWaiting,  // offered at one slot, the answer not in yet
    kTaken,    // a receiver owns the caller: close this node's copy
  };
  // Offers `fd` (with the caller's address) at the next slot that has a receiver of
  // this user, below `end_slot` (kWaitingSlots: waiting nodes only); kWaiting on
  // success, kIdle once every slot was tried.
  State Start(int fd, const std::string& peer, int end_slot);
  // Reads the receiver's answer, or decides once the answer is overdue (a receiver
  // that hangs); when it was "no", the next slots are tried. The state after it.
  State Step();
  State state() const { return state_; }
  int PollFd() const { return unix_fd_; }               // readable when the answer came; -1 when none
  int64_t deadline_ms() const { return deadline_ms_; }  // CurrentClock ms; while kWaiting
  // Decides a pending offer at once: true when the receiver had taken the caller.
  bool Settle();

 private:
  bool OfferAt(int slot);

  std::string group_;
  State state_ = State::kIdle;
  int fd_ = -1;
  std::string peer_;
  int slot_ = 0;
  int end_slot_ = 0;
  int unix_fd_ = -1;
  int64_t deadline_ms_ = 0;
};

}  // namespace qo::platform
