// Loudness of a signal as EBU R 128 measures it: integrated loudness (LUFS)
// and loudness range (LU) by libebur128, true peak (dBTP) by TruePeakMeter,
// which gives libebur128's figure in a small part of its time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace skarnel::cli {

struct Loudness {
  double integratedLufs = 0.0;  // -inf for silence
  double rangeLu = 0.0;
  double truePeakDbtp = 0.0;  // -inf for silence
};

// "-23.0 LUFS, range 5.2 LU, true peak -1.0 dBTP".
std::string loudnessText(const Loudness& loudness);

// What a meter measures: all of it, or one part, so that the parts can be
// measured side by side.
enum class LoudnessParts {
  kAll,
  kLevel,     // integrated loudness and range; true peak left at 0
  kTruePeak,  // true peak alone; the others left at 0
};

class LoudnessMeter {
 public:
  // A mono signal counts on both loudspeakers, as a mono file is played.
  // Throws a Failure if libebur128 does not take the rate.
  LoudnessMeter(int channels, int sampleRate, LoudnessParts parts = LoudnessParts::kAll);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Interleaved frames.
  void add(const float* interleaved, int64_t frames);
  Loudness result() const;

 private:
  void measureLevel(Loudness& loudness) const;
  void measureTruePeak(Loudness& loudness) const;
  struct State;
  std::unique_ptr<State> state_;
  int channels_;
  LoudnessParts parts_;
};

}  // namespace skarnel::cli
