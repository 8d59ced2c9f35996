// The audio side of the engine: processReplacing runs each stretch of frames
// with unchanging settings through a software pipeline of the lane stages.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "skarnel/bit_cast.h"
#include "skarnel/denormals.h"
#include "skarnel/engine.h"
#include "skarnel/filter_lanes.h"
#include "skarnel/lane_stages.h"
#include "skarnel/wide_clip.h"

namespace skarnel {

namespace {

#if defined(__GNUC__)
#define SKARNEL_INLINE inline __attribute__((always_inline))
#else
#define SKARNEL_INLINE inline
#endif

// The chain's carried state in lane form for the length of one block: loaded
// from ChainState when the block starts, written back when it ends, so that
// between blocks ChainState is the whole truth. A local of processReplacing
// whose address never escapes, so that the compiler may keep it in registers.
struct BlockLanes {
  Double2 gain;
  DetectorLanes detector;
  HighPassLanes curve;
  std::array<BandPairLanes, 3> bands;  // highs, mids, lows

  explicit BlockLanes(const ChainState& st) {
    gain = Double2::of(st.gainLeft, st.gainRight);
    detector.load(st.detectorHighPass);
    curve.load(st.curveHighPass);
    for (int32_t pair = 0; pair < 3; ++pair) {
      bands[pair].load(st.bandFilters[2 * pair], st.bandFilters[2 * pair + 1],
                       peakBandRefreshLimit(2 * pair), peakBandRefreshLimit(2 * pair + 1));
    }
  }
  void store(ChainState& st) const {
    gain.store(st.gainLeft, st.gainRight);
    detector.store(st.detectorHighPass);
    curve.store(st.curveHighPass);
    for (int32_t pair = 0; pair < 3; ++pair) {
      bands[pair].store(st.bandFilters[2 * pair], st.bandFilters[2 * pair + 1]);
    }
  }
};

// A band pair's call the scalar way, on its records.
[[gnu::noinline, gnu::cold]] Double2 bandPairScalar(int32_t pair, PeakBand& left, PeakBand& right,
                                                    Double2 d, float gainDb, float rate) {
  const float l = left.process(peakBandRefreshLimit(2 * pair), d.leftFloat(), gainDb,
                               kBandCentreHz[pair], kBandWidthArgument, rate);
  const float r = right.process(peakBandRefreshLimit(2 * pair + 1), d.rightFloat(), gainDb,
                                kBandCentreHz[pair], kBandWidthArgument, rate);
  return Double2::of(l, r);
}

[[gnu::noinline, gnu::cold]] void bandPairRecover(int32_t pair, PeakBand& left, PeakBand& right,
                                                  Mask2 finite) {
  if (!finite.left()) left.recover(peakBandRefreshLimit(2 * pair));
  if (!finite.right()) right.recover(peakBandRefreshLimit(2 * pair + 1));
}

// One call of band pair kPair on d.
template <int32_t kPair>
SKARNEL_INLINE Double2 runBandPair(BandPairLanes& lanes, std::array<PeakBand, kNumBands>& records,
                                   Double2 d, float gainDb, float rate) {
  PeakBand& left = records[2 * kPair];
  PeakBand& right = records[2 * kPair + 1];
  if (lanes.remaining == 0) [[unlikely]] {
    lanes.store(left, right);
    const Double2 y = bandPairScalar(kPair, left, right, d, gainDb, rate);
    lanes.load(left, right, peakBandRefreshLimit(2 * kPair), peakBandRefreshLimit(2 * kPair + 1));
    return y;
  }
  const Double2 y = lanes.filter(d);
  const Mask2 finite = isFinite(y);
  if (!finite.all()) [[unlikely]] {
    lanes.store(left, right);
    bandPairRecover(kPair, left, right, finite);
    lanes.load(left, right, peakBandRefreshLimit(2 * kPair), peakBandRefreshLimit(2 * kPair + 1));
  }
  return y;
}

// The frames of one stretch with unchanging settings run through a software
// pipeline: the chain is cut into kStages steps of short dependency chains,
// and one pass of the loop runs step k on frame t - k for every k. Each step
// works on what the step before it left a pass earlier, so the steps of one
// pass do not wait for one another and the processor overlaps them; the
// pace is set by the longest chain that runs from frame to frame (the
// envelope's). The steps keep their own state (a filter's history is touched
// by its step alone), so each state sees its frames in order, as in the
// frame-by-frame chain. All steps of a frame use the stretch's settings:
// before frame t enters, `fresh()` asks whether new settings have arrived,
// and if so the stretch ends before frame t once the frames in the pipeline
// have come out.
//
// Passes in which every step has a frame and no band refreshes are steady
// passes; the other passes, at the ends of a stretch and where a band
// refreshes, are edge passes that test everything. Both are one template,
// pass(), with the edge as a compile-time flag (docs/pipeline.md draws the
// steps and their frames).
//
// With kMeter the gain step also keeps the smallest envelope it applies.
template <bool kMeter>
class Pipeline {
 public:
  static constexpr int32_t kStages = 12;

