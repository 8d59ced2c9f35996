// The peaking band's design for every band gain the Affect mappings can give
// (every float g with 0.5 < |g| <= 15: a band with a gain nearer 0 dB does
// not run), at each centre frequency of the chain and the common sample
// rates, with the chain's flush-to-zero and denormals-are-zero on. The
// coefficients (the six floats and the five quotients) are hashed per
// centre and rate (order-free: a sum of mixed gain and coefficient bits) and
// compared with hashes recorded on Linux, so that every binary is held to
// the same designs. Where the C library is glibc, the designs are also
// compared with the ones glibc's pow, sin, sinh and cos give; the gains
// whose design differs are counted and printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "proof_support.h"
#include "refresh_reference.h"
#include "skarnel/denormals.h"
#include "skarnel/filters.h"

namespace skarnel {
namespace {

constexpr std::array<float, kRefreshRates> kRates = {44100.0f, 48000.0f,  88200.0f,
                                                     96000.0f, 176400.0f, 192000.0f};
constexpr std::array<float, kRefreshCentres> kCentresHz = {8000.0f, 1100.0f, 150.0f};
constexpr float kWidth = 2.0f;

// Gains 0.5 < g <= 15 as bit patterns; the negative ones add the sign bit.
constexpr uint32_t kFirstGain = 0x3f000001u;  // the float after 0.5
constexpr uint32_t kLastGain = 0x41700000u;   // 15

uint64_t designHash(const PeakBand& b) {
  uint64_t h = 0;
  for (float v : {b.b0, b.b1, b.b2, b.a0, b.a1, b.a2}) h = mix(h ^ std::bit_cast<uint32_t>(v));
  for (double v : {b.nb0, b.nb1, b.nb2, b.na1, b.na2}) h = mix(h ^ std::bit_cast<uint64_t>(v));
  return h;
}

// The design as the C library's functions give it.
PeakShape libraryShape(float freqHz, float bandwidth, float sampleRate) {
  PeakShape shape;
  const double w0 = static_cast<double>(freqHz) * kTwoPi / sampleRate;
  const double s = std::sin(w0);
  shape.alpha = s * std::sinh(std::log(2.0) / 2.0 * (2.0 * bandwidth) * w0 / s);
  if (shape.alpha > 1.5f) shape.alpha = 1.5f;
  shape.cosine = std::cos(w0);
  shape.valid = true;
  return shape;
}

struct Tally {
  RefreshHashes hashes{};
  uint64_t libraryDifferences = 0;
  uint32_t firstDifference = 0;
};

TEST(RefreshExhaustive, DesignsAreTheRecordedOnesForEveryBandGain) {
  const DenormalsOff denormalsOff;
  std::array<PeakShape, kRefreshCombos> shapes;
  std::array<PeakShape, kRefreshCombos> libraryShapes;
  for (size_t r = 0; r < kRefreshRates; ++r) {
    for (size_t c = 0; c < kRefreshCentres; ++c) {
      shapes[r * kRefreshCentres + c] = designPeakShape(kCentresHz[c], kWidth, kRates[r]);
      libraryShapes[r * kRefreshCentres + c] = libraryShape(kCentresHz[c], kWidth, kRates[r]);
      ASSERT_TRUE(shapes[r * kRefreshCentres + c].valid);
    }
  }
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> pool;
  const uint64_t count = uint64_t{kLastGain - kFirstGain + 1} * 2;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const DenormalsOff threadDenormalsOff;
      Tally& tally = tallies[t];
      for (uint64_t i = count * t / threads; i < count * (t + 1) / threads; ++i) {
        const uint32_t bits =
            (kFirstGain + static_cast<uint32_t>(i >> 1)) | (i & 1 ? 0x80000000u : 0u);
        const float gain = std::bit_cast<float>(bits);
        const double level = peakLevelFactor(gain);
        const double libraryLevel =
            kGlibc ? std::pow(10.0, static_cast<double>(gain) * 0.025f) : 0.0;
        bool differs = false;
        for (size_t k = 0; k < kRefreshCombos; ++k) {
          PeakBand band;
          band.setCoefficients(level, shapes[k]);
          const uint64_t h = designHash(band);
          tally.hashes[k] += mix((static_cast<uint64_t>(bits) << 32) ^ h);
          if (kGlibc) {
            PeakBand library;
            library.setCoefficients(libraryLevel, libraryShapes[k]);
            differs = differs || designHash(library) != h;
          }
        }
        if (differs && tally.libraryDifferences++ == 0) tally.firstDifference = bits;
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  Tally all;
  for (const Tally& t : tallies) {
    for (size_t k = 0; k < kRefreshCombos; ++k) all.hashes[k] += t.hashes[k];
    if (all.libraryDifferences == 0) all.firstDifference = t.firstDifference;
    all.libraryDifferences += t.libraryDifferences;
  }
  std::string table;
  for (size_t k = 0; k < kRefreshCombos; ++k) {
    char item[32];
    std::snprintf(item, sizeof item, "0x%016llxu,%s",
                  static_cast<unsigned long long>(all.hashes[k]), k % 3 == 2 ? "\n" : " ");
    table += item;
  }
  for (size_t k = 0; k < kRefreshCombos; ++k) {
    EXPECT_EQ(all.hashes[k], kRecordedRefreshHashes[k])
        << kCentresHz[k % kRefreshCentres] << " Hz at " << kRates[k / kRefreshCentres]
        << " Hz: designs differ from the recorded ones; this build's hashes:\n"
        << table;
  }
  if (kGlibc) {
    std::printf("%llu of %llu band gains design differently with glibc's functions",
                static_cast<unsigned long long>(all.libraryDifferences),
                static_cast<unsigned long long>(count));
    if (all.libraryDifferences != 0) std::printf(" (the first: bits 0x%08x)", all.firstDifference);
    std::printf("\n");
    RecordProperty("glibc_differences", std::to_string(all.libraryDifferences));
  }
}

}  // namespace
}  // namespace skarnel
