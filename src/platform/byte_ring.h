// A fixed-capacity byte queue: the input and output buffers of the device lines.
// It never grows, so a full buffer pushes back on the sender as a real port's does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qo::platform {

class ByteRing {
 public:
  explicit ByteRing(size_t capacity) : bytes_(capacity ? capacity : 1) {}

  size_t size() const { return size_; }
  size_t capacity() const { return bytes_.size(); }
  size_t room() const { return bytes_.size() - size_; }
  bool empty() const { return size_ == 0; }

  // Queues as many of the n bytes as fit; returns how many.
  size_t Push(const uint8_t* data, size_t n) {
    n = std::min(n, room());
    size_t done = 0;
    while (done < n) {
      const size_t tail = (head_ + size_) % bytes_.size();
      const size_t run = std::min(n - done, bytes_.size() - tail);
      std::memcpy(bytes_.data() + tail, data + done, run);
      size_ += run;
      done += run;
    }
    return n;
  }

  // Takes up to max bytes from the front; returns how many.
  size_t Pop(uint8_t* out, size_t max) {
    size_t done = 0;
    while (done < max && size_ > 0) {
      const size_t run = std::min({max - done, size_, bytes_.size() - head_});
      std::memcpy(out + done, bytes_.data() + head_, run);
      Drop(run);
      done += run;
    }
    return done;
  }

  // The longest run of queued bytes that lies in one piece, from the front.
  const uint8_t* FrontRun(size_t* length) const {
    *length = std::min(size_, bytes_.size() - head_);
    return bytes_.data() + head_;
  }

  void Drop(size_t n) {
    n = std::min(n, size_);
    head_ = (head_ + n) % bytes_.size();
    size_ -= n;
    if (size_ == 0) head_ = 0;
  }

  void Clear() { head_ = size_ = 0; }

 private:
  std::vector<uint8_t> bytes_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace qo::platform
