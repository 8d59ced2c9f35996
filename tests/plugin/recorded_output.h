// One recorded output, checked by every format's suite through the plug-in
// as a host loads it, so that a fault in the engine fails each format's tests
// and not only the engine's golden tests: the settings below (every stage
// working), the noise below, 44100 Hz, blocks of 512 frames, the output hashed
// bit for bit. Every format gives the same bits, so one hash serves all.
//
// To record after an intended change of behaviour, run the plug-in suite's
// RecordedOutput test: it prints the hash it gets.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skarnel::recorded {

constexpr float kSampleRate = 44100.0f;
constexpr int32_t kFrames = 8192;
constexpr int32_t kBlockFrames = 512;

// Normalised values of the eleven announced parameters; the other two keep
// their defaults.
constexpr std::array<float, 11> kSettings = {0.5f, 0.0f, 1.0f, 0.0f, 0.6f, 0.8f,
                                             0.3f, 0.4f, 0.6f, 0.9f, 1.0f};

constexpr uint64_t kOutputHash = 0xd6204d666d2b0d98ull;

// Uniform noise in [-0.9, 0.9) from a 32-bit linear congruential generator,
// a seed per channel.
inline std::vector<float> input(int channel) {
  std::vector<float> samples(static_cast<size_t>(kFrames));
  uint32_t state = channel == 0 ? 12345u : 67890u;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<float>(static_cast<int32_t>(state) * 0x1p-31 * 0.9);
  }
  return samples;
}

// FNV-1a 64 over the frames' float bits, left then right, little-endian.
inline uint64_t hash(const float* left, const float* right, size_t frames) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto add = [&h](float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) {
      h ^= (bits >> (8 * b)) & 0xffu;
      h *= 0x100000001b3ull;
    }
  };
  for (size_t i = 0; i < frames; ++i) {
    add(left[i]);
    add(right[i]);
  }
  return h;
}

}  // namespace skarnel::recorded
