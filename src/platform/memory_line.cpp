// MemoryLine: the far end is the test; output drains at once unless held off.
#include "platform/memory_line.h"

#include <algorithm>

namespace qo::platform {

// A capacity of 0 becomes 1, since Pump could never move a byte into an empty-sized buffer.
MemoryLine::MemoryLine(size_t input_buffer, size_t output_buffer)
    : input_capacity_(input_buffer ? input_buffer : 1), output_capacity_(output_buffer ? output_buffer : 1) {}

// Bytes beyond the input capacity wait their turn: with room for 4, sending 6 leaves 2 pending
// until Read makes space.
void MemoryLine::CallerSends(std::string_view bytes) {
  for (char c : bytes) pending_caller_.push_back(static_cast<uint8_t>(c));
  Pump();
}

std::string MemoryLine::TakeSent() {
  Pump();
  std::string out;
  out.swap(sent_);
  return out;
}

bool MemoryLine::HasImmediateWork() {
  // These are the same two conditions under which Pump moves bytes, so true means the next Pump
  // makes progress.
  return (!pending_caller_.empty() && input_.size() < input_capacity_) || (draining_ && !output_.empty());
}

void MemoryLine::Pump() {
  while (!pending_caller_.empty() && input_.size() < input_capacity_) {
    input_.push_back(pending_caller_.front());
    pending_caller_.pop_front();
  }
  if (draining_ && !output_.empty()) {
    // Marks where this block starts in all_sent_, which only grows; sent_ may be emptied by
    // TakeSent.
    const size_t from = all_sent_.size();
    for (uint8_t b : output_) {
      sent_.push_back(static_cast<char>(b));
      all_sent_.push_back(static_cast<char>(b));
    }
    // Cleared before the reader runs, so a Write made from inside it finds room and these bytes
    // are not sent twice.
    output_.clear();
    // The flag stops recursion: a reader that calls CallerSends enters Pump again.
    if (reader_ && !in_reader_) {
      in_reader_ = true;
      const std::string block = all_sent_.substr(from);  // the reader may make the node write more
      reader_(block);
      in_reader_ = false;
    }
  }
}

size_t MemoryLine::Read(uint8_t* buf, size_t max) {
  size_t n = std::min(max, input_.size());
  for (size_t i = 0; i < n; ++i) {
    buf[i] = input_.front();
    input_.pop_front();
  }
  // Refills the space just freed from the bytes still pending.
  Pump();
  return n;
}

size_t MemoryLine::OutputRoom() { return output_capacity_ - std::min(output_capacity_, output_.size()); }

size_t MemoryLine::Write(const uint8_t* buf, size_t n) {
  size_t taken = std::min(n, OutputRoom());
  output_.insert(output_.end(), buf, buf + taken);
  Pump();
  return taken;
}

void MemoryLine::SetDtr(bool on) {
  // Only the change from on to off counts as a hang-up; repeating off adds nothing, and raising
  // DTR does not bring the carrier back.
  if (dtr_ && !on) {
    ++dtr_drops_;
    carrier_ = false;  // the modem hangs up when DTR drops
  }
  dtr_ = on;
}

bool MemoryLine::TakeRingEdge() {
  // Edges are counted, so two rings are reported by two calls.
  if (ring_edges_ == 0) return false;
  --ring_edges_;
  return true;
}

bool MemoryLine::SetSettings(const LineSettings& s) {
  settings_ = s;
  ++settings_changes_;
  return true;
}

}  // namespace qo::platform
