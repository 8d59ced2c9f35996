// The gain-reduction meter every format shows: a block's largest reduction
// of the gain stage, in dB, from the smallest gain factor the engine answers
// for the block (Engine::processReplacing with smallestGain).
#pragma once

namespace skarnel {

// The largest reduction the meter shows, in dB.
constexpr float kGainReductionMaxDb = 60.0f;

// 20 log10 of 1 / smallestGain by the engine's own log10, between 0 and
// kGainReductionMaxDb (0 where smallestGain is not a number).
float gainReductionDb(float smallestGain);

}  // namespace skarnel
