// Audio: signal through an instance set up as hosts do it, then odd
// conditions: sample rates, block sizes, in-place buffers, finite output
// everywhere, and splitting a signal into pieces.
#include <bit>
#include <climits>
#include <cmath>
#include <numbers>

#include "checks.h"

namespace skarnel::validate {

namespace {

// 8000 to 384000 Hz, and rates that are not whole numbers.
const std::vector<float> kRates = {8000.0f,   11025.0f,  16000.0f, 22050.0f,   32000.0f,  44100.0f,
                                   48000.0f,  64000.0f,  88200.0f, 96000.0f,   176400.0f, 192000.0f,
                                   352800.0f, 384000.0f, 44100.5f, 47999.996f, 96000.7f};

// How far below the output's peak a difference between one block and
// many may lie and count as a rounding of the plug-in's own.
constexpr double kSplitLimitDb = -60.0;

// A value no plug-in computes: marks memory it must not write.
constexpr float kSentinel = 1234.5f;

std::string listRates(const std::vector<float>& rates) {
  std::string text;
  for (size_t i = 0; i < rates.size() && i < 4; ++i) text += strf("%s%g", i ? ", " : "", rates[i]);
  if (rates.size() > 4) text += ", ...";
  return text;
}

}  // namespace

Outcome checkSignal(Session& session) {
  // What every other audio check builds on: with its default settings an
  // effect gives signal out for a signal in. A second, for latency and slow
  // envelopes; a tone with a little noise, blocks of 512.
  if (session.inputs() == 0) return {Verdict::kFail, "no inputs: not an effect"};
  Rng rng = session.rng("audio.signal");
  const int length = 44100;
  Signal input = noise(rng, session.inputs(), length, 0.05f);
  for (auto& channel : input) {
    for (int i = 0; i < length; ++i) {
      channel[static_cast<size_t>(i)] +=
          static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 997.0 * i / 44100.0));
    }
  }
  auto instance = session.open();
  const Signal output = render(*instance, input, {512}, session.outputs());
  int firstAudible = -1;
  double sum = 0.0;
  for (const auto& channel : output) {
    for (int i = 0; i < length; ++i) {
      const float sample = channel[static_cast<size_t>(i)];
      if (std::isfinite(sample) && std::fabs(sample) >= kAudible &&
          (firstAudible < 0 || i < firstAudible)) {
        firstAudible = i;
      }
      if (i >= length / 2) sum += static_cast<double>(sample) * sample;
    }
  }
  const double rmsDb =
      10.0 * std::log10(std::max(sum / (output.size() * (length - length / 2) + 1e-30), 1e-30));
  const size_t nonFinite = countNonFinite(output);
  const std::string figure = strf(
      "set up as hosts do (effOpen, 44100 Hz, block size %d, mains on), default settings, a "
      "997 Hz tone at -9 dBFS RMS in blocks of 512: ",
      Session::kHostBlock);
  if (nonFinite > 0) {
    return {Verdict::kFail, figure + strf("%zu non-finite output samples", nonFinite)};
  }
  if (firstAudible < 0) {
    return {Verdict::kFail, figure + strf("silence out (no sample reaches %g) for a second of "
                                          "signal in",
                                          static_cast<double>(kAudible))};
  }
  return {Verdict::kPass, figure + strf("output %.1f dBFS RMS over the second half, peak %.3g, "
                                        "first audible at frame %d",
                                        rmsDb, static_cast<double>(peak(output)), firstAudible)};
}

