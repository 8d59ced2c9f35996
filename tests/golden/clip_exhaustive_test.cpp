// Every float through each clip curve, in the lane form that the chain runs
// and in the wide pass (where the processor has AVX2), with the chain's
// flush-to-zero and denormals-are-zero on. Each of the 2^32
// bit patterns is taken once, half of them in the left lane and half in the
// right, spread over all cores. The results are hashed per 1/64 of the
// patterns (order-free: a sum of mixed input and output bits) and compared
// with the hashes of glibc's results recorded in clip_reference.h, so that a
// binary on any C runtime is held to the same bits. Where the C library is
// glibc, each result is also compared with the scalar curve on the library,
// and the library's hashes with the recorded ones. Every input whose fast
// form cannot decide the rounding must have its exact form decided.
//
// SKARNEL_CLIP_SAMPLED (the address sanitizer's build) takes the patterns
// that are multiples of kSampleStride, the same set on every machine, held
// to hashes recorded for that set; the release builds, the Windows ones
// among them, take every pattern.
// SKARNEL_CLIP_RUN=full or =sampled chooses in any build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "clip_reference.h"
#include "proof_support.h"
#include "skarnel/chain.h"
#include "skarnel/denormals.h"
#include "skarnel/lane_stages.h"
#include "skarnel/wide_clip.h"

namespace skarnel {
namespace {

constexpr uint64_t kHalf = uint64_t{1} << 31;

#ifdef SKARNEL_CLIP_SAMPLED
constexpr bool kFullByDefault = false;
#else
constexpr bool kFullByDefault = true;
#endif

uint64_t term(uint32_t input, uint32_t output) {
  return mix((static_cast<uint64_t>(input) << 32) | output);
}

// The two ways the engine runs a clip curve: in the lanes of the chain, and
// (Sinus, Sinus wrap, Sharp sinus, where the processor has AVX2) in the
// wide pass over a run of samples. One run over the inputs takes both, so
// that what does not depend on the path (glibc's result, which inputs need
// the exact form) is worked out once.
enum class Path { kLanes, kWide };
constexpr size_t kPaths = 2;

bool hasWidePass(int curve) { return curve >= 1 && curve <= 3; }

// A path's results: their hashes, and how many differ from glibc's.
struct PathTally {
  ClipHashes hashes{};
  uint64_t mismatches = 0;
  uint32_t firstMismatch = 0;

  void add(const PathTally& o) {
    for (size_t b = 0; b < kClipBlocks; ++b) hashes[b] += o.hashes[b];
    if (mismatches == 0) firstMismatch = o.firstMismatch;
    mismatches += o.mismatches;
  }
};

struct Tally {
  std::array<PathTally, kPaths> paths{};
  ClipHashes library{};
  uint64_t hard = 0;  // inputs that took the exact form, NaN apart
  uint64_t nan = 0;
  uint64_t undecided = 0;
  uint32_t firstUndecided = 0;

  void add(const Tally& o) {
    for (size_t p = 0; p < kPaths; ++p) paths[p].add(o.paths[p]);
    for (size_t b = 0; b < kClipBlocks; ++b) library[b] += o.library[b];
    if (undecided == 0) firstUndecided = o.firstUndecided;
    hard += o.hard;
    nan += o.nan;
    undecided += o.undecided;
  }
};

// Lane 0 takes the pattern i, lane 1 the pattern i + 2^31, and every other
// step they trade places.
std::array<uint32_t, 2> patterns(uint64_t i) {
  std::array<uint32_t, 2> bits = {static_cast<uint32_t>(i), static_cast<uint32_t>(i + kHalf)};
  if (i & 1) std::swap(bits[0], bits[1]);
  return bits;
}

// Patterns i and i + 2^31 for i in [begin, end) with i % stride == 0, in
// runs of kRun pairs, through the lanes and, where `wide`, the wide pass.
Tally runRange(int curve, bool wide, uint64_t begin, uint64_t end, uint64_t stride) {
  constexpr size_t kRun = 512;
  const DenormalsOff denormalsOff;
  const float mode = static_cast<float>(curve);
  const size_t paths = wide ? kPaths : 1;
  Tally tally;
  std::array<uint32_t, 2 * kRun> bits;
  std::array<std::array<float, 2 * kRun>, kPaths> out;
  uint64_t i = (begin + stride - 1) / stride * stride;
  while (i < end) {
    size_t n = 0;
    for (; n < kRun && i < end; ++n, i += stride) {
      const std::array<uint32_t, 2> pair = patterns(i);
      bits[2 * n] = pair[0];
      bits[2 * n + 1] = pair[1];
    }
    if (wide) {
      float* run = out[static_cast<size_t>(Path::kWide)].data();
      for (size_t k = 0; k < 2 * n; ++k) run[k] = std::bit_cast<float>(bits[k]);
      clipRunWide(run, static_cast<int32_t>(2 * n), curve);
    }
    float* lanes = out[static_cast<size_t>(Path::kLanes)].data();
    for (size_t k = 0; k < n; ++k) {
      const float w[2] = {std::bit_cast<float>(bits[2 * k]), std::bit_cast<float>(bits[2 * k + 1])};
      const Double2 in = Double2::fromFloats(w[0], w[1]);
      clipLanes(in, curve).store(lanes[2 * k], lanes[2 * k + 1]);
      const Double2 x = clipArgument(in, curve);
      const Mask2 sure = roundsSurely(clipApprox(x, curve));
      for (int lane = 0; lane < 2; ++lane) {
        const uint32_t input = bits[2 * k + lane];
        if (w[lane] != w[lane]) {
          ++tally.nan;
        } else if (!(lane == 0 ? sure.left() : sure.right())) {
          ++tally.hard;
          if (!clipExact(lane == 0 ? x.left() : x.right(), curve).decided) {
            if (tally.undecided++ == 0) tally.firstUndecided = input;
          }
        }
        uint32_t expected = 0;
        if constexpr (kGlibc) {
          expected = std::bit_cast<uint32_t>(clipSample(w[lane], mode));
          tally.library[input >> 26] += term(input, expected);
        }
        for (size_t p = 0; p < paths; ++p) {
          PathTally& path = tally.paths[p];
          const uint32_t actual = std::bit_cast<uint32_t>(out[p][2 * k + lane]);
          path.hashes[input >> 26] += term(input, actual);
          if (kGlibc && expected != actual) {
            if (path.mismatches++ == 0) path.firstMismatch = input;
          }
        }
      }
    }
  }
  return tally;
}

// One input through the curve on `path`, as runRange runs it.
uint32_t clipOne(int curve, Path path, uint32_t input) {
  const DenormalsOff denormalsOff;
  float out = std::bit_cast<float>(input);
  if (path == Path::kWide) {
    clipRunWide(&out, 1, curve);
  } else {
    float unused = 0.0f;
    clipLanes(Double2::fromFloats(out, out), curve).store(out, unused);
  }
  return std::bit_cast<uint32_t>(out);
}

Tally runCurve(int curve, bool wide, uint64_t stride) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<Tally> tallies(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      tallies[t] = runRange(curve, wide, kHalf * t / threads, kHalf * (t + 1) / threads, stride);
    });
  }
  for (std::thread& thread : pool) thread.join();
  Tally all;
  for (const Tally& t : tallies) all.add(t);
  return all;
}