  Pipeline(BlockLanes& lanes, std::array<PeakBand, kNumBands>& records, const PreparedChain& p,
           float rate, const float* const* inputs, float* const* outputs)
      : lanes_(lanes),
        records_(records),
        p_(p),
        rate_(rate),
        inLeft_(inputs[0]),
        inRight_(inputs[1]),
        outLeft_(outputs[0]),
        outRight_(outputs[1]),
        fastAtan_(p.clipCurve == 4),
        config_(!(p.compressorOn && p.bandOn[0] && p.bandOn[1] && p.bandOn[2] && p.curveOn)
                    ? Config::kAny
                : fastAtan_        ? Config::kAllOnAtan
                : p.clipCurve == 0 ? Config::kAllOnUnclipped
                                   : Config::kAny) {}

  // Runs frames [begin, end); answers the first frame not processed.
  template <typename Fresh>
  SKARNEL_INLINE int32_t run(int32_t begin, int32_t end, Fresh fresh) {
    if (end - begin == 1) {
      // One frame: every step on it in turn, in a single pass.
      pass<Form::kAlone, 0, Config::kAny>(begin, kEveryStep);
      return end;
    }
    begin_ = begin;
    int32_t stop = end;
    int32_t t = begin;
    while (t < stop + kStages - 1) {
      if (t > begin && t < stop && fresh()) stop = t;
      if (t >= begin + kStages - 1 && t < stop) {
        const int32_t n = std::min(stop - t, steadyPasses());
        if (n > 0) {
          switch (config_) {
            case Config::kAllOnAtan:
              t = steady<Config::kAllOnAtan>(t, t + n, stop, fresh);
              break;
            case Config::kAllOnUnclipped:
              t = steady<Config::kAllOnUnclipped>(t, t + n, stop, fresh);
              break;
            default:
              t = steady<Config::kAny>(t, t + n, stop, fresh);
          }
          continue;
        }
      }
      // The steps whose frame t - k lies in [begin, stop).
      const uint32_t live = steps(std::max(0, t - stop + 1), std::min(kStages - 1, t - begin));
      if (((t - begin) & 1) == 0) {
        pass<Form::kEdge, 0, Config::kAny>(t, live);
      } else {
        pass<Form::kEdge, 1, Config::kAny>(t, live);
      }
      ++t;
    }
    return stop;
  }

  // kMeter: the smallest envelope per lane that the gain step applied to the
  // frames run so far (+inf before the first).
  Double2 smallestEnvelope() const { return smallestEnvelope_; }

 private:
  // Values handed from one step to the next, two slots each (the frame a
  // step reads and the one its predecessor writes in the same pass).
  template <typename T>
  using Ring = std::array<T, 2>;

  // The steps of a pass, as bits (bit k: step k), from first to last.
  static constexpr uint32_t steps(int32_t first, int32_t last) {
    return ((2u << last) - 1) & ~((1u << first) - 1);
  }
  static constexpr uint32_t kEveryStep = steps(0, kStages - 1);

  // The forms of a pass: steady (every step has a frame), edge (the steps
  // in its set have frames, bands may refresh), and a stretch of one frame,
  // on which every step runs in turn.
  enum class Form { kSteady, kEdge, kAlone };

