/*
 * Measures integrated loudness, loudness range and true peak of interleaved audio. The parts
 * chosen in the constructor decide which meters exist: libebur128 covers the first two, one
 * TruePeakMeter per channel the third. add() feeds the meters that exist, and result() asks only
 * those, leaving the other fields of Loudness as they were initialised.
 */
#include "skarnel/cli/loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>
#include <vector>

#include "skarnel/cli/failure.h"
#include "skarnel/cli/levels.h"
#include "skarnel/cli/text.h"
#include "skarnel/cli/true_peak.h"

namespace skarnel::cli {

struct LoudnessMeter::State {
  ebur128_state* meter = nullptr;        // none when measuring the true peak alone
  std::vector<TruePeakMeter> truePeaks;  // one a channel, when measured
};

namespace {

// Integrated loudness and range; the histogram keeps the memory flat
// however long the file.
constexpr int kLevelMode = EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_HISTOGRAM;

// Silence has a level of minus infinity; a value that is not finite prints as -inf.
std::string levelText(double value, const char* unit) {
  return (std::isfinite(value) ? formatFixed(value, 1) : std::string("-inf")) + " " + unit;
}

}  // namespace

std::string loudnessText(const Loudness& loudness) {
  return levelText(loudness.integratedLufs, "LUFS") + ", range " +
         formatFixed(loudness.rangeLu, 1) + " LU, true peak " +
         levelText(loudness.truePeakDbtp, "dBTP");
}

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, LoudnessParts parts)
    : state_(std::make_unique<State>()), channels_(channels), parts_(parts) {
  if (parts != LoudnessParts::kTruePeak) {
    state_->meter = ebur128_init(static_cast<unsigned>(channels),
                                 static_cast<unsigned long>(sampleRate), kLevelMode);
    // A throwing constructor gets no destructor call. Nothing is lost by that here: no meter
    // exists yet, and state_ frees itself.
    if (state_->meter == nullptr) {
      throw fileError("cannot measure loudness at " + std::to_string(sampleRate) + " Hz");
    }
    // Counts a mono file as if played on both speakers, about 3 LU louder than the one channel
    // alone.
    if (channels == 1) ebur128_set_channel(state_->meter, 0, EBUR128_DUAL_MONO);
  }
  if (parts != LoudnessParts::kLevel) {
    state_->truePeaks.assign(static_cast<size_t>(channels), TruePeakMeter(sampleRate));
  }
}

LoudnessMeter::~LoudnessMeter() {
  if (state_->meter != nullptr) ebur128_destroy(&state_->meter);
}

void LoudnessMeter::add(const float* interleaved, int64_t frames) {
  // A negative count would turn into a huge one in the casts below.
  if (frames <= 0) return;
  if (state_->meter != nullptr) {
    ebur128_add_frames_float(state_->meter, interleaved, static_cast<size_t>(frames));
  }
  for (size_t c = 0; c < state_->truePeaks.size(); ++c) {
    // Starts at the channel's first sample and steps by the channel count: in stereo, channel 1
    // reads samples 1, 3, 5.
    state_->truePeaks[c].add(interleaved + c, static_cast<size_t>(frames),
                             static_cast<size_t>(channels_));
  }
}

Loudness LoudnessMeter::result() const {
  Loudness loudness;
  if (parts_ != LoudnessParts::kTruePeak) measureLevel(loudness);
  if (parts_ != LoudnessParts::kLevel) measureTruePeak(loudness);
  return loudness;
}

void LoudnessMeter::measureLevel(Loudness& loudness) const {
  const double silence = -std::numeric_limits<double>::infinity();
  // The library gives minus HUGE_VAL when nothing passes its gate. The negated comparison catches
  // NaN too, and an error counts as silence.
  if (ebur128_loudness_global(state_->meter, &loudness.integratedLufs) != EBUR128_SUCCESS ||
      !(loudness.integratedLufs > -HUGE_VAL)) {
    loudness.integratedLufs = silence;
  }
  // A finite range is needed because loudnessText formats it without a test.
  if (ebur128_loudness_range(state_->meter, &loudness.rangeLu) != EBUR128_SUCCESS ||
      !std::isfinite(loudness.rangeLu)) {
    loudness.rangeLu = 0.0;
  }
}

void LoudnessMeter::measureTruePeak(Loudness& loudness) const {
  double peak = 0.0;
  // The loudest channel decides; from a start of 0.0, silence ends as minus infinity.
  for (const TruePeakMeter& meter : state_->truePeaks) peak = std::max(peak, meter.peak());
  loudness.truePeakDbtp = amplitudeToDb(peak);
}

}  // namespace skarnel::cli
