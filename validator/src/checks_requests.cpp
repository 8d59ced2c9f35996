// Lifecycle and odd requests: create/close cycles, mains switching, work
// without setup, every dispatcher opcode, out-of-range parameter indices and
// the deprecated process entries.
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#include "checks.h"
#include "skarnel/alloc_count.h"

namespace skarnel::validate {

namespace {

// Runs the plug-in through unusual but possible host behaviour and turns each experiment into an
// Outcome: a verdict plus a line of figures. Apart from the create/close cycles and the legacy
// entries, the checks render one input twice, through a disturbed instance and a reference, and
// count the differing samples. Each check draws its input from an Rng named after the check, so
// both renders must share the same Signal. The opcode sweep leaves its instance running at 44100
// Hz with blocks of kBlock, and the reference has to be put through the same steps for the
// comparison to hold.
constexpr int32_t kBlock = 512;
// Bit 0 of the flags handed to sweep(); it decides whether effEditOpen may be sent with a pointer.
constexpr int32_t effFlagsHasEditor = 1 << 0;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Parameter indices no plug-in with `params` parameters may act on.
std::vector<int32_t> outOfRangeIndices(int params) {
  // The first index past the end is params itself, but never below 13: 4 parameters give 13, 40
  // give 40. The two extremes catch index arithmetic that overflows before any bounds check.
  return {-1, std::max(13, params), 1000000, INT32_MIN, INT32_MAX};
}

// SIZE_MAX stands for signals whose shapes do not match. Being the largest size_t it also wins
// each std::max over several runs, so a shape mismatch is never hidden by a smaller count.
std::string describeDifference(size_t differing) {
  return differing == SIZE_MAX ? std::string("a different shape")
                               : strf("%zu differing samples", differing);
}

}  // namespace

// Creates and closes the effect 1000 times through the raw entry, without a host::Instance, and
// compares the heap counters of the control scope before and after. Failed creations and leaks
// decide the verdict; the answers to effClose are only reported.
Outcome checkCycles(Session& session) {
  const int cycles = 1000;
  int failures = 0;
  int closeNotOne = 0;
  const alloc::Counts before = alloc::counts(alloc::Scope::kControl);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    vst2::AEffect* effect = nullptr;
    {
      // The gate encloses the entry call alone, and a second one encloses effClose, so that the
      // validator's own work in the loop stays out of the figures.
      alloc::Gate gate(alloc::Scope::kControl);
      effect = session.module().entry()(countingHostCallback);
    }
    if (effect == nullptr || effect->magic != vst2::kEffectMagic) {
      // Without the right magic the structure cannot be taken for an effect, so its dispatcher is
      // not called and the cycle ends without effClose.
      ++failures;
      continue;
    }
    intptr_t answer = 0;
    {
      alloc::Gate gate(alloc::Scope::kControl);
      answer = effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
    closeNotOne += answer == 1 ? 0 : 1;
  }
  const double seconds = secondsSince(start);
  const alloc::Counts after = alloc::counts(alloc::Scope::kControl);
  const uint64_t allocations = after.allocations - before.allocations;
  const uint64_t releases = after.releases - before.releases;
  // Signed, because more releases than allocations would wrap around in uint64_t and look like a
  // huge leak.
  const long long outstanding =
      static_cast<long long>(allocations) - static_cast<long long>(releases);
  // The count of closes that answered 1 leaves out cycles that never got as far as effClose: 1000
  // cycles with 2 failed and 3 other answers give 995.
  std::string figure = strf(
      "%d create/close cycles, %.1f us each, %d failed; effClose answered 1 in %d; heap: %llu "
      "allocations, %llu releases, %lld outstanding",
      cycles, seconds * 1e6 / cycles, failures, cycles - failures - closeNotOne,
      static_cast<unsigned long long>(allocations), static_cast<unsigned long long>(releases),
      outstanding);
  // A one-off allocation kept for the module's life is no leak; one per
  // cycle is.
  const bool leaks = outstanding >= cycles / 2;
  if (failures > 0 || leaks) return {Verdict::kFail, figure + (leaks ? " (leaks)" : "")};
  return {Verdict::kPass, figure};
}

// Renders each of three settings twice with the same input and block sizes, once undisturbed and
// once with the mains switched off and on between blocks. The worst difference of the three is
// reported, and a difference only warns.
Outcome checkMains(Session& session) {
  if (auto answer = notComparable(session)) return *answer;
  Rng rng = session.rng("lifecycle.mains");
  size_t worst = 0;
  int runs = 0;
  for (const Settings& settings :
       {session.busy(), session.defaults(), randomSettings(rng, session.params())}) {
    const Signal input = noise(rng, session.inputs(), 32 * kBlock, 0.7f);
    // Both renders must use these same pieces; otherwise a plug-in whose output depends on block
    // boundaries would differ for that reason alone.
    const auto pieces = randomPieces(rng, frames(input), 2048);
    auto steady = session.open();
    applySettings(*steady, settings);
    const Signal reference = render(*steady, input, pieces, session.outputs());
    auto switched = session.open();
    applySettings(*switched, settings);
    const Signal output = render(*switched, input, pieces, session.outputs(), [&](int block) {
      // Nothing has been processed before block 0, so there is no running state to interrupt yet.
      if (block == 0) return;
      switched->suspend();
      switched->resume();
    });
    worst = std::max(worst, countDifferent(reference, output));
    ++runs;
  }
  const std::string figure =
      strf("mains off/on before every block, %d settings: ", runs) + describeDifference(worst);
  // Hosts switch the mains on after a stop, a seek or a new rate, and
  // accept a plug-in that starts afresh then.
  return {worst == 0 ? Verdict::kPass : Verdict::kWarn,
          worst == 0 ? figure : figure + " (the plug-in starts afresh at mains on)"};
}

// Compares an instance that gets no setup calls with one set up in full, first with the settings
// it was created with, then with the busy ones. Non-finite output fails; a mere difference is
// information, since the bare instance was never told a rate.
Outcome checkNoSetup(Session& session) {
  Rng rng = session.rng("lifecycle.no-setup");
  const Signal input = noise(rng, session.inputs(), 16 * kBlock, 0.7f);
  size_t nonFinite = 0;
  size_t worst = 0;
  for (bool busy : {false, true}) {
    // Straight from the entry: no effOpen, rate, block size or mains call.
    auto bare = session.openBare();
    if (busy) applySettings(*bare, session.busy());
    const Signal output = render(*bare, input, {kBlock}, session.outputs());
    nonFinite += countNonFinite(output);

    auto prepared = session.openBare();
    prepared->dispatch(vst2::effOpen);
    prepared->setSampleRate(44100.0f);
    prepared->setBlockSize(kBlock);
    prepared->resume();
    // Settings follow the setup here, so both instances receive them as the last step before
    // rendering.
    if (busy) applySettings(*prepared, session.busy());
    worst = std::max(worst,
                     countDifferent(output, render(*prepared, input, {kBlock}, session.outputs())));
  }
  std::string figure =
      strf(
          "processing straight after the entry: %zu non-finite samples; against an instance set "
          "up at 44100 Hz: ",
          nonFinite) +
      describeDifference(worst);
  if (nonFinite > 0) return {Verdict::kFail, figure};
  return {worst == 0 ? Verdict::kPass : Verdict::kInfo, figure};
}

namespace {

// A large zeroed scratch area the plug-in may write into; counts how far it
// wrote.
struct Scratch {
  // 65536 bytes, also the size announced with effSetChunk, so a plug-in that reads the whole
  // announced chunk stays inside the buffer.
  static constexpr size_t kSize = 1 << 16;
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kSize, 0);
  void clear() { std::fill(bytes.begin(), bytes.end(), 0); }
  // Searches from the end for the last non-zero byte and answers its position plus one: "Gain"
  // with its terminator gives 4. Zeros written at the end go unnoticed, and the area must be
  // cleared before each call that is measured.
  size_t written() const {
    for (size_t i = kSize; i > 0; --i) {
      if (bytes[i - 1] != 0) return i;
    }
    return 0;
  }
  void* data() { return bytes.data(); }
};

// Every opcode from 0 to 80, some far beyond and some negative; effClose
// stays for the end.
std::vector<int32_t> sweepOpcodes() {
  std::vector<int32_t> opcodes;
  for (int32_t op = 0; op <= 80; ++op) {
    // Closing would destroy the effect while the sweep still has calls to make on it.
    if (op != vst2::effClose) opcodes.push_back(op);
  }
  for (int32_t op : {81, 90, 100, 127, 128, 255, 256, 1000, 4096, 65535, 65536, 1 << 20, INT32_MAX,
                     -1, -2, -100, INT32_MIN}) {
    opcodes.push_back(op);
  }
  return opcodes;
}

// Tallies of one sweep. The texts sent at its end add to calls only, not to the answers or the
// largest write.
struct SweepFigures {
  int calls = 0;
  size_t largestWrite = 0;
  int32_t largestWriter = 0;
  int nonZeroAnswers = 0;
};

// Sends every opcode with null and with valid pointers and with indices in
// and out of range. Values that are pointers or sizes for an opcode are
// given as such; every other value is small.
SweepFigures sweep(const host::Instance& instance, int params, int32_t flags) {
  SweepFigures figures;
  Scratch scratch;
  Scratch second;
  for (int32_t op : sweepOpcodes()) {
    // For effEditOpen the pointer is a parent window. The scratch area is none, so a plug-in with
    // an editor gets this opcode with null only.
    const bool windowHandle = op == vst2::effEditOpen && (flags & effFlagsHasEditor) != 0;
    const float opt = op == vst2::effSetSampleRate ? 44100.0f : 0.0f;
    intptr_t pointerValue = 1;
    if (op == vst2::effSetSpeakerArrangement || op == vst2::effGetSpeakerArrangement) {
      // The speaker opcodes take two pointers, one of them in the value argument, hence the second
      // area.
      pointerValue = reinterpret_cast<intptr_t>(second.data());
    } else if (op == vst2::effSetChunk) {
      pointerValue = static_cast<intptr_t>(Scratch::kSize);
    } else if (op == vst2::effSetBlockSize) {
      pointerValue = kBlock;
    }
    struct Call {
      int32_t index;
      intptr_t value;
      bool pointer;
    };
    // Three calls at index 0 plus two for each of the five bad indices make 13 per opcode. With 97
    // opcodes and 15 text calls a sweep is 1276 calls, or 1269 when the plug-in has an editor.
    std::vector<Call> calls = {{0, 0, false}, {0, 0, true}, {0, pointerValue, true}};
    for (int32_t index : outOfRangeIndices(params)) {
      calls.push_back({index, 0, false});
      calls.push_back({index, 0, true});
    }
    for (const Call& call : calls) {
      if (call.pointer && windowHandle) continue;
      scratch.clear();
      // Both areas are wiped, since an earlier opcode may have written to either and the next
      // would then read that as its input.
      second.clear();
      const intptr_t answer = instance.dispatch(op, call.index, call.value,
                                                call.pointer ? scratch.data() : nullptr, opt);
      ++figures.calls;
      figures.nonZeroAnswers += answer != 0 ? 1 : 0;
      if (scratch.written() > figures.largestWrite) {
        figures.largestWrite = scratch.written();
        figures.largestWriter = op;
      }
    }
  }
  // Texts for the requests that take one.
  std::string longText(1000, 'A');
  for (const char* text : {"receiveVstMidiEvent", "sendVstEvents", "bypass", "offline",
                           "noRealTime", "", longText.c_str()}) {
    instance.dispatch(vst2::effCanDo, 0, 0, const_cast<char*>(text));
    instance.dispatch(vst2::effString2Parameter, 0, 0, const_cast<char*>(text));
    figures.calls += 2;
  }
  instance.dispatch(vst2::effSetProgramName, 0, 0, longText.data());
  figures.calls += 1;
  // Back to a running state for what follows.
  instance.suspend();
  // The sweep itself sent rates, block sizes and mains calls, so all three are set again, with the
  // mains off meanwhile. checkOpcodes repeats exactly these values on its reference; change them
  // in both places.
  instance.setSampleRate(44100.0f);
  instance.setBlockSize(kBlock);
  instance.resume();
  return figures;
}

}  // namespace