Outcome checkRates(Session& session) {
  Rng rng = session.rng("audio.rates");
  size_t samples = 0;
  size_t nonFinite = 0;
  float loudest = 0.0f;
  std::vector<float> badRates;
  auto account = [&](const Signal& output, float rate) {
    samples += output.size() * static_cast<size_t>(frames(output));
    const size_t bad = countNonFinite(output);
    nonFinite += bad;
    if (bad > 0 && (badRates.empty() || badRates.back() != rate)) badRates.push_back(rate);
    loudest = std::max(loudest, peak(output));
  };

  // One instance whose rate changes between blocks with the mains switched
  // off around the change (at the hostile levels also without), with and
  // without a parameter change after it (which takes the rate up).
  std::vector<float> order = kRates;
  if (session.full()) {
    for (size_t i = 0; i < kRates.size(); ++i) order.push_back(kRates[rng.next() % kRates.size()]);
  }
  auto changing = session.open();
  applySettings(*changing, session.busy());
  for (size_t i = 0; i < order.size(); ++i) {
    const float rate = order[i];
    const bool switchMains = (i % 2) == 0 || !session.strict(kHostileLevel);
    if (switchMains) changing->suspend();
    changing->setSampleRate(rate);
    if (switchMains) changing->resume();
    if ((i % 3) != 2) {
      const int index = rng.range(0, std::max(session.params() - 1, 0));
      changing->setParameter(index, rng.unit());
    }
    const int length = std::max(256, static_cast<int>(rate / 20.0f));
    account(render(*changing, noise(rng, session.inputs(), length, 1.0f),
                   randomPieces(rng, length, 2048), session.outputs()),
            rate);
  }

  // A fresh instance at each rate, set up before its settings.
  for (float rate : kRates) {
    for (int variant = 0; variant < session.scaled(1, 3); ++variant) {
      auto fresh = session.open(rate);
      applySettings(*fresh, variant == 0 ? session.busy() : randomSettings(rng, session.params()));
      const int length = std::max(512, static_cast<int>(rate / 10.0f));
      account(render(*fresh, noise(rng, session.inputs(), length, 1.0f), {512}, session.outputs()),
              rate);
    }
  }
  const std::string figure = strf(
      "%zu rates from 8000 to 384000 Hz with 44100.5, 47999.996 and 96000.7, changed between "
      "blocks and fresh: %zu non-finite of %zu samples, peak %.3g",
      kRates.size(), nonFinite, samples, static_cast<double>(loudest));
  if (nonFinite > 0) return {Verdict::kFail, figure + " (at " + listRates(badRates) + ")"};
  return {Verdict::kPass, figure};
}

Outcome checkBlocks(Session& session) {
  Rng rng = session.rng("audio.blocks");
  constexpr int kGuard = 64;
  // Empty and negative counts, and blocks larger than the announced size,
  // only at the hostile levels.
  const bool hostile = session.strict(kHostileLevel);
  std::vector<int32_t> sizes = {1, 2, 3, 17, 31, 2027, 8192};
  if (hostile) sizes.insert(sizes.begin(), {0, -1, -2, -512, -65536, INT32_MIN});
  for (int i = 0; i < session.scaled(16, 96); ++i) sizes.push_back(rng.range(1, 8192));
  auto instance = session.open();
  applySettings(*instance, session.busy());

  int calls = 0;
  size_t nonFinite = 0;
  int outsideWrites = 0;  // blocks that wrote before or after their frames
  int inputWrites = 0;    // blocks that changed their input
  int emptyTouched = 0;   // 0 or negative counts that wrote anything
  int32_t firstBadSize = 0;
  for (size_t b = 0; b < sizes.size(); ++b) {
    const int32_t size = sizes[b];
    const int frames = std::max(size, 0);
    // Guard zones before and after each channel's block.
    Signal in = makeSignal(session.inputs(), frames + 2 * kGuard, kSentinel);
    Signal out = makeSignal(session.outputs(), frames + 2 * kGuard, kSentinel);
    for (auto& channel : in) {
      for (int i = 0; i < frames; ++i)
        channel[static_cast<size_t>(kGuard + i)] = rng.uniform(-1, 1);
    }
    const Signal inBefore = in;
    std::vector<float*> inPointers, outPointers;
    for (auto& channel : in) inPointers.push_back(channel.data() + kGuard);
    for (auto& channel : out) outPointers.push_back(channel.data() + kGuard);
    // Hostile hosts announce a block size and then send larger blocks too.
    if (hostile && b % 5 == 0) {
      instance->suspend();
      instance->setBlockSize(b % 10 == 0 ? 64 : size);
      instance->resume();
    }
    processBlock(*instance, inPointers.data(), outPointers.data(), size);
    ++calls;
    bool bad = false;
    if (countDifferent(in, inBefore) != 0) {
      ++inputWrites;
      bad = true;
    }
    for (const auto& channel : out) {
      for (int i = 0; i < static_cast<int>(channel.size()); ++i) {
        const bool inside = i >= kGuard && i < kGuard + frames;
        const float sample = channel[static_cast<size_t>(i)];
        if (inside) {
          nonFinite += std::isfinite(sample) ? 0 : 1;
          bad = bad || !std::isfinite(sample);
        } else if (std::bit_cast<uint32_t>(sample) != std::bit_cast<uint32_t>(kSentinel)) {
          if (size <= 0) {
            ++emptyTouched;
          } else {
            ++outsideWrites;
          }
          bad = true;
          break;
        }
      }
    }
    if (bad && firstBadSize == 0) firstBadSize = size;
  }
  // Empty and negative counts with null channel pointers and null arrays.
  std::vector<float*> nulls(static_cast<size_t>(std::max(session.inputs(), session.outputs())) + 1,
                            nullptr);
  for (int32_t size : {0, -1, INT32_MIN}) {
    if (!hostile) break;
    processBlock(*instance, nulls.data(), nulls.data(), size);
    processBlock(*instance, nullptr, nullptr, size);
    calls += 2;
  }
  const std::string figure =
      strf("%d calls, sizes ", calls) +
      (hostile ? "0, negative, null buffers at 0, 1, 2, 17, 2027, 8192 past an announced 64, "
               : "1, 2, 17, 2027, 8192, ") +
      strf(
          "and random up to 8192: %zu non-finite, %d wrote outside the block, %d wrote their "
          "input, %d empty ones wrote",
          nonFinite, outsideWrites, inputWrites, emptyTouched);
  if (nonFinite + static_cast<size_t>(outsideWrites + inputWrites + emptyTouched) > 0) {
    return {Verdict::kFail, figure + strf(" (first at size %d)", firstBadSize)};
  }
  return {Verdict::kPass, figure};
}

