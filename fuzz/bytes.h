// The fuzz targets' input: the fuzzer's bytes read front to back as a
// program of host requests. Past the end every read answers zero, so that
// any byte string is a whole program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace skarnel::fuzz {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return position_ >= size_; }
  uint8_t u8() { return position_ < size_ ? data_[position_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
  uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }
  float f32() {
    const uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  double f64() {
    const uint64_t bits = u64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Up to `count` bytes (fewer at the end).
  std::string take(size_t count) {
    const size_t available = position_ < size_ ? size_ - position_ : 0;
    const size_t n = count < available ? count : available;
    std::string text(reinterpret_cast<const char*>(data_ + position_), n);
    position_ += n;
    return text;
  }
  // Whatever is left.
  std::string rest() { return take(size_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace skarnel::fuzz