Outcome checkOpcodes(Session& session) {
  // On a fresh instance, then in the middle of processing against an
  // instance that was left alone.
  SweepFigures fresh;
  {
    auto instance = session.open();
    fresh = sweep(*instance, session.params(), session.flags());
  }
  Rng rng = session.rng("requests.opcodes");
  const Settings settings = session.busy();
  const Signal input = noise(rng, session.inputs(), 16 * kBlock, 0.7f);
  auto reference = session.open();
  applySettings(*reference, settings);
  // The sweep switches the mains off and on, which lets a plug-in start
  // afresh; the reference gets the same, and the sweep's end state.
  const Signal expected = render(*reference, input, {kBlock}, session.outputs(), [&](int block) {
    // Block 8 is the middle of the 16 blocks, so there is audio both before and after the
    // disturbance.
    if (block != 8) return;
    reference->suspend();
    reference->setSampleRate(44100.0f);
    reference->setBlockSize(kBlock);
    reference->resume();
  });
  auto swept = session.open();
  applySettings(*swept, settings);
  SweepFigures running;
  Settings before;
  const Signal output = render(*swept, input, {kBlock}, session.outputs(), [&](int block) {
    if (block != 8) return;
    // Read just before the sweep, so that only its own effect is counted. The loop below indexes
    // this by the later reading, which relies on the input being long enough to reach block 8.
    before = readSettings(*swept, session.params());
    running = sweep(*swept, session.params(), session.flags());
  });
  int changed = 0;
  const Settings after = readSettings(*swept, session.params());
  for (size_t i = 0; i < after.size(); ++i) {
    // Compares bits, not values: a NaN that stays the same counts as unchanged, while 0.0 turned
    // into -0.0 counts as changed.
    changed += std::memcmp(&before[i], &after[i], sizeof(float)) != 0 ? 1 : 0;
  }
  const size_t nonFinite = countNonFinite(output);
  const size_t differing = countDifferent(expected, output);
  const std::string figure =
      strf(
          "%d calls on %zu opcodes (0..80 and beyond, null and valid pointers, indices out of "
          "range), %d non-zero answers, largest write %zu bytes (opcode %d); afterwards %d "
          "parameters changed, output ",
          fresh.calls + running.calls, sweepOpcodes().size(), running.nonZeroAnswers,
          std::max(fresh.largestWrite, running.largestWrite), running.largestWriter, changed) +
      (differing == 0 ? std::string("unchanged") : describeDifference(differing)) +
      strf(", %zu non-finite", nonFinite);
  // The number of changed parameters is reported but does not enter the verdict, which rests on
  // the output.
  return {nonFinite == 0 && differing == 0 ? Verdict::kPass : Verdict::kFail, figure};
}