Outcome checkInPlace(Session& session) {
  if (session.inputs() != session.outputs()) {
    return {Verdict::kInfo, strf("%d inputs and %d outputs: no in-place processing to compare",
                                 session.inputs(), session.outputs())};
  }
  if (auto answer = notComparable(session)) return *answer;
  Rng rng = session.rng("audio.in-place");
  size_t worst = 0;
  double largestDb = -600.0;
  int runs = 0;
  std::vector<Settings> settingsList = {session.busy(), session.defaults()};
  for (int i = 0; i < session.scaled(2, 16); ++i) {
    settingsList.push_back(randomSettings(rng, session.params()));
  }
  for (const Settings& settings : settingsList) {
    const Signal input = noise(rng, session.inputs(), 16384, 1.0f);
    const auto pieces = randomPieces(rng, frames(input), 2027);
    auto separate = session.open();
    applySettings(*separate, settings);
    auto inPlace = session.open();
    applySettings(*inPlace, settings);
    const Signal expected = render(*separate, input, pieces, session.outputs());
    const Signal output = renderInPlace(*inPlace, input, pieces);
    worst = std::max(worst, countDifferent(expected, output));
    largestDb = std::max(largestDb, largestDifferenceDb(expected, output));
    ++runs;
  }
  std::string figure =
      strf("%d settings, random pieces: in place against separate buffers, ", runs);
  if (worst == 0) return {Verdict::kPass, figure + "bit-identical"};
  figure +=
      strf("%zu differing samples, largest difference %.1f dB against the peak", worst, largestDb);
  // Rounding that follows the buffers' addresses is no fault; output that
  // changes when it shares the input's buffer is.
  if (largestDb < kRoundingDb) return {Verdict::kWarn, figure + " (rounding only)"};
  return {Verdict::kFail, figure};
}

namespace {

// Test signals for the finite-output check, all finite.
std::vector<Signal> finiteSignals(Rng& rng, int channels, int length) {
  std::vector<Signal> signals;
  for (float amplitude : {1e-6f, 0.1f, 1.0f, 4.0f, 100.0f}) {
    signals.push_back(noise(rng, channels, length, amplitude));
  }
  signals.push_back(makeSignal(channels, length, 1.0f));  // DC at full scale
  Signal square = makeSignal(channels, length);
  Signal impulse = makeSignal(channels, length);
  Signal sweep = makeSignal(channels, length);
  for (int c = 0; c < channels; ++c) {
    double phase = 0.0;
    for (int i = 0; i < length; ++i) {
      const auto n = static_cast<size_t>(i);
      square[static_cast<size_t>(c)][n] = (i % 2) == 0 ? 1.0f : -1.0f;  // Nyquist
      phase += std::numbers::pi * (20.0 / 44100.0 + 0.9 * i / length);
      sweep[static_cast<size_t>(c)][n] = static_cast<float>(std::sin(phase));
    }
    impulse[static_cast<size_t>(c)][0] = 1.0f;
  }
  signals.push_back(std::move(square));
  signals.push_back(std::move(impulse));
  signals.push_back(std::move(sweep));
  return signals;
}

}  // namespace

