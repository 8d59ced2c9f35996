// The validator's checks. Each drives the plug-in through its own fresh
// instances and answers one Outcome: a verdict and the figure behind it.
#pragma once

#include "session.h"

namespace skarnel::validate {

// checks_load.cpp
Outcome checkEntry(Session& session);
Outcome checkExports(Session& session);
Outcome checkHosts(Session& session);
// checks_requests.cpp
Outcome checkCycles(Session& session);
Outcome checkMains(Session& session);
Outcome checkNoSetup(Session& session);
Outcome checkOpcodes(Session& session);
Outcome checkIndices(Session& session);
Outcome checkLegacyProcess(Session& session);
// checks_audio.cpp
Outcome checkSignal(Session& session);
Outcome checkRates(Session& session);
Outcome checkBlocks(Session& session);
Outcome checkInPlace(Session& session);
Outcome checkFinite(Session& session);
Outcome checkSplit(Session& session);
// checks_params.cpp
Outcome checkParamFuzz(Session& session);
Outcome checkRoundTrip(Session& session);
Outcome checkTexts(Session& session);
Outcome checkOutside(Session& session);
// checks_input.cpp
Outcome checkNan(Session& session);
Outcome checkPlusInf(Session& session);
Outcome checkMinusInf(Session& session);
Outcome checkHuge(Session& session);
Outcome checkTailSubnormal(Session& session);
Outcome checkTailTime(Session& session);
Outcome checkFpMode(Session& session);
// checks_threads.cpp
Outcome checkConcurrency(Session& session);
Outcome checkInstancesSequence(Session& session);
Outcome checkInstancesParallel(Session& session);
Outcome checkRealTime(Session& session);

// Watchdog time for the threaded checks: a plug-in that does not finish by
// then is taken to hang.
double watchdogSeconds();
// The time a check's process has to answer, by default: longer than the
// watchdog, so that a threaded check can still say where it hung.
double checkTimeoutSeconds();

// The processReplacing calls and the heap calls inside them that the
// checks before this one counted, for the real-time check's figure over
// the whole run.
void setEarlierProcessing(uint64_t calls, uint64_t heap);

}  // namespace skarnel::validate
