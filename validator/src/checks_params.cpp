// Parameters: random and extreme settings and automation, the exact round
// trip of setParameter and getParameter, the host texts, and values outside
// 0 to 1.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "checks.h"

namespace skarnel::validate {

namespace {

// Drives the plug-in's parameters through ordinary, extreme and invalid values and judges the
// audio, the values read back and the texts. Each check draws its random values from a generator
// named after itself and shares only the session with the others. Where audio is judged, every
// settings case gets a fresh instance, so that damage from one case cannot show up in the next;
// the read-back and text checks keep one instance throughout. Values are set first, then audio is
// rendered or an answer read, and the counts become a figure and a verdict. This constant is the
// length in frames of most of those renders.
constexpr int kLength = 4096;

// Pools the samples of all channels into one mean, summed in double: channels {1, -1} and {0, 0}
// give sqrt(2 / 4), about 0.71. No samples at all give 0 instead of a division by zero.
double rms(const Signal& signal) {
  double sum = 0.0;
  size_t count = 0;
  for (const auto& channel : signal) {
    for (float sample : channel) sum += static_cast<double>(sample) * sample;
    count += channel.size();
  }
  return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

// The floor keeps silence finite: 1.0 gives 0 dB, 0.1 gives -20 dB and 0 gives -600 dB, which can
// still be subtracted from another level.
double levelDb(double value) { return 20.0 * std::log10(std::max(value, 1e-30)); }

}  // namespace

// Only non-finite output fails here; how loud or how different the result is does not matter.
Outcome checkParamFuzz(Session& session) {
  Rng rng = session.rng("params.fuzz");
  const int params = session.params();
  std::vector<Settings> settingsList = {uniformSettings(params, 0.0f),
                                        uniformSettings(params, 1.0f)};
  // Tries both ends over two backgrounds, the defaults and the busy settings, so each parameter
  // adds four cases: 10 parameters add 40 to the two uniform ones.
  for (int i = 0; i < params; ++i) {
    for (float end : {0.0f, 1.0f}) {
      Settings alone = session.defaults();
      alone[static_cast<size_t>(i)] = end;
      settingsList.push_back(alone);
      Settings busy = busySettings(params);
      busy[static_cast<size_t>(i)] = end;
      settingsList.push_back(busy);
    }
  }
  for (int i = 0; i < session.scaled(16, 256); ++i)
    settingsList.push_back(randomSettings(rng, params));
  size_t nonFinite = 0;
  int badSettings = 0;
  for (const Settings& settings : settingsList) {
    auto instance = session.open();
    applySettings(*instance, settings);
    // The input is cut into random pieces of varying size, so block boundaries fall in different
    // places from case to case.
    const size_t bad = countNonFinite(render(*instance, noise(rng, session.inputs(), kLength, 1.0f),
                                             randomPieces(rng, kLength, 1024), session.outputs()));
    nonFinite += bad;
    badSettings += bad > 0 ? 1 : 0;
  }

  // Automation: parameters change between small blocks, ends included.
  auto automated = session.open();
  // One instance runs through the whole automation, so its state carries over from change to
  // change.
  const int automatedLength = session.scaled(1 << 16, 1 << 20);
  const Signal automatedOutput =
      render(*automated, noise(rng, session.inputs(), automatedLength, 1.0f),
             randomPieces(rng, automatedLength, 256), session.outputs(), [&](int) {
               // Makes up to three changes per callback. The test of params keeps a plug-in
               // without parameters from asking for an index between 0 and -1.
               for (int k = rng.range(0, 3); k > 0 && params > 0; --k) {
                 const int index = rng.range(0, params - 1);
                 const int kind = rng.range(0, 9);
                 // Draws 0 and 1 hit the exact ends, which a plain random value would rarely do.
                 automated->setParameter(index, kind == 0 ? 0.0f : kind == 1 ? 1.0f : rng.unit());
               }
             });
  const size_t automatedBad = countNonFinite(automatedOutput);
  const std::string figure = strf(
      "%zu settings (all at 0, all at 1, each alone at its ends, random): %zu non-finite "
      "samples in %d of them; %d frames of automation between small blocks: %zu non-finite",
      settingsList.size(), nonFinite, badSettings, automatedLength, automatedBad);
  return {nonFinite + automatedBad == 0 ? Verdict::kPass : Verdict::kFail, figure};
}

// Sets one value on every parameter, reads each back at once and again after a block of audio, so
// 24 values on 10 parameters make 480 reads.
Outcome checkRoundTrip(Session& session) {
  Rng rng = session.rng("params.round-trip");
  auto instance = session.open();
  // Chosen to expose lost precision: the float just below 1, the smallest normal and subnormal
  // floats, and fractions with no exact binary form.
  std::vector<float> values = {0.0f,
                               1.0f,
                               0.5f,
                               std::nextafter(1.0f, 0.0f),
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::denorm_min(),
                               0.1f,
                               1.0f / 3.0f};
  for (int i = 0; i < session.scaled(16, 256); ++i) values.push_back(rng.unit());
  int checked = 0;
  int mismatches = 0;
  std::string first;
  auto compare = [&](int index, float set, float got) {
    ++checked;
    // Compares bits, not values, so 0.0 read back as -0.0 counts as a difference.
    if (std::bit_cast<uint32_t>(set) == std::bit_cast<uint32_t>(got)) return;
    if (mismatches++ == 0) {
      // Keeps the first mismatch only; nine significant digits are enough to tell any two floats
      // apart.
      first = strf("%s set %.9g read %.9g", session.paramName(index).c_str(),
                   static_cast<double>(set), static_cast<double>(got));
    }
  };
  Signal block = noise(rng, session.inputs(), 256, 0.5f);
  for (float value : values) {
    for (int i = 0; i < session.params(); ++i) {
      instance->setParameter(i, value);
      compare(i, value, instance->getParameter(i));
    }
    // Processing and other parameters' changes leave every value as it was.
    render(*instance, block, {256}, session.outputs());
    // Runs after all parameters have been set, so it also catches one parameter's change
    // disturbing another's value.
    for (int i = 0; i < session.params(); ++i) compare(i, value, instance->getParameter(i));
  }
  const std::string figure = strf(
      "%d reads of %zu values per parameter (ends, smallest floats, random), also after "
      "processing: %d differ",
      checked, values.size(), mismatches);
  // Hosts show and store what getParameter answers, and accept a plug-in
  // that steps its values.
  if (mismatches > 0) return {Verdict::kWarn, figure + " (" + first + ")"};
  return {Verdict::kPass, figure};
}

namespace {

// What one text request left in the buffer. "Gain" padded with zeros to 8 bytes has length 4 but
// written 8; printable covers only the bytes before the terminator.
struct TextProbe {
  size_t length = 0;   // characters before the terminating zero
  size_t written = 0;  // bytes written, terminator and padding included
  bool terminated = false;
  bool printable = true;
};

// Asks for a text into a buffer filled with a marker byte.
TextProbe probeText(const host::Instance& instance, int32_t opcode, int32_t index) {
  // Larger than the text should need, so that a text over its limit still lands in the buffer and
  // can be measured.
  constexpr size_t kSize = 1024;
  // Neither zero nor printable ASCII, so bytes the plug-in left alone cannot pass for a terminator
  // or for text.
  constexpr unsigned char kMarker = 0xA5;
  std::vector<unsigned char> buffer(kSize, kMarker);
  instance.dispatch(opcode, index, 0, buffer.data());
  TextProbe probe;
  for (size_t i = 0; i < kSize; ++i) {
    if (buffer[i] == 0) {
      probe.terminated = true;
      probe.length = i;
      break;
    }
    probe.printable = probe.printable && buffer[i] >= 0x20 && buffer[i] < 0x7f;
  }
  // Searches from the end, because padding behind the terminator is written memory too. "Gain" and
  // its zero give 5; an untouched buffer leaves written at 0.
  for (size_t i = kSize; i > 0; --i) {
    if (buffer[i - 1] != kMarker) {
      probe.written = i;
      break;
    }
  }
  return probe;
}

}  // namespace

// Parameter texts are judged on having a terminator and printable bytes, the identity texts also
// on how much memory they write.
Outcome checkTexts(Session& session) {
  Rng rng = session.rng("params.texts");
  auto instance = session.open();
  size_t longest[3] = {0, 0, 0};  // name, label, display
  int overLimit[3] = {0, 0, 0};
  int unterminated = 0;
  int unprintable = 0;
  const int32_t opcodes[3] = {vst2::effGetParamName, vst2::effGetParamLabel,
                              vst2::effGetParamDisplay};
  std::vector<float> values = {0.0f, 0.5f, 1.0f};
  for (int i = 0; i < session.scaled(4, 32); ++i) values.push_back(rng.unit());
  for (float value : values) {
    for (int p = 0; p < session.params(); ++p) {
      // Set before the texts are asked for, since the display depends on the current value.
      instance->setParameter(p, value);
      for (int k = 0; k < 3; ++k) {
        const TextProbe probe = probeText(*instance, opcodes[k], p);
        unterminated += probe.terminated ? 0 : 1;
        unprintable += probe.printable ? 0 : 1;
        longest[k] = std::max(longest[k], probe.length);
        // Reported in the figure only; a parameter text over this length does not change the
        // verdict.
        overLimit[k] += probe.length > static_cast<size_t>(vst2::kVstMaxParamStrLen) ? 1 : 0;
      }
    }
  }
  // The identity texts and the program name must keep within their limits:
  // hosts give buffers of exactly limit + 1 bytes.
  struct Fixed {
    int32_t opcode;
    const char* name;
    // Counts characters without the terminator, hence the + 1 where it is compared with bytes
    // written.
    size_t limit;
  };
  const Fixed fixed[] = {{vst2::effGetEffectName, "effect name", vst2::kVstMaxEffectNameLen},
                         {vst2::effGetVendorString, "vendor", vst2::kVstMaxVendorStrLen},
                         {vst2::effGetProductString, "product", vst2::kVstMaxProductStrLen},
                         {vst2::effGetProgramName, "program name", vst2::kVstMaxProgNameLen}};
  std::string fixedFigure;
  std::string overrun;
  for (const Fixed& text : fixed) {
    const TextProbe probe = probeText(*instance, text.opcode, 0);
    fixedFigure += strf("%s%s %zu", fixedFigure.empty() ? "" : ", ", text.name, probe.written);
    // Tests bytes written, not text length, so zero padding past the host's buffer counts: with a
    // limit of 24, 25 bytes fit and 26 are an overrun. A text that was started but not ended is
    // one too, while a request that wrote nothing is not.
    if (probe.written > text.limit + 1 || (probe.written > 0 && !probe.terminated)) {
      overrun += strf("%s%s", overrun.empty() ? "" : ", ", text.name);
    }
    unprintable += probe.printable ? 0 : 1;
  }
  std::string figure =
      strf(
          "longest name %zu, label %zu, display %zu characters (%d, %d, %d texts over %d); "
          "bytes written: ",
          longest[0], longest[1], longest[2], overLimit[0], overLimit[1], overLimit[2],
          vst2::kVstMaxParamStrLen) +
      fixedFigure;
  const std::string faults =
      strf("; %d unterminated, %d with bytes outside printable ASCII", unterminated, unprintable) +
      (overrun.empty() ? "" : "; over the limit: " + overrun);
  // Failures come before the warning for unprintable bytes, so the more serious finding sets the
  // verdict.
  if (unterminated > 0 || !overrun.empty()) return {Verdict::kFail, figure + faults};
  // Most hosts show UTF-8 as it comes.
  if (unprintable > 0) return {Verdict::kWarn, figure + faults};
  return {Verdict::kPass, figure};
}

Outcome checkOutside(Session& session) {
  Rng rng = session.rng("params.outside");
  const Signal input = noise(rng, session.inputs(), kLength, 0.7f);
  const Settings base = session.busy();
  // Renders the same input from the same base on a new instance each time, so a difference between
  // two outputs comes from the one changed parameter. A negative index changes nothing and gives
  // the reference.
  auto outputWith = [&](int index, float value) {
    auto instance = session.open();
    applySettings(*instance, base);
    if (index >= 0) instance->setParameter(index, value);
    return render(*instance, input, {256}, session.outputs());
  };
  const double reference = rms(outputWith(-1, 0.0f));

  // Slightly outside: how far the output moves from the nearest end's, in
  // dB against the level of the output at the base settings.
  const float outside[] = {-0.01f, -1e-6f, std::nextafter(1.0f, 2.0f), 1.01f};
  int cases = 0;
  int finiteCases = 0;
  // Lets the first finite case become the largest so far, whatever its level.
  double largestChange = -std::numeric_limits<double>::infinity();
  std::string largest = "none";
  std::string nonFiniteList;
  for (int p = 0; p < session.params(); ++p) {
    // Both ends are rendered once per parameter and reused for all four outside values.
    const Signal low = outputWith(p, 0.0f);
    const Signal high = outputWith(p, 1.0f);
    for (float value : outside) {
      const Signal output = outputWith(p, value);
      ++cases;
      if (countNonFinite(output) > 0) {
        // Stops adding names once the list has reached 80 characters; later cases still lower the
        // finite count.
        if (nonFiniteList.size() < 80) {
          nonFiniteList += strf("%s%s at %g", nonFiniteList.empty() ? "" : ", ",
                                session.paramName(p).c_str(), static_cast<double>(value));
        }
        // Skipped because a non-finite sample would turn the level of the difference into a
        // non-number.
        continue;
      }
      ++finiteCases;
      Signal difference = output;
      // Picks the end nearest to the value: -0.01 is compared with 0 and 1.01 with 1.
      const Signal& end = value < 0.5f ? low : high;
      for (size_t c = 0; c < difference.size(); ++c) {
        for (size_t i = 0; i < difference[c].size(); ++i) difference[c][i] -= end[c][i];
      }
      // A difference of 0.05 against a reference of 0.5 gives -20 dB. A plug-in that clamps to the
      // range matches the end exactly and lands near -594 dB for the same reference, because of
      // the floor in levelDb.
      const double change = levelDb(rms(difference)) - levelDb(reference);
      if (change > largestChange) {
        largestChange = change;
        largest = strf("%s at %g", session.paramName(p).c_str(), static_cast<double>(value));
      }
    }
  }

  // Not numbers at all: NaN and the infinities, then back to a valid value.
  const float strange[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
  int strangeCases = 0;
  int strangeFinite = 0;
  int recovered = 0;
  for (int p = 0; p < session.params(); ++p) {
    for (float value : strange) {
      auto instance = session.open();
      applySettings(*instance, base);
      instance->setParameter(p, value);
      // A full render with the strange value comes first, so that it has time to reach filters and
      // other lasting state before being taken back.
      const bool finite = countNonFinite(render(*instance, input, {256}, session.outputs())) == 0;
      instance->setParameter(p, base[static_cast<size_t>(p)]);
      // Uses the same instance on purpose, and the whole second render must be finite, its first
      // frame included.
      recovered += countNonFinite(render(*instance, input, {256}, session.outputs())) == 0 ? 1 : 0;
      ++strangeCases;
      strangeFinite += finite ? 1 : 0;
    }
  }
  std::string figure = strf(
      "%d values just outside 0..1: %d give finite output; largest change "
      "from the nearest end's output %.1f dB against the signal (%s)",
      cases, finiteCases, largestChange, largest.c_str());
  if (!nonFiniteList.empty()) figure += "; non-finite: " + nonFiniteList;
  figure += strf("; NaN and +-inf: %d of %d finite, %d of %d finite again once set back",
                 strangeFinite, strangeCases, recovered, strangeCases);
  // What a value outside does is the plug-in's to choose; that an instance
  // stays broken once the host has set a valid value again is a fault.
  if (recovered < strangeCases) return {Verdict::kFail, figure + " (broken for good)"};
  // Non-finite output while an outside value is set appears in the figure but does not fail the
  // check. A plug-in without parameters has no cases and ends here as well.
  return {Verdict::kInfo, figure};
}

}  // namespace skarnel::validate
