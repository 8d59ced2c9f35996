// The Sinus, Sinus wrap and Sharp sinus curves as a pass of their own over a
// run of samples (the block's curve-stage output), four lanes at a time with
// AVX2 where the processor has it (chosen at run time from cpuid): the same
// fast forms, checked rounding and exact slow path as the lane form of the
// chain, so the same bits, in half the vector operations per sample.
#pragma once

#include <cstdint>

namespace skarnel {

// Whether the pass may run: the processor has AVX2 (and the system keeps
// its registers), and the pass is enabled.
bool wideClipAvailable();

// Turns the pass off or on again (on where available), for the tests of
// both paths. Any thread; takes effect from the next block.
void enableWideClip(bool enabled);

// samples[0..count) through clip curve 1, 2 or 3 (clipCurve() numbering), in
// place; only where wideClipAvailable().
void clipRunWide(float* samples, int32_t count, int curve);

}  // namespace skarnel
