// Little-endian words and doubles in byte buffers, as the plug-ins' saved
// states store them: the same bytes on every machine.
#pragma once

#include <cstdint>

#include "skarnel/bit_cast.h"

namespace skarnel::little_endian {

inline void putWord(unsigned char* at, uint32_t word) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(word >> (8 * i));
}

inline uint32_t word(const unsigned char* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

inline void putDouble(unsigned char* at, double value) {
  const auto bits = bitCast<uint64_t>(value);
  putWord(at, static_cast<uint32_t>(bits));
  putWord(at + 4, static_cast<uint32_t>(bits >> 32));
}

inline double doubleAt(const unsigned char* at) {
  return bitCast<double>(static_cast<uint64_t>(word(at)) | static_cast<uint64_t>(word(at + 4))
                                                               << 32);
}

}  // namespace skarnel::little_endian