std::string hashTable(const ClipHashes& h) {
  std::string s;
  char item[32];
  for (size_t b = 0; b < kClipBlocks; ++b) {
    std::snprintf(item, sizeof item, "0x%016llxu,%s", static_cast<unsigned long long>(h[b]),
                  b % 3 == 2 ? "\n" : " ");
    s += item;
  }
  return s;
}

class ClipExhaustive : public testing::TestWithParam<int> {};

TEST_P(ClipExhaustive, GivesGlibcsResultForEveryFloat) {
  const int curve = GetParam();
  const bool wide = hasWidePass(curve) && wideClipAvailable();
  const bool full = fullRun("SKARNEL_CLIP_RUN", kFullByDefault);
  const uint64_t stride = full ? 1 : kSampleStride;
  const Tally tally = runCurve(curve, wide, stride);
  const ClipHashes& recorded = full ? kGlibcClipHashes[curve - 1] : kGlibcSampledHashes[curve - 1];
  if (kGlibc) {
    EXPECT_TRUE(tally.library == recorded)
        << "the library's results differ from the recorded ones; they hash to\n"
        << hashTable(tally.library);
  }
  for (Path path : {Path::kLanes, Path::kWide}) {
    if (path == Path::kWide && !wide) continue;
    const PathTally& results = tally.paths[static_cast<size_t>(path)];
    const char* name = path == Path::kWide ? "wide pass" : "lanes";
    if (kGlibc) {
      EXPECT_EQ(results.mismatches, 0u)
          << "curve " << curve << ", " << name << ": first at input bits 0x" << std::hex
          << results.firstMismatch;
    }
    for (size_t b = 0; b < kClipBlocks; ++b) {
      if (results.hashes[b] == recorded[b]) continue;
      const auto eachInput = [&](auto visit) {
        for (uint64_t input = b << 26; input < (b + 1) << 26; ++input) {
          if ((input & (kHalf - 1)) % stride == 0) visit(static_cast<uint32_t>(input));
        }
      };
      const auto outputOf = [curve, path](uint32_t input) { return clipOne(curve, path, input); };
      ADD_FAILURE() << "curve " << curve << ", " << name << ": inputs 0x" << std::hex << (b << 26)
                    << " to 0x" << ((b << 26) + (1u << 26) - 1) << " differ from glibc's results; "
                    << describe(singleDifference(recorded[b], results.hashes[b], eachInput,
                                                 outputOf, term));
    }
  }
  EXPECT_EQ(tally.undecided, 0u) << "curve " << curve << ": exact form undecided for 0x" << std::hex
                                 << tally.firstUndecided;
  RecordProperty("full", full ? 1 : 0);
  RecordProperty("wide", wide ? 1 : 0);
  RecordProperty("hard_cases", std::to_string(tally.hard));
  std::printf(
      "curve %d: %s run through the lanes%s, %llu inputs took the exact form, and %llu "
      "NaN\n",
      curve, full ? "full" : "sampled",
      wide                 ? " and the wide pass"
      : hasWidePass(curve) ? " (no wide pass: the processor has no AVX2)"
                           : "",
      static_cast<unsigned long long>(tally.hard), static_cast<unsigned long long>(tally.nan));
}

std::string caseName(const testing::TestParamInfo<int>& info) {
  constexpr const char* kNames[] = {"Off", "Sinus", "SinusWrap", "SharpSinus", "Atan"};
  return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Curves, ClipExhaustive, testing::Values(1, 2, 3, 4), caseName);

}  // namespace
}  // namespace skarnel
