// Putting an engine's running state back to a new instance's, parameter
// values and sample rate kept.
#pragma once

#include "skarnel/engine.h"

namespace skarnel::clap_binding {

// [audio thread] Envelopes, filter histories and the bands' designs and
// refresh counters as a new engine has them; the high-passes keep their
// present designs, which a new engine with these values has too.
inline void resetEngine(Engine& engine) {
  ChainState& state = engine.chainState();
  const HighPassPair detector = state.detectorHighPass;
  const HighPassPair curve = state.curveHighPass;
  state = ChainState{};
  state.detectorHighPass.left = detector.left;
  state.detectorHighPass.right = detector.right;
  state.curveHighPass.left = curve.left;
  state.curveHighPass.right = curve.right;
}

}  // namespace skarnel::clap_binding
