// The samples a TCI session holds between its stream frames and the receiver's reads: a ring of
// 16-bit values allocated once, when the session is made, so receiving allocates nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kestrune {

class TciSampleRing {
 public:
  explicit TciSampleRing(std::size_t capacity) : values_(capacity) {}

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return values_.size(); }

  // Appends one value; when the ring is full its oldest value goes first.
  void push(std::int16_t value) {
    if (values_.empty()) return;
    if (size_ == values_.size()) dropOldest(1);
    values_[(start_ + size_) % values_.size()] = value;
    ++size_;
  }

  void dropOldest(std::size_t count) {
    count = std::min(count, size_);
    if (count == 0) return;
    start_ = (start_ + count) % values_.size();
    size_ -= count;
  }

  // Moves the `count` oldest values (at most size()) into `destination`.
  void take(std::int16_t* destination, std::size_t count) {
    count = std::min(count, size_);
    const std::size_t first = std::min(count, values_.size() - start_);
    std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(start_), first, destination);
    std::copy_n(values_.begin(), count - first, destination + first);
    dropOldest(count);
  }

  void clear() {
    start_ = 0;
    size_ = 0;
  }

 private:
  std::vector<std::int16_t> values_;
  std::size_t start_ = 0;  // index of the oldest value
  std::size_t size_ = 0;
};

}  // namespace kestrune