  // What a steady pass knows of the stages when compiling: nothing, or that
  // the compressor, every band pair and the curve stage are on, with the
  // fast Atan, or with no clip in the lanes (none, or the wide pass's).
  enum class Config { kAny, kAllOnAtan, kAllOnUnclipped };

  // Steady passes possible before a band must refresh.
  int32_t steadyPasses() const {
    int32_t n = INT32_MAX;
    if (!p_.compressorOn) return n;
    for (int32_t pair = 0; pair < 3; ++pair) {
      if (p_.bandOn[pair]) n = std::min(n, lanes_.bands[pair].remaining);
    }
    return n;
  }

  // Steady passes t to last - 1, asking before each but the first whether
  // new settings have arrived (then `stop` becomes that frame). Answers the
  // next pass; it ends early after a recovery that may have changed a
  // band's refresh count.
  template <Config kConfig, typename Fresh>
  SKARNEL_INLINE int32_t steady(int32_t t, int32_t last, int32_t& stop, Fresh fresh) {
    const int32_t first = t;
    if (((t - begin_) & 1) != 0) {
      if (!steadyPass<1, kConfig>(t++)) return t;
    }
    while (t + 1 < last) {
      if (t > first && fresh()) {
        stop = t;
        return t;
      }
      if (!steadyPass<0, kConfig>(t++)) return t;
      if (fresh()) {
        stop = t;
        return t;
      }
      if (!steadyPass<1, kConfig>(t++)) return t;
    }
    if (t < last) {
      if (t > first && fresh()) {
        stop = t;
        return t;
      }
      steadyPass<0, kConfig>(t++);
    }
    return t;
  }

  // One steady pass at t, with (t - begin) % 2 == kParity. Answers false after a
  // recovery that touched a band.
  template <int kParity, Config kConfig>
  SKARNEL_INLINE bool steadyPass(int32_t t) {
    return pass<Form::kSteady, kParity, kConfig>(t, kEveryStep);
  }

