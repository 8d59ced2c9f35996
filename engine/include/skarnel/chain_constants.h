// The processing chain's constants, each named once, exactly as the
// processing rules write them: the scalar chain (chain.h), its lane form
// (lane_stages.h, clip_functions.h, the wide clip pass) and the refresh
// products (engine.cpp) all use these names.
#pragma once

namespace skarnel {

// Refresh products: attackStep = 34 / attackMs / rate, releaseStep =
// 112 / releaseMs / rate, curveAmount = curvePercent * 0.01.
constexpr float kAttackConstant = 34.0f;
constexpr float kReleaseConstant = 112.0f;
constexpr float kCurvePercentToAmount = 0.01f;

// A band pair runs while its gain lies more than 0.5 dB away from 0 dB; the
// compressor stage stands still from a threshold level of 3.1 on.
constexpr float kBandActiveDb = 0.5f;
constexpr float kCompressorOffLevel = 3.1f;

// Stereo link: each envelope becomes the two envelopes' sum times 0.5.
constexpr float kLinkWeight = 0.5f;

// Curve stage: on while the amount k lies beyond +-0.03; the waveshaper's
// factor m = k * -0.95, and w * m is held at -0.95 or above.
constexpr float kCurveOnAmount = 0.03f;
constexpr float kCurveBend = -0.95f;

// Clip curves. Sinus and Sinus wrap limit the sample to +-1.5708 and
// +-4.7123895 and answer 0.9885 sin w; Sharp sinus scales by 1.3, limits to
// +-1.5708 and answers 0.9885 tan(0.78125 sin w); Atan answers
// 0.6366183 atan((w * 0.85) * 2).
constexpr float kSinusLimit = 1.5708f;
constexpr float kSinusWrapLimit = 4.7123895f;
constexpr float kSharpDrive = 1.3f;
constexpr float kSineScale = 0.9885f;
constexpr float kSharpInnerScale = 0.78125f;
constexpr float kAtanDrive = 0.85f;
constexpr float kAtanDoubling = 2.0f;
constexpr float kAtanScale = 0.6366183f;

}  // namespace skarnel
