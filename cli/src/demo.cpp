#include "skarnel/cli/demo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "skarnel/cli/dither.h"

namespace skarnel::cli {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBeatSeconds = 0.5;  // 120 beats a minute
constexpr double kDrumsFrom = kDemoDrumsFrom;
constexpr double kDrumsTo = kDemoDrumsTo;
constexpr double kPeak = 0.8912509;  // -1 dBFS

// One hit of each drum, as a function of time since the hit, in seconds.
double kick(double t, double noise) {
  // Pitch falls from 120 Hz to 45 Hz; the phase is the integral of the
  // frequency.
  const double fall = 0.035;
  const double phase = kTwoPi * (45.0 * t + 75.0 * fall * (1.0 - std::exp(-t / fall)));
  const double click = t < 0.004 ? noise * (1.0 - t / 0.004) * 0.5 : 0.0;
  return 0.9 * std::exp(-t / 0.16) * std::sin(phase) + click;
}

double snare(double t, double noise) {
  return 0.5 * std::exp(-t / 0.07) * noise +
         0.35 * std::exp(-t / 0.04) * std::sin(kTwoPi * 185.0 * t);
}

double hat(double t, double noise) { return 0.16 * std::exp(-t / 0.018) * noise; }

// A chord of A minor with a few harmonics each; `detune` makes the two
// channels differ a little.
double chord(double t, double detune) {
  static constexpr double kNotes[] = {110.0, 164.81, 220.0, 261.63, 329.63};
  double sum = 0.0;
  for (const double note : kNotes) {
    const double f = note * detune;
    sum += std::sin(kTwoPi * f * t) + 0.35 * std::sin(kTwoPi * 2.0 * f * t + 0.3) +
           0.15 * std::sin(kTwoPi * 3.0 * f * t + 1.1);
  }
  return 0.045 * sum;
}

}  // namespace

std::vector<float> demoProgramme(int sampleRate, double seconds) {
  const auto frames = static_cast<size_t>(seconds * sampleRate);
  std::vector<double> left(frames);
  std::vector<double> right(frames);
  DitherNoise noise(0x5EED);
  double hatState = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    // Fade the chord in and out over 50 ms so it starts and ends cleanly.
    const double fade = std::clamp(std::min(t, seconds - t) / 0.05, 0.0, 1.0);
    double l = fade * chord(t, 1.0);
    double r = fade * chord(t, 1.003);

    if (t >= kDrumsFrom && t < kDrumsTo + kBeatSeconds) {
      const double sinceStart = t - kDrumsFrom;
      const double beat = std::floor(sinceStart / kBeatSeconds);
      const double inBeat = sinceStart - beat * kBeatSeconds;
      const double white = 2.0 * noise.uniform() - 1.0;
      // High-passed noise for the hat: the difference of successive values.
      const double bright = white - hatState;
      hatState = white;
      double drums = 0.0;
      if (t < kDrumsTo) {
        drums += kick(inBeat, white);
        if (static_cast<int>(beat) % 2 == 1) drums += snare(inBeat, white);
      }
      const double inEighth = std::fmod(sinceStart, kBeatSeconds / 2.0);
      if (t < kDrumsTo) {
        const double h = hat(inEighth, bright);
        l += 0.8 * h;
        r += 1.2 * h;
      }
      l += drums;
      r += drums;
    }
    left[i] = l;
    right[i] = r;
  }
  double peak = 0.0;
  for (size_t i = 0; i < frames; ++i)
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  const double scale = peak > 0.0 ? kPeak / peak : 1.0;
  std::vector<float> interleaved(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = static_cast<float>(left[i] * scale);
    interleaved[2 * i + 1] = static_cast<float>(right[i] * scale);
  }
  return interleaved;
}

std::vector<std::string> demoSettings() {
  return {"Threshold=-20", "Ratio=4", "Attack=1", "Release=30"};
}

}  // namespace skarnel::cli