  // The one pass of the pipeline: step k works on frame t - k (kAlone: on
  // frame t) if k is in `live`. Frame t - k's ring slot is fixed by
  // kParity, (t - begin) % 2, so that every index into the rings is known
  // when compiling. In an edge pass (kForm not kSteady) each band asks
  // whether it must refresh and each step clears its own state at once
  // where its output is not finite. In a steady pass every step has a frame,
  // and the steps' possibly non-finite outputs are summed into one probe,
  // whose rare failure recover() deals with after the pass (still before
  // any step runs again). kConfig: what is known of the stages.
  template <Form kForm, int kParity, Config kConfig>
  SKARNEL_INLINE bool pass(int32_t t, uint32_t live) {
    constexpr bool kEdge = kForm != Form::kSteady;
    constexpr bool kAlone = kForm == Form::kAlone;
    // The ring slot and the frame of step k, and whether it has a frame.
    // Alone, each step reads in its slot what the step before it has just
    // written there.
    const auto slot = [](int32_t k) { return kAlone ? 0 : (kParity + k) & 1; };
    const auto frameOf = [t](int32_t k) { return kAlone ? t : t - k; };
    const auto has = [live](int32_t k) { return kForm != Form::kEdge || ((live >> k) & 1) != 0; };
    constexpr bool kAllOn = kConfig != Config::kAny;
    const bool compressor = kAllOn || p_.compressorOn;
    const bool curve = kAllOn || p_.curveOn;
    const bool fastAtan = kConfig == Config::kAllOnAtan || (kConfig == Config::kAny && fastAtan_);
    // Steady passes: the sum of the steps' outputs that may not be finite.
    // They are float values, so their sum in double cannot overflow: it is
    // finite exactly where every one of them is.
    Double2 probe;
    // Step 0: the detector high-pass.
    if (compressor && has(0)) {
      const float left = inLeft_[t];
      const float right = inRight_[t];
      const Double2 x = Double2::fromFloats(left, right);
      if constexpr (kEdge) {
        detected_[0][slot(0)] = lanes_.detector.process(x, left, right);
      } else {
        probe = detected_[0][slot(0)] = lanes_.detector.step(x, left, right);
      }
    }
    // Steps 1 to 3: the band pairs.
    bandStep<kEdge, kAllOn, 0>(slot(1), compressor && has(1), probe);
    bandStep<kEdge, kAllOn, 1>(slot(2), compressor && has(2), probe);
    bandStep<kEdge, kAllOn, 2>(slot(3), compressor && has(3), probe);
    // Step 4: the link and the envelopes.
    if (has(4)) {
      if (compressor) {
        if (p_.linked) lanes_.gain = linkLanes(lanes_.gain);
        const Double2 detected = detected_[3][slot(4)];
        if constexpr (kEdge) {
          lanes_.gain = envelopeLanes(lanes_.gain, detected, p_);
        } else {
          lanes_.gain = envelopeStep(lanes_.gain, detected, p_);
          probe = probe + lanes_.gain;
        }
      } else {
        lanes_.gain = Double2::constant<bitsOf(1.0f)>();
      }
      gain_[slot(4)] = lanes_.gain;
    }
    // Step 5: the gain, on the input as the host gave it.
    if (has(5)) {
      const int32_t frame = frameOf(5);
      const Double2 envelope = gain_[slot(5)];
      gained_[slot(5)] =
          gainLanes(envelope, Double2::fromFloats(inLeft_[frame], inRight_[frame]), p_);
      if constexpr (kMeter) smallestEnvelope_ = min(envelope, smallestEnvelope_);
    }
    // Steps 6 to 8: the curve stage, the waveshaper in two steps and the
    // high-pass; each passes its input on where the stage is off.
    if (has(6))
      curve_[0][slot(6)] = curve ? shapeCurveStart(gained_[slot(6)], p_) : gained_[slot(6)];
    if (has(7))
      curve_[1][slot(7)] = curve ? shapeCurveEnd(curve_[0][slot(7)], p_) : curve_[0][slot(7)];
    if (has(8)) {
      const Double2 shaped = curve_[1][slot(8)];
      if (!curve) {
        curve_[2][slot(8)] = shaped;
      } else if constexpr (kEdge) {
        curve_[2][slot(8)] = lanes_.curve.process(shaped);
      } else {
        curve_[2][slot(8)] = lanes_.curve.step(shaped);
        probe = probe + curve_[2][slot(8)];
      }
    }
    // Steps 9 to 11: the clip stage, the fast Atan in three steps; any other
    // curve in step 9, whose result steps 10 and 11 pass on.
    if (has(9)) {
      const Double2 curved = curve_[2][slot(9)];
      if (fastAtan) {
        const Double2 argument = atanClipArgument(curved);
        atanArgument_[0][slot(9)] = argument;
        atanReduced_[slot(9)] = atanReduce(argument);
      } else {
        clipped_[0][slot(9)] =
            kConfig == Config::kAllOnUnclipped ? curved : clipLanes(curved, p_.clipCurve);
      }
    }
    if (has(10)) {
      if (fastAtan) {
        const Double2 argument = atanArgument_[0][slot(10)];
        atanArgument_[1][slot(10)] = argument;
        clipped_[1][slot(10)] = atanClipApprox(atanReduced_[slot(10)], argument);
      } else {
        clipped_[1][slot(10)] = clipped_[0][slot(10)];
      }
    }
    bool bandsUntouched = true;
    if constexpr (!kEdge) {
      if (!isFinite(probe).all()) [[unlikely]]
        bandsUntouched = recover<kParity>();
    }
    if (has(11)) {
      const int32_t frame = frameOf(11);
      const Double2 y = fastAtan ? atanClipFinal(clipped_[1][slot(11)], atanArgument_[1][slot(11)])
                                 : clipped_[1][slot(11)];
      y.store(outLeft_[frame], outRight_[frame]);
    }
    return bandsUntouched;
  }

  // Step 1 + kPair: band pair kPair on the frame in `slot`, if `on`; passes
  // its input on where the pair is off.
  template <bool kEdge, bool kAllOn, int32_t kPair>
  SKARNEL_INLINE void bandStep(int32_t slot, bool on, Double2& probe) {
    if (!on) return;
    const Double2 detected = detected_[kPair][slot];
    Double2& out = detected_[kPair + 1][slot];
    if (!kAllOn && !p_.bandOn[kPair]) {
      out = detected;
    } else if constexpr (kEdge) {
      out = runBandPair<kPair>(lanes_.bands[kPair], records_, detected, p_.bandDb[kPair], rate_);
    } else {
      out = lanes_.bands[kPair].filter(detected);
      probe = probe + out;
    }
  }

