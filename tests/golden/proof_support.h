// What the exhaustive proofs share: the mixing of input and output bits
// into an order-free hash, whether glibc is the C library to compare with,
// and the choice between a full and a sampled run.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace skarnel {

// splitmix64's finaliser: every bit of the input reaches every bit.
inline uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// Where glibc is the C library, the proofs also compare with its functions.
constexpr bool kGlibc =
#ifdef __GLIBC__
    true;
#else
    false;
#endif

// Whether to take every input: the environment variable `name` set to
// "full" or "sampled" decides, else `byDefault`.
inline bool fullRun(const char* name, bool byDefault) {
  const char* run = std::getenv(name);
  if (run != nullptr && std::strcmp(run, "full") == 0) return true;
  if (run != nullptr && std::strcmp(run, "sampled") == 0) return false;
  return byDefault;
}

}  // namespace skarnel