// Reads, writes and queries parameters that do not exist while audio runs, then requires output
// identical to an undisturbed render and every real parameter still at its applied value.
Outcome checkIndices(Session& session) {
  Rng rng = session.rng("requests.indices");
  const Settings settings = session.busy();
  const Signal input = noise(rng, session.inputs(), 16 * kBlock, 0.7f);
  auto reference = session.open();
  applySettings(*reference, settings);
  const Signal expected = render(*reference, input, {kBlock}, session.outputs());

  auto probed = session.open();
  applySettings(*probed, settings);
  int nonZeroReads = 0;
  size_t textBytes = 0;
  int calls = 0;
  Scratch scratch;
  const Signal output = render(*probed, input, {kBlock}, session.outputs(), [&](int block) {
    // Picks blocks 2, 6, 10 and 14 of 16. Each round makes 5 indices x (6 + 10) = 80 calls, 320 in
    // all, and leaves blocks to render afterwards in which damage can be heard.
    if (block % 4 != 2) return;
    for (int32_t index : outOfRangeIndices(session.params())) {
      for (float value : {0.0f, 0.5f, 1.0f}) {
        probed->setParameter(index, value);
        nonZeroReads += probed->getParameter(index) != 0.0f ? 1 : 0;
        calls += 2;
      }
      for (int32_t op : {vst2::effGetParamLabel, vst2::effGetParamDisplay, vst2::effGetParamName,
                         vst2::effCanBeAutomated, vst2::effGetParameterProperties}) {
        // Null first, then a real buffer: the index must be rejected in both cases.
        probed->dispatch(op, index, 0, nullptr);
        scratch.clear();
        probed->dispatch(op, index, 0, scratch.data());
        textBytes = std::max(textBytes, scratch.written());
        calls += 2;
      }
    }
  });
  int changed = 0;
  const Settings after = readSettings(*probed, session.params());
  for (size_t i = 0; i < after.size(); ++i) {
    changed += std::memcmp(&settings[i], &after[i], sizeof(float)) != 0 ? 1 : 0;
  }
  const size_t differing = countDifferent(expected, output);
  const std::string figure =
      strf(
          "%d calls with indices -1, %d, 10^6, INT32_MIN, INT32_MAX between blocks: %d "
          "parameters changed, output ",
          calls, std::max(13, session.params()), changed) +
      (differing == 0 ? std::string("unchanged") : describeDifference(differing)) +
      strf("; getParameter non-zero %d times, largest text %zu bytes", nonZeroReads, textBytes);
  return {differing == 0 && changed == 0 ? Verdict::kPass : Verdict::kFail, figure};
}