  // After a steady pass with a non-finite output: what each step would have
  // done at once. Answers false when a band was recovered. Inline although
  // rare: a call would let the pipeline's address escape, and the rings
  // would have to live in memory (a pass of one frame, waiting on every
  // store and load between its steps, costs a third more).
  template <int kParity>
  SKARNEL_INLINE bool recover() {
    constexpr auto slot = [](int32_t k) { return (kParity + k) & 1; };
    bool bandsUntouched = true;
    if (p_.compressorOn) {
      const Mask2 detector = isFinite(detected_[0][slot(0)]);
      if (!detector.all()) lanes_.detector.clear(detector);
      for (int32_t pair = 0; pair < 3; ++pair) {
        if (!p_.bandOn[pair]) continue;
        const Mask2 finite = isFinite(detected_[pair + 1][slot(pair + 1)]);
        if (finite.all()) continue;
        PeakBand& left = records_[2 * pair];
        PeakBand& right = records_[2 * pair + 1];
        lanes_.bands[pair].store(left, right);
        bandPairRecover(pair, left, right, finite);
        lanes_.bands[pair].load(left, right, peakBandRefreshLimit(2 * pair),
                                peakBandRefreshLimit(2 * pair + 1));
        bandsUntouched = false;
      }
      lanes_.gain = gain_[slot(4)] = envelopeGuard(gain_[slot(4)]);
    }
    if (p_.curveOn) {
      const Mask2 curve = isFinite(curve_[2][slot(8)]);
      if (!curve.all()) lanes_.curve.clear(curve);
    }
    return bandsUntouched;
  }

  BlockLanes& lanes_;
  std::array<PeakBand, kNumBands>& records_;
  const PreparedChain& p_;
  const float rate_;
  const float* inLeft_;
  const float* inRight_;
  float* outLeft_;
  float* outRight_;
  const bool fastAtan_;
  const Config config_;
  int32_t begin_ = 0;  // the stretch's first frame

