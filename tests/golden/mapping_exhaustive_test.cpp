// The parameter mappings that evaluate e^x (Big freq., Attack, Release) for
// every normalised value from 0 to 1, hashed (order-free) and compared with
// hashes recorded on Linux, so that every binary maps to the same settings.
// Where the C library is glibc, each setting is also compared with the one
// glibc's exp and log give; the values that map differently are counted and
// printed. The default run takes every 61st value (a minute and more on all
// cores for every one of the 2^30 values, 1 s for these);
// SKARNEL_MAPPING_RUN=full takes them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mapping_reference.h"
#include "proof_support.h"
#include "skarnel/parameters.h"

namespace skarnel {
namespace {

constexpr std::array<int32_t, kMappings> kIndices = {kBigFreq, kAttack, kRelease};
constexpr uint32_t kOne = 0x3f800000u;  // every float from +0 to 1 is a pattern up to it

// The mapping as the C library's exp and log give it.
float libraryMapping(int32_t index, float value) {
  const double x = value;
  if (index == kBigFreq) {
    return static_cast<float>(std::exp(std::log(15.0) + x * (std::log(500.0) - std::log(15.0))));
  }
  return static_cast<float>((index == kAttack ? 0.1f : 0.5f) * std::exp(7.6009026f * x));
}

struct Tally {
  uint64_t hash = 0;
  uint64_t libraryDifferences = 0;
  uint32_t firstDifference = 0;
};

class MappingExhaustive : public testing::TestWithParam<int> {};

TEST_P(MappingExhaustive, SettingsAreTheRecordedOnesForEveryValue) {
  const int m = GetParam();
  const int32_t index = kIndices[m];
  const bool full = fullRun("SKARNEL_MAPPING_RUN", false);
  const uint32_t stride = full ? 1 : kMappingSampleStride;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> pool;
  const uint64_t count = uint64_t{kOne} + 1;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Tally& tally = tallies[t];
      const uint64_t begin = count * t / threads;
      for (uint64_t i = (begin + stride - 1) / stride * stride; i < count * (t + 1) / threads;
           i += stride) {
        const auto bits = static_cast<uint32_t>(i);
        const float value = std::bit_cast<float>(bits);
        const uint32_t setting = std::bit_cast<uint32_t>(mapParameter(index, value));
        tally.hash += mix((static_cast<uint64_t>(bits) << 32) | setting);
        if (kGlibc && std::bit_cast<uint32_t>(libraryMapping(index, value)) != setting) {
          if (tally.libraryDifferences++ == 0) tally.firstDifference = bits;
        }
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  Tally all;
  for (const Tally& t : tallies) {
    all.hash += t.hash;
    if (all.libraryDifferences == 0) all.firstDifference = t.firstDifference;
    all.libraryDifferences += t.libraryDifferences;
  }
  const uint64_t recorded = full ? kRecordedMappingHashes[m] : kRecordedSampledMappingHashes[m];
  if (all.hash != recorded) {
    const auto term = [](uint32_t input, uint32_t output) {
      return mix((static_cast<uint64_t>(input) << 32) | output);
    };
    const auto eachInput = [&](auto visit) {
      for (uint64_t i = 0; i < count; i += stride) visit(static_cast<uint32_t>(i));
    };
    const auto outputOf = [index](uint32_t input) {
      return std::bit_cast<uint32_t>(mapParameter(index, std::bit_cast<float>(input)));
    };
    ADD_FAILURE() << kParameterNames[index] << " maps differently from the recorded "
                  << (full ? "full" : "sampled") << " run: this build hashes to 0x" << std::hex
                  << all.hash << "; "
                  << describe(singleDifference(recorded, all.hash, eachInput, outputOf, term));
  }
  if (kGlibc) {
    std::printf("%s, %s run: %llu values map differently with glibc's exp and log",
                kParameterNames[index], full ? "full" : "sampled",
                static_cast<unsigned long long>(all.libraryDifferences));
    if (all.libraryDifferences != 0) std::printf(" (the first: bits 0x%08x)", all.firstDifference);
    std::printf("\n");
    RecordProperty("glibc_differences", std::to_string(all.libraryDifferences));
  }
}

std::string mappingName(const testing::TestParamInfo<int>& info) {
  constexpr const char* kNames[] = {"BigFreq", "Attack", "Release"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Mappings, MappingExhaustive, testing::Values(0, 1, 2), mappingName);

}  // namespace
}  // namespace skarnel