// Calls the two optional entries directly on the effect structure, on outputs prefilled with 0.25,
// and reports whether each is null, leaves the outputs alone or writes them. Any of these passes;
// only non-finite samples fail.
Outcome checkLegacyProcess(Session& session) {
  Rng rng = session.rng("requests.legacy");
  auto instance = session.open();
  applySettings(*instance, session.busy());
  const int32_t frames = kBlock;
  Signal input = noise(rng, session.inputs(), frames, 0.5f);
  // Accumulating process: outputs hold a known value first.
  Signal output = makeSignal(session.outputs(), frames, 0.25f);
  std::vector<float*> in, out;
  for (auto& channel : input) in.push_back(channel.data());
  for (auto& channel : output) out.push_back(channel.data());
  vst2::AEffect* effect = instance->effect();
  if (effect->process != nullptr) effect->process(effect, in.data(), out.data(), frames);
  // Adding silence also leaves 0.25 in place, so "untouched" means that no sample changed, not
  // that the entry did nothing.
  const bool processUntouched =
      countDifferent(output, makeSignal(session.outputs(), frames, 0.25f)) == 0;
  const size_t processNonFinite = countNonFinite(output);

  std::vector<std::vector<double>> inputD(input.size()), outputD(output.size());
  std::vector<double*> inD, outD;
  for (size_t c = 0; c < input.size(); ++c) {
    // Filled before data() is taken, because assign may reallocate and leave the stored pointer
    // dangling.
    inputD[c].assign(input[c].begin(), input[c].end());
    inD.push_back(inputD[c].data());
  }
  for (auto& channel : outputD) {
    channel.assign(static_cast<size_t>(frames), 0.25);
    outD.push_back(channel.data());
  }
  if (effect->processDoubleReplacing != nullptr) {
    effect->processDoubleReplacing(effect, inD.data(), outD.data(), frames);
  }
  bool doubleUntouched = true;
  size_t doubleNonFinite = 0;
  for (const auto& channel : outputD) {
    for (double sample : channel) {
      // 0.25 is exact in binary, so plain equality works, and a NaN compares unequal and counts as
      // written.
      doubleUntouched = doubleUntouched && sample == 0.25;
      doubleNonFinite += std::isfinite(sample) ? 0 : 1;
    }
  }
  auto effectOf = [](bool present, bool untouched) {
    return !present ? "null, not called" : untouched ? "outputs untouched" : "outputs written";
  };
  const std::string figure =
      strf("process: %s, processDoubleReplacing: %s",
           effectOf(effect->process != nullptr, processUntouched),
           effectOf(effect->processDoubleReplacing != nullptr, doubleUntouched));
  if (processNonFinite + doubleNonFinite > 0) {
    return {Verdict::kFail, figure + strf("; %zu non-finite", processNonFinite + doubleNonFinite)};
  }
  return {Verdict::kPass, figure};
}

}  // namespace skarnel::validate