  std::array<Ring<Double2>, 4> detected_;  // after the high-pass and each band pair
  Ring<Double2> gain_;
  Ring<Double2> gained_;
  std::array<Ring<Double2>, 3> curve_;
  std::array<Ring<Double2>, 2> atanArgument_;
  Ring<AtanReduced> atanReduced_;
  std::array<Ring<Double2>, 2> clipped_;  // the clip's output (fast Atan: its approximation)
  Double2 smallestEnvelope_ = Double2::constant<bitsOf(HUGE_VAL)>();
};

// The smaller of `smallest` and the gain factor that envelope lanes g make
// with p's ratio: g * ratioRoot + ratioComplement, computed as the gain stage
// computes it. The factor grows with g (ratioRoot is a square root), so the
// smallest envelope gives the smallest factor.
double smallerAppliedGain(double smallest, Double2 g, const PreparedChain& p) {
  const Double2 applied = g * p.ratioRoot + p.ratioComplement;
  if (applied.left() < smallest) smallest = applied.left();
  if (applied.right() < smallest) smallest = applied.right();
  return smallest;
}

// Whether the clip curve under p runs faster as the wide pass over a
// stretch's output than in the pipeline's lanes. In the lanes its steps fill
// issue slots that the envelope's recurrence leaves idle, as long as the
// other stages leave any. Sharp sinus, the dearest curve, is faster wide in
// every configuration measured (every stage on: 24.0 against 33.0 ns a
// frame; the compressor alone: 21.8 against 24.1). Sinus and Sinus wrap are
// faster wide where the compressor runs all three band pairs and the curve
// stage (19.3 against 21.3 ns), and in the lanes with fewer stages (the
// compressor alone: 14.7 against 16.9). Atan stays in the lanes: with every
// stage on a wide Atan pass cost 21.0 against 18.7 ns.
bool clipRunsWide(const PreparedChain& p) {
  if (p.clipCurve == 3) return true;
  return (p.clipCurve == 1 || p.clipCurve == 2) && p.compressorOn && p.bandOn[0] && p.bandOn[1] &&
         p.bandOn[2] && p.curveOn;
}

// Silent frames between checks of whether the chain has come to rest, so
// that the check's cost is spread thin.
constexpr int32_t kSilenceCheckFrames = 4096;

// Whether both channels of the block hold +0 and nothing else (the bits of
// each sample are zero).
bool exactSilence(const float* const* inputs, int32_t frames) {
  for (int32_t channel = 0; channel < 2; ++channel) {
    const float* samples = inputs[channel];
    int32_t i = 0;
    // In runs of 16, which the compiler does as a few wide ORs.
    for (; i + 16 <= frames; i += 16) {
      uint32_t bits = 0;
      for (int32_t k = 0; k < 16; ++k) bits |= bitCast<uint32_t>(samples[i + k]);
      if (bits != 0) return false;
    }
    for (; i < frames; ++i) {
      if (bitCast<uint32_t>(samples[i]) != 0) return false;
    }
  }
  return true;
}

// Both channels' pointers from `frame` on.
template <typename T>
std::array<T*, 2> offset(T* const* channels, int32_t frame) {
  return {channels[0] + frame, channels[1] + frame};
}

bool sameBits(float a, float b) { return bitCast<uint32_t>(a) == bitCast<uint32_t>(b); }
bool sameBits(double a, double b) { return bitCast<uint64_t>(a) == bitCast<uint64_t>(b); }

bool sameHighPass(const HighPassPair& a, const HighPassPair& b) {
  const auto sameCoefficients = [](const HighPassCoefficients& x, const HighPassCoefficients& y) {
    return sameBits(x.b0, y.b0) && sameBits(x.b1, y.b1) && sameBits(x.a1, y.a1);
  };
  const auto sameHistory = [](const HighPassChannel& x, const HighPassChannel& y) {
    return sameBits(x.x0, y.x0) && sameBits(x.x1, y.x1) && sameBits(x.y1, y.y1);
  };
  return sameCoefficients(a.left, b.left) && sameCoefficients(a.right, b.right) &&
         sameHistory(a.historyLeft, b.historyLeft) && sameHistory(a.historyRight, b.historyRight);
}

// Every field but the refresh counter.
bool samePeakBand(const PeakBand& a, const PeakBand& b) {
  for (const auto field :
       {&PeakBand::b0, &PeakBand::b1, &PeakBand::b2, &PeakBand::a0, &PeakBand::a1, &PeakBand::a2,
        &PeakBand::x0, &PeakBand::x1, &PeakBand::x2, &PeakBand::y1, &PeakBand::y2}) {
    if (!sameBits(a.*field, b.*field)) return false;
  }
  for (const auto field :
       {&PeakBand::nb0, &PeakBand::nb1, &PeakBand::nb2, &PeakBand::na1, &PeakBand::na2}) {
    if (!sameBits(a.*field, b.*field)) return false;
  }
  return a.designed == b.designed && a.shapeKnown == b.shapeKnown && a.levelKnown == b.levelKnown &&
         a.designInputs.freqHz == b.designInputs.freqHz &&
         a.designInputs.bandwidth == b.designInputs.bandwidth &&
         a.designInputs.sampleRate == b.designInputs.sampleRate &&
         a.designInputs.gainDb == b.designInputs.gainDb && a.shape.valid == b.shape.valid &&
         sameBits(a.shape.alpha, b.shape.alpha) && sameBits(a.shape.cosine, b.shape.cosine) &&
         sameBits(a.level, b.level);
}

// Whether `after` is `before` bit for bit, but for the band refresh counters.
bool stillButCounters(const ChainState& before, const ChainState& after) {
  if (!sameBits(before.gainLeft, after.gainLeft) || !sameBits(before.gainRight, after.gainRight) ||
      !sameHighPass(before.detectorHighPass, after.detectorHighPass) ||
      !sameHighPass(before.curveHighPass, after.curveHighPass)) {
    return false;
  }
  for (int32_t band = 0; band < kNumBands; ++band) {
    if (!samePeakBand(before.bandFilters[band], after.bandFilters[band])) return false;
  }
  return true;
}

// Whether the refresh of `band` at `rate` would leave it as it is, its
// counter aside: a refresh with the inputs of its last design, which sets
// nothing (PeakBand::refresh), of a designed band, or of a band whose centre
// lies beyond its limit and that has no design to run.
bool refreshKeepsBand(const PeakBand& band, float gainDb, float freqHz, float rate) {
  const auto bits = [](float v) { return bitCast<uint32_t>(v); };
  const PeakBand::DesignInputs& inputs = band.designInputs;
  if (!band.shapeKnown || inputs.freqHz != bits(freqHz) ||
      inputs.bandwidth != bits(kBandWidthArgument) || inputs.sampleRate != bits(rate)) {
    return false;
  }
  if (!band.shape.valid) return !band.designed;
  return band.designed && band.levelKnown && inputs.gainDb == bits(gainDb);
}

// The bands that the chain calls on every frame under p, and for each
// whether its refreshes at `rate` leave it as it is.
struct SilentBands {
  std::array<bool, kNumBands> runs{};
  std::array<bool, kNumBands> kept{};

