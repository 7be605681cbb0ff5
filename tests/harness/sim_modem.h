// A simulated Hayes modem for tests, as a state machine over time stamps: the node's
// side is a byte stream (AT commands in, result codes out) with DTR and carrier; the
// far side is a caller that rings, connects at a chosen rate and then exchanges data.
// It answers in words ("CONNECT 2400") or numbers (V0), or misbehaves on request
// (garbage, silence, a flood of RING, a carrier lost after connecting), and records
// every command with the time of each of its characters. Two links carry it: the
// in-memory line of the session harness (sim_modem_link.h) and an RFC 2217 server
// on 127.0.0.1 for end-to-end tests (rfc2217_server.h).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace qo::test {

class SimModem {
 public:
  enum class Answers {
    kAsConfigured,  // words, or numeric codes after ATV0
    kGarbage,       // every answer replaced by line noise
    kNothing,       // never answers
  };

  struct Command {
    std::string text;            // as received, without the CR
    std::vector<int64_t> at_ms;  // arrival time of each character and of the CR
    int64_t done_ms() const { return at_ms.empty() ? 0 : at_ms.back(); }
  };

  // --- how it behaves (set before use) ---
  Answers answers = Answers::kAsConfigured;
  int connect_rate = 2400;
  bool connect_blank = true;       // "CONNECT 2400" rather than "CONNECT2400"
  std::string connect_override;    // sent instead of the connect result when not empty
  int64_t reply_delay_ms = 30;     // from a command's CR to its answer
  int64_t connect_delay_ms = 3000; // from ATA or ATD to the connect result
  int64_t drop_after_connect_ms = -1;  // the caller hangs up this long after connecting
  bool answers_dial = true;        // a dialled number picks up (buzz-back)
  int64_t ring_flood_every_ms = 0; // > 0: after Ring() RING comes without end
  int64_t guard_ms = 1000;         // escape guard time around "+++"
  bool follows_dtr = true;         // &D2: DTR low hangs up; false: &D0, DTR ignored

  // --- the node's side ---
  void FromNode(std::string_view bytes, int64_t now_ms);
  // The bytes due for the node by now.
  std::string TakeToNode(int64_t now_ms);
  void SetDtr(bool on, int64_t now_ms);
  bool carrier() const { return carrier_; }
  // Trailing edges of the ring indicator since the last call (RINGPIN).
  int TakeRingEdges();
  // The next time something happens by itself (a delayed answer, a connect, a
  // flood ring, an escape's guard time), or -1.
  int64_t NextDueMs() const;
  // Lets timed events happen up to now (TakeToNode does it too).
  void Advance(int64_t now_ms);

  // --- the far side ---
  void Ring(int64_t now_ms);
  // The caller hangs up: carrier lost, "NO CARRIER" to the node.
  void CallerHangsUp(int64_t now_ms);
  void FromCaller(std::string_view bytes, int64_t now_ms);
  // Bytes the node sent while connected, not yet taken.
  std::string TakeForCaller();
  const std::string& AllForCaller() const { return all_for_caller_; }

  // --- what happened ---
  const std::vector<Command>& commands() const { return commands_; }
  // The commands' texts alone, in order.
  std::vector<std::string> CommandTexts() const;
  bool off_hook() const { return off_hook_; }
  bool online() const { return online_; }
  int hangups() const { return hangups_; }
  bool numeric() const { return !verbose_; }

 private:
  struct Pending {
    int64_t due_ms;
    std::string bytes;
  };
  enum class Event { kConnect, kDrop };
  struct Timed {
    int64_t due_ms;
    Event event;
  };

  void Execute(const Command& command, int64_t now_ms);
  void Reply(std::string_view word, std::string_view code, int64_t now_ms, int64_t delay_ms);
  void Send(std::string bytes, int64_t due_ms);
  void GoOnHook();
  std::string ConnectWord() const;
  std::string ConnectCode() const;

  bool verbose_ = true;
  bool echo_ = false;
  bool quiet_ = false;
  bool dtr_ = true;
  bool off_hook_ = false;
  bool carrier_ = false;
  bool online_ = false;  // data mode
  int hangups_ = 0;
  int ring_edges_ = 0;
  int64_t next_flood_ms_ = -1;
  std::string line_;
  Command current_;
  std::vector<Command> commands_;
  std::deque<Pending> to_node_;
  std::vector<Timed> timed_;
  std::string for_caller_;
  std::string all_for_caller_;
  // Escape detection in data mode.
  int64_t last_data_ms_ = -1;
  int plus_count_ = 0;
  int64_t plus_ms_ = -1;
};

}  // namespace qo::test
