// EngineProbe: what the tests and the tools look at inside an Engine, kept
// out of the engine's own interface: the chain's carried state, and the
// refresh products and the detector design that the parameter side would
// make from the present values.
#pragma once

#include "skarnel/engine.h"

namespace skarnel {

class EngineProbe {
 public:
  // [audio thread] The carried state. The mutable form may be written: the
  // engine then no longer takes itself to be at rest in silence.
  static ChainState& chainState(Engine& engine) {
    engine.silence_.reached = false;
    return engine.state_;
  }
  static const ChainState& chainState(const Engine& engine) { return engine.state_; }

  // [any thread]
  static RefreshProducts refreshProducts(const Engine& engine) { return engine.refreshProducts(); }
  static HighPassCoefficients detectorCoefficients(const Engine& engine) {
    return engine.detectorCoefficients();
  }
};

}  // namespace skarnel
