// The audio side of the engine: processReplacing runs each stretch of frames
// with unchanging settings through a software pipeline of the lane stages.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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
// passes: no step tests whether it has a frame, the ring slots are fixed
// (two passes per turn of the loop), and the non-finite tests of the steps
// are summed into one, whose rare failure is dealt with after the pass
// (still before any step runs again). The other passes, at the ends of a
// stretch and where a band refreshes, are edge passes that test everything.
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
        allOn_(p.compressorOn && p.bandOn[0] && p.bandOn[1] && p.bandOn[2] && p.curveOn &&
               fastAtan_) {}

  // Runs frames [begin, end); answers the first frame not processed.
  template <typename Fresh>
  SKARNEL_INLINE int32_t run(int32_t begin, int32_t end, Fresh fresh) {
    int32_t stop = end;
    int32_t t = begin;
    while (t < stop + kStages - 1) {
      if (t > begin && t < stop && fresh()) stop = t;
      if (t >= begin + kStages - 1 && t < stop) {
        const int32_t n = std::min(stop - t, steadyPasses());
        if (n > 0) {
          t = allOn_ ? steady<true>(t, t + n, stop, fresh) : steady<false>(t, t + n, stop, fresh);
          continue;
        }
      }
      edgePass(t, begin, stop);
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
  template <bool kAllOn, typename Fresh>
  SKARNEL_INLINE int32_t steady(int32_t t, int32_t last, int32_t& stop, Fresh fresh) {
    const int32_t first = t;
    if ((t & 1) != 0) {
      if (!steadyPass<1, kAllOn>(t++)) return t;
    }
    while (t + 1 < last) {
      if (t > first && fresh()) {
        stop = t;
        return t;
      }
      if (!steadyPass<0, kAllOn>(t++)) return t;
      if (fresh()) {
        stop = t;
        return t;
      }
      if (!steadyPass<1, kAllOn>(t++)) return t;
    }
    if (t < last) {
      if (t > first && fresh()) {
        stop = t;
        return t;
      }
      steadyPass<0, kAllOn>(t++);
    }
    return t;
  }

  // One steady pass at t, with t % 2 == kParity; the slot of frame t - k is
  // (kParity + k) % 2. Answers false after a recovery.
  template <int kParity, bool kAllOn>
  SKARNEL_INLINE bool steadyPass(int32_t t) {
    constexpr auto slot = [](int k) { return (kParity + k) & 1; };
    const bool compressor = kAllOn || p_.compressorOn;
    const bool curve = kAllOn || p_.curveOn;
    const bool fastAtan = kAllOn || fastAtan_;
    // The sum of the steps' outputs that may not be finite. They are float
    // values, so their sum in double cannot overflow: it is finite exactly
    // where every one of them is.
    Double2 probe;
    // 0: the detector high-pass.
    if (compressor) {
      const float l = inLeft_[t];
      const float r = inRight_[t];
      const Double2 y = lanes_.detector.step(Double2::fromFloats(l, r), l, r);
      detected_[0][slot(0)] = y;
      probe = y;
    }
    // 1 to 3: the band pairs.
    if (compressor) {
      for (int32_t pair = 0; pair < 3; ++pair) {
        const Double2 d = detected_[pair][slot(pair + 1)];
        if (kAllOn || p_.bandOn[pair]) {
          const Double2 y = lanes_.bands[pair].filter(d);
          detected_[pair + 1][slot(pair + 1)] = y;
          probe = probe + y;
        } else {
          detected_[pair + 1][slot(pair + 1)] = d;
        }
      }
    }
    // 4: the link and the envelopes; 5: the gain.
    if (compressor) {
      if (p_.linked) lanes_.gain = linkLanes(lanes_.gain);
      const Double2 g = envelopeStep(lanes_.gain, detected_[3][slot(4)], p_);
      lanes_.gain = g;
      gain_[slot(4)] = g;
      probe = probe + g;
    } else {
      lanes_.gain = gain_[slot(4)] = Double2::constant<bitsOf(1.0f)>();
    }
    {
      const int32_t f = t - 5;
      gained_[slot(5)] =
          gainLanes(gain_[slot(5)], Double2::fromFloats(inLeft_[f], inRight_[f]), p_);
      if constexpr (kMeter) smallestEnvelope_ = min(gain_[slot(5)], smallestEnvelope_);
    }
    // 6 to 8: the curve stage.
    if (curve) {
      curve_[0][slot(6)] = shapeCurveStart(gained_[slot(6)], p_);
      curve_[1][slot(7)] = shapeCurveEnd(curve_[0][slot(7)], p_);
      const Double2 y = lanes_.curve.step(curve_[1][slot(8)]);
      curve_[2][slot(8)] = y;
      probe = probe + y;
    } else {
      curve_[0][slot(6)] = gained_[slot(6)];
      curve_[1][slot(7)] = curve_[0][slot(7)];
      curve_[2][slot(8)] = curve_[1][slot(8)];
    }
    // 9 to 11: the clip stage.
    if (fastAtan) {
      const Double2 arg = atanClipArgument(curve_[2][slot(9)]);
      atanArgument_[0][slot(9)] = arg;
      atanReduced_[slot(9)] = atanReduce(arg);
      const Double2 before = atanArgument_[0][slot(10)];
      atanArgument_[1][slot(10)] = before;
      clipped_[1][slot(10)] = atanClipApprox(atanReduced_[slot(10)], before);
    } else {
      clipped_[0][slot(9)] = clipLanes(curve_[2][slot(9)], p_.clipCurve);
      clipped_[1][slot(10)] = clipped_[0][slot(10)];
    }
    bool fine = true;
    if (!isFinite(probe).all()) [[unlikely]]
      fine = recover<kParity>();
    {
      const int32_t f = t - 11;
      const Double2 y = fastAtan ? atanClipFinal(clipped_[1][slot(11)], atanArgument_[1][slot(11)])
                                 : clipped_[1][slot(11)];
      y.store(outLeft_[f], outRight_[f]);
    }
    return fine;
  }

  // After a steady pass with a non-finite output: what each step would have
  // done at once. Answers false when a band was recovered.
  template <int kParity>
  [[gnu::noinline]] bool recover() {
    constexpr auto slot = [](int k) { return (kParity + k) & 1; };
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

  // A pass that tests, for every step, whether it has a frame, and for each
  // band whether it must refresh.
  SKARNEL_INLINE void edgePass(int32_t t, int32_t begin, int32_t stop) {
    const auto on = [&](int32_t frame) { return frame >= begin && frame < stop; };
    // 0: the detector high-pass.
    if (on(t) && p_.compressorOn) {
      const float l = inLeft_[t];
      const float r = inRight_[t];
      detected_[0][t & 1] = lanes_.detector.process(Double2::fromFloats(l, r), l, r);
    }
    // 1 to 3: the band pairs.
    band<0>(t - 1, on(t - 1));
    band<1>(t - 2, on(t - 2));
    band<2>(t - 3, on(t - 3));
    // 4: the link and the envelopes; 5: the gain.
    if (on(t - 4)) {
      if (p_.compressorOn) {
        if (p_.linked) lanes_.gain = linkLanes(lanes_.gain);
        lanes_.gain = envelopeLanes(lanes_.gain, detected_[3][(t - 4) & 1], p_);
      } else {
        lanes_.gain = Double2::constant<bitsOf(1.0f)>();
      }
      gain_[(t - 4) & 1] = lanes_.gain;
    }
    if (on(t - 5)) {
      const int32_t f = t - 5;
      gained_[f & 1] = gainLanes(gain_[f & 1], Double2::fromFloats(inLeft_[f], inRight_[f]), p_);
      if constexpr (kMeter) smallestEnvelope_ = min(gain_[f & 1], smallestEnvelope_);
    }
    // 6 to 8: the curve stage.
    if (on(t - 6)) {
      const int32_t f = t - 6;
      curve_[0][f & 1] = p_.curveOn ? shapeCurveStart(gained_[f & 1], p_) : gained_[f & 1];
    }
    if (on(t - 7)) {
      const int32_t f = t - 7;
      curve_[1][f & 1] = p_.curveOn ? shapeCurveEnd(curve_[0][f & 1], p_) : curve_[0][f & 1];
    }
    if (on(t - 8)) {
      const int32_t f = t - 8;
      curve_[2][f & 1] = p_.curveOn ? lanes_.curve.process(curve_[1][f & 1]) : curve_[1][f & 1];
    }
    // 9 to 11: the clip stage, the fast Atan in three steps; any other
    // curve in step 9, whose result steps 10 and 11 pass on.
    if (on(t - 9)) {
      const int32_t f = t - 9;
      if (fastAtan_) {
        const Double2 arg = atanClipArgument(curve_[2][f & 1]);
        atanArgument_[0][f & 1] = arg;
        atanReduced_[f & 1] = atanReduce(arg);
      } else {
        clipped_[0][f & 1] = clipLanes(curve_[2][f & 1], p_.clipCurve);
      }
    }
    if (on(t - 10)) {
      const int32_t f = t - 10;
      if (fastAtan_) {
        atanArgument_[1][f & 1] = atanArgument_[0][f & 1];
        clipped_[1][f & 1] = atanClipApprox(atanReduced_[f & 1], atanArgument_[0][f & 1]);
      } else {
        clipped_[1][f & 1] = clipped_[0][f & 1];
      }
    }
    if (on(t - 11)) {
      const int32_t f = t - 11;
      const Double2 y = fastAtan_ ? atanClipFinal(clipped_[1][f & 1], atanArgument_[1][f & 1])
                                  : clipped_[1][f & 1];
      y.store(outLeft_[f], outRight_[f]);
    }
  }

  template <int32_t kPair>
  SKARNEL_INLINE void band(int32_t f, bool on) {
    if (!on || !p_.compressorOn) return;
    const Double2 d = detected_[kPair][f & 1];
    detected_[kPair + 1][f & 1] =
        p_.bandOn[kPair]
            ? runBandPair<kPair>(lanes_.bands[kPair], records_, d, p_.bandDb[kPair], rate_)
            : d;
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
  const bool allOn_;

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
  double smallest = HUGE_VAL;
  if (frames <= 0) return smallest;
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
    // Sinus, Sinus wrap and Sharp sinus run as a pass of their own over the
    // stretch's output where the wide form is available.
    const int wideCurve =
        p.clipCurve >= 1 && p.clipCurve <= 3 && wideClipAvailable() ? p.clipCurve : 0;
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