  SilentBands(const ChainState& st, const PreparedChain& p, float rate) {
    for (int32_t band = 0; band < kNumBands; ++band) {
      const int32_t pair = band / 2;
      runs[band] = p.compressorOn && p.bandOn[pair];
      kept[band] =
          runs[band] && st.bandFilters[band].refreshCounter <= peakBandRefreshLimit(band) &&
          refreshKeepsBand(st.bandFilters[band], p.bandDb[pair], kBandCentreHz[pair], rate);
    }
  }

  // Frames the chain can skip before a band refresh that may change
  // something (a refresh comes at the call that takes the counter past its
  // limit).
  int32_t framesBeforeRefresh(const ChainState& st) const {
    int32_t frames = INT32_MAX;
    for (int32_t band = 0; band < kNumBands; ++band) {
      if (!runs[band] || kept[band]) continue;
      const int32_t calls = peakBandRefreshLimit(band) - st.bandFilters[band].refreshCounter;
      frames = std::min(frames, std::max(calls, 0));
    }
    return frames;
  }

  // The counters after `frames` calls; a kept band's counter goes round
  // 0 to its limit.
  void advance(ChainState& st, int32_t frames) const {
    for (int32_t band = 0; band < kNumBands; ++band) {
      int32_t& counter = st.bandFilters[band].refreshCounter;
      if (kept[band]) {
        const int32_t period = peakBandRefreshLimit(band) + 1;
        counter = static_cast<int32_t>((static_cast<int64_t>(counter) + frames) % period);
      } else if (runs[band]) {
        counter += frames;
      }
    }
  }
};

}  // namespace

void Engine::processReplacing(const float* const* inputs, float* const* outputs, int32_t frames) {
  processBlock<false>(inputs, outputs, frames);
}

void Engine::processReplacing(const float* const* inputs, float* const* outputs, int32_t frames,
                              float& smallestGain) {
  const double smallest = processBlock<true>(inputs, outputs, frames);
  smallestGain = smallest == HUGE_VAL ? 1.0f : static_cast<float>(smallest);
}

template <bool kMeter>
double Engine::processBlock(const float* const* inputs, float* const* outputs, int32_t frames) {
  if (frames <= 0) return HUGE_VAL;
  if (exactSilence(inputs, frames)) return processSilence<kMeter>(inputs, outputs, frames);
  silence_.reached = false;
  silence_.framesUnchecked = 0;
  return processSignal<kMeter>(inputs, outputs, frames);
}

template <bool kMeter>
double Engine::processSilence(const float* const* inputs, float* const* outputs, int32_t frames) {
  double smallest = HUGE_VAL;
  int32_t frame = 0;
  while (frame < frames) {
    if (!silence_.reached || settingsChanged()) {
      // Not known to be still: the chain runs, and checks its last frame
      // once every kSilenceCheckFrames frames of silence.
      silence_.reached = false;
      const int32_t rest = frames - frame;
      silence_.framesUnchecked = std::min(silence_.framesUnchecked + rest, kSilenceCheckFrames);
      const bool check = silence_.framesUnchecked == kSilenceCheckFrames;
      const int32_t unchecked = check ? rest - 1 : rest;
      if (unchecked > 0) {
        const double s = processSignal<kMeter>(offset(inputs, frame).data(),
                                               offset(outputs, frame).data(), unchecked);
        smallest = std::min(smallest, s);
      }
      frame += unchecked;
      if (check) {
        smallest = std::min(smallest, processCheckedFrame<kMeter>(inputs, outputs, frame));
        silence_.framesUnchecked = 0;
        ++frame;
      }
      continue;
    }
    // Still: the frames before the next band refresh that may change
    // something are skipped; that frame runs the chain, checked.
    const PreparedChain p(settings_);
    const SilentBands bands(state_, p, sampleRate());
    const int32_t skipped = std::min(frames - frame, bands.framesBeforeRefresh(state_));
    std::fill_n(outputs[0] + frame, skipped, silence_.left);
    std::fill_n(outputs[1] + frame, skipped, silence_.right);
    bands.advance(state_, skipped);
    if constexpr (kMeter) {
      const Double2 envelope = p.compressorOn ? Double2::of(state_.gainLeft, state_.gainRight)
                                              : Double2::constant<bitsOf(1.0f)>();
      smallest = smallerAppliedGain(smallest, envelope, p);
    }
    frame += skipped;
    if (frame < frames) {
      smallest = std::min(smallest, processCheckedFrame<kMeter>(inputs, outputs, frame));
      ++frame;
    }
  }
  return smallest;
}

template <bool kMeter>
double Engine::processCheckedFrame(const float* const* inputs, float* const* outputs,
                                   int32_t frame) {
  const bool sameSettings = !settingsChanged();
  const ChainState before = state_;
  const double smallest =
      processSignal<kMeter>(offset(inputs, frame).data(), offset(outputs, frame).data(), 1);
  silence_.reached = sameSettings && !settingsChanged() && stillButCounters(before, state_);
  silence_.left = outputs[0][frame];
  silence_.right = outputs[1][frame];
  return smallest;
}

template <bool kMeter>
double Engine::processSignal(const float* const* inputs, float* const* outputs, int32_t frames) {
  double smallest = HUGE_VAL;
  const DenormalsOff denormalsOff;
  // A block runs at one sample rate: the one set when it starts.
  const float rate = sampleRate();
  BlockLanes lanes(state_);
  const auto fresh = [this] { return settingsChanged(); };
  int32_t frame = 0;
  while (frame < frames) {
    if (fresh()) {
      takeUpSettings();
      state_.detectorHighPass.left = state_.detectorHighPass.right = settings_.detector;
      lanes.detector.setCoefficients(settings_.detector);
    }
    PreparedChain p(settings_);
    // Sinus, Sinus wrap and Sharp sinus may run as a pass of their own over
    // the stretch's output, where the wide form is available.
    const int wideCurve = clipRunsWide(p) && wideClipAvailable() ? p.clipCurve : 0;
    if (wideCurve != 0) p.clipCurve = 0;
    const int32_t stretch = frame;
    if (!p.compressorOn && !p.curveOn && p.clipCurve == 0) {
      // Nothing but the gain stage, with the envelopes held at 1: no state
      // to carry, nothing worth a pipeline.
      lanes.gain = Double2::constant<bitsOf(1.0f)>();
      if constexpr (kMeter) smallest = smallerAppliedGain(smallest, lanes.gain, p);
      const int32_t first = frame;
      for (; frame < frames && (frame == first || !fresh()); ++frame) {
        gainLanes(lanes.gain, Double2::fromFloats(inputs[0][frame], inputs[1][frame]), p)
            .store(outputs[0][frame], outputs[1][frame]);
      }
    } else {
      // A frame's inputs are read before its outputs are written, and no
      // step reads a frame after it has been written: in place is safe.
      Pipeline<kMeter> pipeline(lanes, state_.bandFilters, p, rate, inputs, outputs);
      frame = pipeline.run(frame, frames, fresh);
      if constexpr (kMeter) smallest = smallerAppliedGain(smallest, pipeline.smallestEnvelope(), p);
    }
    if (wideCurve != 0) {
      // The stretch's inputs have all been read: in place is safe too.
      clipRunWide(outputs[0] + stretch, frame - stretch, wideCurve);
      clipRunWide(outputs[1] + stretch, frame - stretch, wideCurve);
    }
  }
  lanes.store(state_);
  return smallest;
}

}  // namespace skarnel