Outcome checkFinite(Session& session) {
  Rng rng = session.rng("audio.finite");
  std::vector<Settings> settingsList = {session.busy(), session.defaults(),
                                        uniformSettings(session.params(), 0.0f),
                                        uniformSettings(session.params(), 1.0f)};
  for (int i = 0; i < session.scaled(6, 96); ++i) {
    settingsList.push_back(randomSettings(rng, session.params()));
  }
  const std::vector<float> rates = session.full() ? std::vector<float>{44100.0f, 8000.0f, 192000.0f}
                                                  : std::vector<float>{44100.0f};
  const int length = session.scaled(4096, 8192);
  const std::vector<Signal> signals = finiteSignals(rng, session.inputs(), length);
  size_t samples = 0;
  size_t nonFinite = 0;
  float loudest = 0.0f;
  int firstBad = -1;
  int run = 0;
  for (float rate : rates) {
    for (const Settings& settings : settingsList) {
      for (const Signal& signal : signals) {
        auto instance = session.open(rate);
        applySettings(*instance, settings);
        const Signal output =
            render(*instance, signal, randomPieces(rng, length, 2048), session.outputs());
        samples += output.size() * static_cast<size_t>(length);
        const size_t bad = countNonFinite(output);
        if (bad > 0 && firstBad < 0) firstBad = run;
        nonFinite += bad;
        loudest = std::max(loudest, peak(output));
        ++run;
      }
    }
  }
  const std::string figure = strf(
      "%zu settings x %zu signals (noise 1e-6 to 100, DC, Nyquist, impulse, sweep) x %zu "
      "rates: %zu non-finite of %zu samples, peak %.3g",
      settingsList.size(), signals.size(), rates.size(), nonFinite, samples,
      static_cast<double>(loudest));
  if (nonFinite > 0) return {Verdict::kFail, figure + strf(" (first in run %d)", firstBad)};
  return {Verdict::kPass, figure};
}

Outcome checkSplit(Session& session) {
  if (auto answer = notComparable(session)) return *answer;
  Rng rng = session.rng("audio.split");
  std::vector<Settings> settingsList = {session.busy(), session.defaults()};
  for (int i = 0; i < session.scaled(3, 32); ++i) {
    settingsList.push_back(randomSettings(rng, session.params()));
  }
  const int length = 16384;
  size_t worst = 0;
  size_t pieces = 0;
  double largest = 0.0;  // the largest difference against the output's peak
  for (const Settings& settings : settingsList) {
    Signal input = noise(rng, session.inputs(), length, 1.0f);
    // A stretch of silence and a loud stretch, so that envelopes move.
    for (auto& channel : input) {
      for (int i = 4096; i < 6144; ++i) channel[static_cast<size_t>(i)] = 0.0f;
      for (int i = 8192; i < 9216; ++i) channel[static_cast<size_t>(i)] *= 4.0f;
    }
    auto whole = session.open();
    applySettings(*whole, settings);
    const Signal expected = render(*whole, input, {length}, session.outputs());

    auto split = session.open();
    applySettings(*split, settings);
    const auto sizes = randomPieces(rng, length, 2027);
    pieces += sizes.size();
    Signal nothing = makeSignal(std::max(session.inputs(), session.outputs()), 1);
    std::vector<float*> empty;
    for (auto& channel : nothing) empty.push_back(channel.data());
    const Signal output = render(*split, input, sizes, session.outputs(), [&](int) {
      // Empty blocks in between change nothing either.
      if (rng.range(0, 7) == 0) processBlock(*split, empty.data(), empty.data(), 0);
    });
    worst = std::max(worst, countDifferent(expected, output));
    const double top = std::max(static_cast<double>(peak(expected)), 1e-30);
    for (size_t c = 0; c < output.size(); ++c) {
      for (size_t i = 0; i < output[c].size(); ++i) {
        const double difference = std::fabs(static_cast<double>(output[c][i]) - expected[c][i]);
        largest = std::max(largest, std::isfinite(difference) ? difference / top : 1e30);
      }
    }
  }
  std::string figure = strf(
      "%zu settings, %d frames in one block against %zu random pieces of 1 to 2027 with "
      "empty blocks between: ",
      settingsList.size(), length, pieces);
  if (worst == 0) return {Verdict::kPass, figure + "bit-identical"};
  // Hosts split blocks at will and accept a plug-in that updates its
  // settings once per block, which moves the last bits; not one whose
  // output jumps where a block starts.
  const double largestDb = 20.0 * std::log10(std::max(largest, 1e-30));
  figure +=
      strf("%zu differing samples, largest difference %.1f dB against the peak", worst, largestDb);
  return {largestDb < kSplitLimitDb ? Verdict::kWarn : Verdict::kFail,
          figure + strf(" (limit %.0f dB)", kSplitLimitDb)};
}

}  // namespace skarnel::validate
