// A saved state's little-endian words and doubles for the format suites,
// spelt out byte by byte here rather than with the plug-ins' own helpers, so
// that the tests check the format on their own.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace skarnel::plugintest {

inline uint32_t wordAt(const std::vector<unsigned char>& bytes, size_t at) {
  uint32_t word = 0;
  for (int b = 3; b >= 0; --b) word = word << 8 | bytes[at + static_cast<size_t>(b)];
  return word;
}
inline double doubleAt(const std::vector<unsigned char>& bytes, size_t at) {
  return std::bit_cast<double>(static_cast<uint64_t>(wordAt(bytes, at + 4)) << 32 |
                               wordAt(bytes, at));
}
inline void putWord(std::vector<unsigned char>& bytes, size_t at, uint32_t word) {
  for (size_t b = 0; b < 4; ++b) bytes[at + b] = static_cast<unsigned char>(word >> (8 * b));
}
inline void putDouble(std::vector<unsigned char>& bytes, size_t at, double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  putWord(bytes, at, static_cast<uint32_t>(bits));
  putWord(bytes, at + 4, static_cast<uint32_t>(bits >> 32));
}

// A record as both formats store one: the parameter ID, then its value.
inline void appendRecord(std::vector<unsigned char>& bytes, uint32_t id, double value) {
  const size_t at = bytes.size();
  bytes.resize(at + 12);
  putWord(bytes, at, id);
  putDouble(bytes, at + 4, value);
}

}  // namespace skarnel::plugintest
